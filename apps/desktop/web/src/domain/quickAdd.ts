// The quick-add phrase parser: one typed line in English or Arabic becomes a title with a due date,
// a time, importance and urgency marks and tags, each recognised piece reported with its place in the
// text. A pure function of the text, the time and the zone. The parser of typed durations lives in duration.ts
// and is exported from here as well.
import {
  civilFromDays,
  dateOfDay,
  dayNumberOf,
  daysFromCivil,
  daysInMonth,
  isLocalDate,
  localDayOf,
  localMinutesOf,
  localZone,
  timeOfMinutes,
  toMs,
  weekdayOfDay,
  type InstantLike,
  type LocalDate,
  type LocalTime,
  type Zone,
} from "./dates";
import { asciiDigitOf } from "./digits";
import {
  AFTER_TOMORROW,
  AR_AFTER,
  AR_COMING,
  AR_COMING_DAY,
  AR_DAY,
  AR_DAY_UNITS,
  AR_EVENING,
  AR_EVENING_LONG,
  AR_HOUR,
  AR_MONTHS,
  AR_MORNING,
  AR_MORNING_LONG,
  AR_THE_WEEK,
  AR_TWO_DAYS,
  AR_TWO_WEEKS,
  AR_WEEK,
  AR_WEEKDAYS,
  AR_WEEK_UNITS,
  CLOCK,
  CLOCK_AR_SUFFIXED,
  CLOCK_EN_SUFFIXED,
  COUNT,
  DAY_OF_MONTH,
  DAY_UNITS,
  EN_MONTHS,
  EN_SUFFIX,
  EN_WEEKDAYS,
  ISO_DATE,
  MARK_WORDS,
  MARKS,
  PREPOSITIONS,
  TAG,
  TODAY,
  TOMORROW,
  TONIGHT,
  WEEK_UNITS,
} from "./quickAddWords";
import { normaliseTagNameOrEmpty } from "./tags";

export { parseDuration } from "./duration";

export interface QuickAddOptions {
  /** the current instant (ms since epoch) */
  now: InstantLike;
  /** offset of local time in minutes (east positive) at an instant; the platform's zone by default */
  zone?: Zone;
  /** raw texts of recognised pieces that the user chose to keep as text */
  literal?: readonly string[];
}

export type QuickAddTokenKind = "due" | "imp" | "urg" | "tag" | "time";

export interface QuickAddToken {
  raw: string;
  start: number;
  end: number;
  kind: QuickAddTokenKind;
  /** due: the LocalDate; time: the LocalTime; imp and urg: 1-3; tag: the tag name */
  value: string | number;
}

export interface QuickAddResult {
  title: string;
  tokens: QuickAddToken[];
  dueDate: LocalDate | null;
  dueTime: LocalTime | null;
  importance: number;
  urgency: number;
  repeated: { importance: number; urgency: number };
  tags: string[];
}

// ---- tokens ----

interface Tok {
  start: number;
  end: number;
  raw: string;
  /** raw without quote marks */
  text: string;
  /** normal form; null when part of the token was quoted */
  norm: string | null;
  consumed: boolean;
  /** part of a recognised phrase that the user keeps as text: no later rule may use it */
  kept: boolean;
}

function isSpace(c: number): boolean {
  return (
    c === 32 ||
    (c >= 9 && c <= 13) ||
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

const QUOTE = 0x22; // "
const IMPORTANCE_MARK = 0x21; // !
const URGENCY_MARK = 0x5e; // ^
const TAG_MARK = 0x23; // #
const DIGIT_ZERO = 0x30;
const DIGIT_NINE = 0x39;
const GUILLEMET_OPEN = 0xab; // «
const GUILLEMET_CLOSE = "\u00bb"; // »

/** Splits at white space; a quoted stretch ("..." or «...») joins the current token, without its marks. */
function tokenize(input: string): Tok[] {
  const toks: Tok[] = [];
  const n = input.length;
  let i = 0;
  while (i < n) {
    while (i < n && isSpace(input.charCodeAt(i))) i++;
    if (i >= n) break;
    const start = i;
    let text = "";
    let quoted = false;
    let runStart = i;
    while (i < n) {
      const c = input.charCodeAt(i);
      if (isSpace(c)) break;
      if (c === QUOTE || c === GUILLEMET_OPEN) {
        text += input.slice(runStart, i);
        let close = input.indexOf(c === QUOTE ? '"' : GUILLEMET_CLOSE, i + 1);
        if (close < 0) close = n; // an open quote runs to the end of the line
        text += input.slice(i + 1, close);
        quoted = true;
        i = close < n ? close + 1 : n;
        runStart = i;
        continue;
      }
      i++;
    }
    text += input.slice(runStart, i);
    const norm = quoted ? null : normalizeWord(text);
    toks.push({ start, end: i, raw: input.slice(start, i), text, norm, consumed: false, kept: false });
  }
  return toks;
}

/** Arabic-Indic digits to ASCII, lower case, Arabic marks removed and letter forms folded. */
export function normalizeWord(s: string): string {
  let ascii = true;
  for (let i = 0; i < s.length; i++) {
    if (s.charCodeAt(i) > 0x7f) {
      ascii = false;
      break;
    }
  }
  if (ascii) return s.toLowerCase();
  let out = "";
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    const digit = asciiDigitOf(c);
    if (digit !== null) out += digit;
    else if (c === 0x640 || (c >= 0x64b && c <= 0x65f) || c === 0x670) continue;
    else if (c === 0x622 || c === 0x623 || c === 0x625 || c === 0x671) out += "\u0627";
    else if (c === 0x629) out += "\u0647";
    else if (c === 0x649) out += "\u064a";
    else out += s[i];
  }
  return out.toLowerCase();
}

// ---- matching ----

interface Match {
  first: number;
  last: number;
}

interface DueMatch extends Match {
  day: number;
  minutes: number | null;
}

interface TimeMatch extends Match {
  minutes: number;
}

class Scanner {
  readonly todayWeekday: number;
  constructor(
    readonly toks: Tok[],
    readonly today: number,
  ) {
    this.todayWeekday = weekdayOfDay(today);
  }

  /** The normal form of a token that a rule may still use, else null. */
  w(k: number): string | null {
    const t = this.toks[k];
    return t && !t.consumed && !t.kept ? t.norm : null;
  }

  due(first: number, last: number, day: number, minutes: number | null = null): DueMatch {
    return { first, last, day, minutes };
  }

  count(k: number): number | null {
    const s = this.w(k);
    if (s === null || !COUNT.test(s)) return null;
    const n = Number(s);
    return n >= 1 && n <= 999 ? n : null;
  }

  nextWeekday(w: number): number {
    return this.today + ((w - this.todayWeekday + 7) % 7 || 7);
  }

  /** A day and month in this year, or next year when already past; null for no real date. */
  monthDay(month: number, dayText: string | null): number | null {
    if (dayText === null || !DAY_OF_MONTH.test(dayText)) return null;
    const day = Number(dayText);
    const [ty, tm, td] = civilFromDays(this.today);
    const year = month < tm || (month === tm && day < td) ? ty + 1 : ty;
    if (day < 1 || day > daysInMonth(year, month)) return null;
    return daysFromCivil(year, month, day);
  }

  monthRule(i: number, months: ReadonlyMap<string, number>): DueMatch | null {
    const a = this.w(i);
    const b = this.w(i + 1);
    if (a === null || b === null) return null;
    const ma = months.get(a);
    if (ma !== undefined) {
      const d = this.monthDay(ma, b);
      if (d !== null) return this.due(i, i + 1, d);
    }
    const mb = months.get(b);
    if (mb !== undefined) {
      const d = this.monthDay(mb, a);
      if (d !== null) return this.due(i, i + 1, d);
    }
    return null;
  }

  // -- times --

  private twelveHour(hourText: string, minuteText: string | undefined, pm: boolean): number | null {
    const h = Number(hourText);
    const m = minuteText === undefined ? 0 : Number(minuteText);
    if (h < 1 || h > 12 || m > 59) return null;
    return ((h % 12) + (pm ? 12 : 0)) * 60 + m;
  }

  private twentyFourHour(hourText: string, minuteText: string | undefined): number | null {
    const h = Number(hourText);
    const m = minuteText === undefined ? 0 : Number(minuteText);
    return h <= 23 && m <= 59 ? h * 60 + m : null;
  }

  /** A time standing on its own at token k: 5pm, 5:30 p.m., 5 م, 17:30. */
  timeAt(k: number): TimeMatch | null {
    const s = this.w(k);
    if (s === null || s.length === 0) return null;
    const c0 = s.charCodeAt(0);
    if (c0 < DIGIT_ZERO || c0 > DIGIT_NINE) return null;
    let m = CLOCK_EN_SUFFIXED.exec(s);
    if (m) {
      const minutes = this.twelveHour(m[1]!, m[2], m[3] === "p");
      return minutes === null ? null : { first: k, last: k, minutes };
    }
    m = CLOCK_AR_SUFFIXED.exec(s);
    if (m) {
      const minutes = this.twelveHour(m[1]!, m[2], m[3] === "م");
      return minutes === null ? null : { first: k, last: k, minutes };
    }
    m = CLOCK.exec(s);
    if (!m) return null;
    const next = this.w(k + 1);
    if (next !== null) {
      const suffix = EN_SUFFIX.exec(next);
      const pm = suffix ? suffix[1] === "p" : AR_EVENING.has(next) ? true : AR_MORNING.has(next) ? false : null;
      if (pm !== null) {
        const minutes = this.twelveHour(m[1]!, m[2], pm);
        if (minutes !== null) return { first: k, last: k + 1, minutes };
      }
    }
    if (m[2] === undefined) return null; // a bare number is never a time here
    const minutes = this.twentyFourHour(m[1]!, m[2]);
    return minutes === null ? null : { first: k, last: k, minutes };
  }

  /** The Arabic hour form: الساعه, then a number or H:MM, with an optional morning or evening word. */
  hourFormAt(i: number): TimeMatch | null {
    const s = this.w(i + 1);
    const m = s === null ? null : CLOCK.exec(s);
    if (m) {
      const next = this.w(i + 2);
      const pm = next === null ? null : AR_EVENING_LONG.has(next) ? true : AR_MORNING_LONG.has(next) ? false : null;
      if (pm !== null) {
        const minutes = this.twelveHour(m[1]!, m[2], pm);
        if (minutes !== null) return { first: i, last: i + 2, minutes };
      }
      const minutes = this.twentyFourHour(m[1]!, m[2]);
      return minutes === null ? null : { first: i, last: i + 1, minutes };
    }
    const t = this.timeAt(i + 1);
    return t ? { first: i, last: t.last, minutes: t.minutes } : null;
  }

  timeRule(i: number): TimeMatch | null {
    const s = this.w(i);
    if (s === null) return null;
    if (s === "at") {
      const t = this.timeAt(i + 1);
      if (t) return { first: i, last: t.last, minutes: t.minutes };
    } else if (s === AR_HOUR) {
      const t = this.hourFormAt(i);
      if (t) return t;
    }
    return this.timeAt(i);
  }
}

type DueRule = (s: Scanner, i: number) => DueMatch | null;

// Tried in this order; the first rule that matches anywhere decides the due date.
const DUE_RULES: readonly DueRule[] = [
  (s, i) => (TODAY.has(s.w(i) ?? "") ? s.due(i, i, s.today) : null),
  (s, i) => (TONIGHT.has(s.w(i) ?? "") ? s.due(i, i, s.today, 20 * 60) : null),
  (s, i) => (s.w(i) === AR_AFTER && AFTER_TOMORROW.has(s.w(i + 1) ?? "") ? s.due(i, i + 1, s.today + 2) : null),
  (s, i) => (TOMORROW.has(s.w(i) ?? "") ? s.due(i, i, s.today + 1) : null),
  (s, i) => {
    const a = s.w(i);
    const b = s.w(i + 1) ?? "";
    if ((a === "next" && b === "week") || (a === AR_THE_WEEK && AR_COMING.has(b))) return s.due(i, i + 1, s.today + 7);
    return null;
  },
  (s, i) => relativeRule(s, i, DAY_UNITS, AR_DAY_UNITS, 1, AR_DAY, AR_TWO_DAYS),
  (s, i) => relativeRule(s, i, WEEK_UNITS, AR_WEEK_UNITS, 7, AR_WEEK, AR_TWO_WEEKS),
  (s, i) => {
    const a = s.w(i);
    if (a === null) return null;
    if (a === "next") {
      const w = EN_WEEKDAYS.get(s.w(i + 1) ?? "");
      if (w !== undefined) return s.due(i, i + 1, s.nextWeekday(w));
    }
    const en = EN_WEEKDAYS.get(a);
    if (en !== undefined) return s.due(i, i, s.nextWeekday(en));
    let k = i;
    if (a === AR_DAY && AR_WEEKDAYS.has(s.w(i + 1) ?? "")) k = i + 1;
    const ar = AR_WEEKDAYS.get(s.w(k) ?? "");
    if (ar === undefined) return null;
    const last = AR_COMING_DAY.has(s.w(k + 1) ?? "") ? k + 1 : k;
    return s.due(i, last, s.nextWeekday(ar));
  },
  (s, i) => s.monthRule(i, EN_MONTHS),
  (s, i) => s.monthRule(i, AR_MONTHS),
  (s, i) => {
    const a = s.w(i);
    return a !== null && ISO_DATE.test(a) && isLocalDate(a) ? s.due(i, i, dayNumberOf(a)) : null;
  },
];

/** in N days/weeks; بعد N يوم/اسبوع; بعد يوم/اسبوع (one); بعد يومين/اسبوعين (two). */
function relativeRule(
  s: Scanner,
  i: number,
  units: ReadonlySet<string>,
  arUnits: ReadonlySet<string>,
  days: number,
  one: string,
  two: string,
): DueMatch | null {
  const a = s.w(i);
  if (a !== "in" && a !== AR_AFTER) return null;
  const n = s.count(i + 1);
  if (n !== null && (a === "in" ? units : arUnits).has(s.w(i + 2) ?? "")) return s.due(i, i + 2, s.today + n * days);
  if (a === AR_AFTER) {
    const b = s.w(i + 1);
    if (b === one) return s.due(i, i + 1, s.today + days);
    if (b === two) return s.due(i, i + 1, s.today + 2 * days);
  }
  return null;
}

function spanText(text: string, toks: Tok[], m: Match): string {
  return text.slice(toks[m.first]!.start, toks[m.last]!.end);
}

function consume(toks: Tok[], m: Match): void {
  for (let k = m.first; k <= m.last; k++) toks[k]!.consumed = true;
}

/** Every word of a phrase kept as text stays out of the later rules: "بعد بكره" never dates through "بكره". */
function keep(toks: Tok[], m: Match): void {
  for (let k = m.first; k <= m.last; k++) toks[k]!.kept = true;
}

function isLiteral(literal: ReadonlySet<string> | null, raw: string): boolean {
  return literal !== null && literal.has(raw);
}

function byStart(a: QuickAddToken, b: QuickAddToken): number {
  return a.start - b.start;
}

/** What the phases of one parse share: the text, its tokens and the pieces recognised so far. */
interface Parse {
  text: string;
  toks: Tok[];
  scanner: Scanner;
  literal: ReadonlySet<string> | null;
  found: QuickAddToken[];
}

/** Due date: the first rule that matches anywhere; a match kept as text voids its rule. */
function findDue(p: Parse): { dueDate: LocalDate; dueTime: LocalTime | null } | null {
  const { text, toks, scanner, literal } = p;
  for (const rule of DUE_RULES) {
    let match: DueMatch | null = null;
    for (let i = 0; i < toks.length && match === null; i++) match = rule(scanner, i);
    if (match === null) continue;
    const raw = spanText(text, toks, match);
    if (isLiteral(literal, raw)) {
      keep(toks, match);
      continue;
    }
    consume(toks, match);
    const before = toks[match.first - 1];
    if (before && !before.consumed && before.norm !== null && PREPOSITIONS.has(before.norm)) before.consumed = true;
    const dueDate = dateOfDay(match.day);
    const dueTime = match.minutes !== null ? timeOfMinutes(match.minutes) : null;
    p.found.push({ raw, start: toks[match.first]!.start, end: toks[match.last]!.end, kind: "due", value: dueDate });
    return { dueDate, dueTime };
  }
  return null;
}

/** Importance (!) and urgency (^) marks: every one is consumed, the last of each kind wins. */
function readMarks(p: Parse): Pick<QuickAddResult, "importance" | "urgency" | "repeated"> {
  let importance = 0;
  let urgency = 0;
  const repeated = { importance: 0, urgency: 0 };
  for (const tok of p.toks) {
    const c = tok.norm === null || tok.consumed ? 0 : tok.norm.charCodeAt(0);
    if (c !== IMPORTANCE_MARK && c !== URGENCY_MARK) continue;
    const norm = tok.norm!;
    let level = 0;
    if (MARKS.test(norm)) {
      if (norm.charCodeAt(norm.length - 1) === c) level = norm.length;
    } else {
      level = MARK_WORDS.get(norm.slice(1)) ?? 0;
    }
    if (level === 0 || isLiteral(p.literal, tok.raw)) continue;
    tok.consumed = true;
    const kind = c === IMPORTANCE_MARK ? "imp" : "urg";
    if (kind === "imp") {
      importance = level;
      repeated.importance += 1;
    } else {
      urgency = level;
      repeated.urgency += 1;
    }
    p.found.push({ raw: tok.raw, start: tok.start, end: tok.end, kind, value: level });
  }
  return { importance, urgency, repeated };
}

/** Tags: the first spelling of each normal form counts. */
function readTags(p: Parse): string[] {
  const tags: string[] = [];
  const tagByForm = new Map<string, string>();
  for (const tok of p.toks) {
    if (tok.consumed || tok.norm === null || tok.raw.charCodeAt(0) !== TAG_MARK) continue;
    const m = TAG.exec(tok.raw);
    if (!m || isLiteral(p.literal, tok.raw)) continue;
    const form = normaliseTagNameOrEmpty(m[1]!);
    if (form === "") continue;
    let name = tagByForm.get(form);
    if (name === undefined) {
      name = m[1]!;
      tagByForm.set(form, name);
      tags.push(name);
    }
    tok.consumed = true;
    p.found.push({ raw: tok.raw, start: tok.start, end: tok.end, kind: "tag", value: name });
  }
  return tags;
}

/** Time: the first place where a time stands among the tokens still free; null when none (or kept as text). */
function findTime(p: Parse): TimeMatch | null {
  const { text, toks, scanner } = p;
  let time: TimeMatch | null = null;
  for (let i = 0; i < toks.length && time === null; i++) time = scanner.timeRule(i);
  if (time === null) return null;
  const raw = spanText(text, toks, time);
  if (isLiteral(p.literal, raw)) return null;
  consume(toks, time);
  p.found.push({
    raw,
    start: toks[time.first]!.start,
    end: toks[time.last]!.end,
    kind: "time",
    value: timeOfMinutes(time.minutes),
  });
  return time;
}

/** The words no rule used, joined by single spaces; the whole line when every word was used. */
function titleOf(p: Parse): string {
  let title = "";
  for (const tok of p.toks) {
    if (tok.consumed || tok.text === "") continue;
    title = title === "" ? tok.text : title + " " + tok.text;
  }
  title = title.trim();
  return title === "" ? p.text.trim() : title;
}

/**
 * Parses one quick-add line.
 *
 * @example parseQuickAdd("call Sam tomorrow 5pm !!", { now: Date.now() }).title // "call Sam"
 */
export function parseQuickAdd(text: string, options: QuickAddOptions): QuickAddResult {
  const zone = options.zone ?? localZone;
  const nowMs = toMs(options.now);
  const today = localDayOf(nowMs, zone);
  const literal = options.literal && options.literal.length > 0 ? new Set(options.literal) : null;
  const toks = tokenize(text);
  const p: Parse = { text, toks, scanner: new Scanner(toks, today), literal, found: [] };

  // 1. The due date (and the time a phrase like "tonight" carries).
  const due = findDue(p);
  let dueDate: LocalDate | null = due?.dueDate ?? null;
  let dueTime: LocalTime | null = due?.dueTime ?? null;
  // 2. Importance and urgency marks.
  const { importance, urgency, repeated } = readMarks(p);
  // 3. Tags.
  const tags = readTags(p);
  // 4. A time of its own; without a date it means its next coming, today or tomorrow.
  const time = findTime(p);
  if (time !== null) {
    dueTime = timeOfMinutes(time.minutes);
    if (dueDate === null) dueDate = dateOfDay(time.minutes > localMinutesOf(nowMs, zone) ? today : today + 1);
  }
  // 5. The title from what is left.
  const title = titleOf(p);

  p.found.sort(byStart);
  return { title, tokens: p.found, dueDate, dueTime, importance, urgency, repeated, tags };
}
