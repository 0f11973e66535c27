// The translator of one interface language: messages from the catalogue as parts (plain text, isolated user
// text, left-to-right runs, <strong>), plural forms by the CLDR rules of the language, and the formats and
// readers of numbers, dates, times and durations. Screens render the parts as text nodes (see ui/Message.tsx):
// no markup is ever built from a message or from the text a user typed.
import { kNumber } from "../config/k";
import { dayDiff, localDateOf, weekInfoFor, workingDays, type LocalDate, type LocalTime, type WeekInfo } from "../domain/dates";
import type { Catalogue, PluralForms } from "./catalogue";
import { sideOf, type LanguageTexts } from "./languageTexts";
import { textsOf } from "./loadedTexts";
import { parseDuration } from "../domain/duration";
import { parseDigits, parseNumber } from "./numbers";

export type Language = "en" | "ar";
export type Digits = "latn" | "arab";

/** Text a user typed (a title, a list name): shown in first-strong isolation. */
export interface UserText {
  readonly user: string;
}
/** A run that must stay left to right (a key combination, an address). */
export interface LtrText {
  readonly ltr: string;
}

export type MessagePart =
  | { readonly kind: "text"; readonly text: string }
  | { readonly kind: "user"; readonly text: string }
  | { readonly kind: "ltr"; readonly text: string }
  | { readonly kind: "strong"; readonly parts: readonly MessagePart[] };

export type ParamValue = string | number | UserText | LtrText | readonly MessagePart[];
export type MessageParams = Readonly<Record<string, ParamValue>>;

export type DateStyle = "short" | "medium" | "long" | "month" | "weekdayLong";

export interface TranslatorOptions {
  language: Language;
  digits?: Digits;
  /** The region for the week; by language when absent. */
  region?: string | null;
  /** The week-start preference as a day number (0 = Sunday), or none for the region's. */
  weekStart?: number | null;
  /** The local date that "today" means for relative dates and for adding the year. */
  today?: () => LocalDate;
  /** Message pairs to use in place of the page's loaded texts of the language. */
  messages?: Catalogue;
  /** Reports a missing key once per key. */
  report?: (line: string) => void;
}

export interface Translator {
  readonly language: Language;
  readonly dir: "ltr" | "rtl";
  readonly digits: Digits;
  readonly locale: string;
  readonly week: WeekInfo;
  t(key: string, params?: MessageParams): MessagePart[];
  /** The message flattened to a string, user text in isolation marks. */
  tt(key: string, params?: MessageParams): string;
  plural(n: number): Intl.LDMLPluralRule;
  /** A plural message without its leading number ("tasks" of "{n} tasks"). */
  countUnit(key: string, n: number): string;
  has(key: string): boolean;
  /** The variant of a message for its subject: ".self", ".f", ".m", ".named" where present. */
  variantKey(key: string, subject: { self?: boolean; gender?: "f" | "m" | null; named?: boolean }): string;
  U(text: string): UserText;
  ltr(text: string): LtrText;
  compare(a: string, b: string): number;
  list(items: readonly string[]): string;
  fmt: {
    num(n: number): string;
    pct(ratio: number): string;
    date(date: LocalDate, style?: DateStyle): string;
    rel(date: LocalDate): string;
    time(time: LocalTime): string;
    dur(minutes: number): string;
    /** A past moment: "Just now", minutes, hours or days ago, else the short date. */
    relTime(instant: number, now?: number): string;
    /** Seconds as "m:ss", or "h:mm:ss" once an hour is reached. */
    clock(seconds: number): string;
    /** Bytes as kilobytes (at least 1) or megabytes, one decimal at most. */
    size(bytes: number): string;
    dateRange(from: LocalDate, to: LocalDate, style?: DateStyle): string;
    /** The name of a weekday (0 = Sunday). */
    weekdayName(day: number, width?: "long" | "short" | "narrow"): string;
    /** The work week of the translator's week: "Monday to Friday". */
    workWeekRange(): string;
    /** A region's name in the language; empty for an unknown region. */
    regionName(code: string): string;
  };
  parse: {
    digits(text: string): string;
    number(text: string): number | null;
    duration(text: string): number | null;
  };
}

const FSI = "\u2068";
const LRI = "\u2066";
const PDI = "\u2069";

/** How many formatted dates and ranges a translator keeps. */
const DATES_KEPT = 2000;

export function isUserText(value: unknown): value is UserText {
  return typeof value === "object" && value !== null && typeof (value as UserText).user === "string";
}
function isLtrText(value: unknown): value is LtrText {
  return typeof value === "object" && value !== null && typeof (value as LtrText).ltr === "string";
}

/** The locale tag the language formats with. */
export function localeTag(language: Language, digits: Digits): string {
  return language === "ar" ? `ar-SA-u-ca-gregory-nu-${digits}` : "en-US-u-nu-latn";
}

// Markup of a message text: only <strong>…</strong>; other tags stay text; an unclosed tag is text again.
type Markup = readonly (string | { strong: string })[];
const markupCache = new Map<string, Markup>();
function markupOf(text: string): Markup {
  const cached = markupCache.get(text);
  if (cached) return cached;
  const pieces: (string | { strong: string })[] = [];
  let rest = text;
  for (;;) {
    const open = rest.indexOf("<strong>");
    const close = open < 0 ? -1 : rest.indexOf("</strong>", open + 8);
    if (open < 0 || close < 0) {
      if (rest) pieces.push(rest);
      break;
    }
    if (open > 0) pieces.push(rest.slice(0, open));
    pieces.push({ strong: rest.slice(open + 8, close) });
    rest = rest.slice(close + 9);
  }
  markupCache.set(text, pieces);
  return pieces;
}

const NO_TEXTS: LanguageTexts = Object.freeze({});

const CONSTANT_PLACEHOLDERS = ["pinMin", "pinMax", "effortDefault"] as const;

/**
 * The translator of a language. Only "en" and "ar" exist.
 *
 *     const tr = createTranslator({ language: "ar" });
 *     tr.tt("tasks.n", { n: 2 });                       // "مهمتان"
 *     tr.t("toast.done", { title: tr.U("Pay rent") });  // parts, the title isolated
 */
export function createTranslator(options: TranslatorOptions): Translator {
  const language = options.language;
  if (language !== "en" && language !== "ar") throw new Error(`Unsupported language: ${String(language)}`);
  const digits: Digits = language === "ar" ? (options.digits ?? "latn") : "latn";
  const locale = localeTag(language, digits);
  const reported = new Set<string>();
  const report = options.report ?? (() => undefined);
  // The page's texts of the language are looked up until they are there: a translator made while they load
  // shows keys until then (the page loads them before its first text, so it never shows any).
  let table: LanguageTexts | null = options.messages ? sideOf(options.messages, language) : textsOf(language);
  const messages = (): LanguageTexts => {
    if (table) return table;
    table = textsOf(language);
    if (table) return table;
    if (!reported.has("")) {
      reported.add("");
      report(`[i18n] the texts of ${language} are not loaded`);
    }
    return NO_TEXTS;
  };
  const today = options.today ?? (() => new Date().toISOString().slice(0, 10));
  // The formats are made on first use: the first of a page waits for the locale data to load, and the first
  // frame of most screens (setup's among them) shows no number, plural, percentage or relative time and sorts nothing.
  let pluralRules: Intl.PluralRules | null = null;
  let numberFormat: Intl.NumberFormat | null = null;
  const plural = (n: number) => (pluralRules ??= new Intl.PluralRules(language)).select(n);
  let percentFormat: Intl.NumberFormat | null = null;
  let collator: Intl.Collator | null = null;
  let relativeFormat: Intl.RelativeTimeFormat | null = null;
  const relative = () => (relativeFormat ??= new Intl.RelativeTimeFormat(locale, { numeric: "auto", style: "long" }));
  const week = weekInfoFor(language, options.region ?? null, options.weekStart ?? null);
  const dateFormats = new Map<string, Intl.DateTimeFormat>();
  const dateFormat = (key: string, shape: Intl.DateTimeFormatOptions) => {
    let format = dateFormats.get(key);
    if (!format) dateFormats.set(key, (format = new Intl.DateTimeFormat(locale, { ...shape, timeZone: "UTC" })));
    return format;
  };
  const asUtc = (date: LocalDate) => Date.UTC(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)));

  // A whole number from 0 to 999 in Latin digits is its plain decimal text in either language (no grouping, no
  // sign): the number format is made for the others only, so that setup's "step 1 of 4" needs no locale data.
  const num = (n: number) =>
    digits === "latn" && Number.isInteger(n) && n < 1000 && (n > 0 || Object.is(n, 0)) ? String(n) : (numberFormat ??= new Intl.NumberFormat(locale)).format(n);

  function pickText(entry: string | PluralForms, params: MessageParams): string {
    if (typeof entry === "string") return entry;
    const raw = typeof params.n === "number" ? params.n : typeof params.count === "number" ? params.count : 0;
    if (raw === 0 && entry.zero !== undefined) return entry.zero;
    return entry[plural(raw)] ?? entry.other;
  }

  function interpolate(text: string, params: MessageParams, out: MessagePart[]): void {
    const pattern = /\{(\w+)\}/g;
    let last = 0;
    const pushText = (value: string) => {
      if (!value) return;
      const previous = out[out.length - 1];
      if (previous?.kind === "text") out[out.length - 1] = { kind: "text", text: previous.text + value };
      else out.push({ kind: "text", text: value });
    };
    for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
      pushText(text.slice(last, match.index));
      last = match.index + match[0].length;
      const name = match[1]!;
      // A count given as "count" also fills "{n}".
      const value = Object.hasOwn(params, name) ? params[name] : name === "n" && typeof params.count === "number" ? params.count : undefined;
      if (value === undefined) {
        const constant = (CONSTANT_PLACEHOLDERS as readonly string[]).includes(name) ? kNumber(name as (typeof CONSTANT_PLACEHOLDERS)[number]) : null;
        pushText(constant === null ? match[0] : num(constant));
      } else if (typeof value === "number") pushText(num(value));
      else if (typeof value === "string") pushText(value);
      else if (isUserText(value)) out.push({ kind: "user", text: value.user });
      else if (isLtrText(value)) out.push({ kind: "ltr", text: value.ltr });
      else for (const part of value as readonly MessagePart[]) out.push(part);
    }
    pushText(text.slice(last));
  }

  function t(key: string, params: MessageParams = {}): MessagePart[] {
    const message = messages()[key];
    if (message === undefined) {
      if (!reported.has(key)) {
        reported.add(key);
        report(`[i18n] missing key ${key}`);
      }
      return [{ kind: "text", text: `⟦${key}⟧` }];
    }
    const text = pickText(message, params);
    const out: MessagePart[] = [];
    for (const piece of markupOf(text)) {
      if (typeof piece === "string") interpolate(piece, params, out);
      else {
        const inner: MessagePart[] = [];
        interpolate(piece.strong, params, inner);
        out.push({ kind: "strong", parts: inner });
      }
    }
    return out;
  }

  const flatten = (parts: readonly MessagePart[]): string =>
    parts
      .map((part) =>
        part.kind === "text" ? part.text : part.kind === "user" ? FSI + part.text + PDI : part.kind === "ltr" ? LRI + part.text + PDI : flatten(part.parts),
      )
      .join("");

  const currentYear = () => today().slice(0, 4);
  const SHAPES: Record<DateStyle, Intl.DateTimeFormatOptions> = {
    short: { month: "short", day: "numeric" },
    medium: { weekday: "short", month: "short", day: "numeric" },
    long: { weekday: "long", month: "long", day: "numeric", year: "numeric" },
    month: { month: "long", year: "numeric" },
    weekdayLong: { weekday: "long" },
  };
  // Formatting a date or a range costs far more than finding it again, and a long list repeats a few: the texts
  // are kept per format and dates, up to DATES_KEPT of them.
  const formattedDates = new Map<string, string>();
  const keptDate = (key: string, format: () => string) => {
    const kept = formattedDates.get(key);
    if (kept !== undefined) return kept;
    const text = format();
    if (formattedDates.size >= DATES_KEPT) formattedDates.clear();
    formattedDates.set(key, text);
    return text;
  };
  const date = (value: LocalDate, style: DateStyle = "short") => {
    const withYear = (style === "short" || style === "medium") && value.slice(0, 4) !== currentYear();
    const key = `${style}${withYear ? "+y" : ""}`;
    return keptDate(`${key}|${value}`, () => dateFormat(key, withYear ? { ...SHAPES[style], year: "numeric" as const } : SHAPES[style]).format(asUtc(value)));
  };

  const two = (n: number) => new Intl.NumberFormat(locale, { minimumIntegerDigits: 2, useGrouping: false }).format(n);
  const weekdayName = (day: number, width: "long" | "short" | "narrow" = "long") =>
    dateFormat(`wd-${width}`, { weekday: width }).format(Date.UTC(2023, 0, 1 + (((day % 7) + 7) % 7)));
  let regionNames: Intl.DisplayNames | null = null;
  const VARIANT_REPORTED = new Set<string>();

  return {
    language,
    dir: language === "ar" ? "rtl" : "ltr",
    digits,
    locale,
    week,
    t,
    tt: (key, params) => flatten(t(key, params)),
    plural,
    countUnit(key, n) {
      const text = flatten(t(key, { n }));
      const number = num(n);
      return text.startsWith(number) ? text.slice(number.length).trim() : text.endsWith(number) ? text.slice(0, -number.length).trim() : text;
    },
    has: (key) => Object.hasOwn(messages(), key),
    variantKey(key, subject) {
      const has = (suffix: string) => Object.hasOwn(messages(), key + suffix);
      if (subject.self && has(".self")) return `${key}.self`;
      if (subject.named) {
        if (has(".named")) return `${key}.named`;
        if (!VARIANT_REPORTED.has(key)) {
          VARIANT_REPORTED.add(key);
          report(`[i18n] missing variant ${key}.named`);
        }
        return has(".m") ? `${key}.m` : key;
      }
      if (subject.gender === "f" && has(".f")) return `${key}.f`;
      if (has(".m")) return `${key}.m`;
      return key;
    },
    U: (text) => ({ user: text }),
    ltr: (text) => ({ ltr: text }),
    compare: (a, b) => (collator ??= new Intl.Collator(language, { sensitivity: "base", numeric: true })).compare(a, b),
    list: (items) => items.join(language === "ar" ? "، " : ", "),
    fmt: {
      num,
      pct: (ratio) => (percentFormat ??= new Intl.NumberFormat(locale, { style: "percent", maximumFractionDigits: 0 })).format(ratio),
      date,
      rel(value) {
        const days = dayDiff(today(), value);
        if (days === 0) return flatten(t("date.today"));
        if (days === 1) return flatten(t("date.tomorrow"));
        if (days === -1) return flatten(t("date.yesterday"));
        if (days >= 2 && days <= 6) return date(value, "weekdayLong");
        return date(value, "short");
      },
      time: (value) => dateFormat("time", { hour: "numeric", minute: "2-digit" }).format(asUtc("2000-01-01") + (Number(value.slice(0, 2)) * 60 + Number(value.slice(3, 5))) * 60_000),
      dur(minutes) {
        const whole = Math.max(0, Math.round(minutes));
        const hours = Math.floor(whole / 60);
        const rest = whole % 60;
        const parts: string[] = [];
        if (hours > 0) parts.push(`${num(hours)} ${flatten(t("unit.h"))}`);
        if (rest > 0 || hours === 0) parts.push(`${num(rest)} ${flatten(t("unit.min"))}`);
        return parts.join(" ");
      },
      relTime(instant, now = Date.now()) {
        const seconds = Math.max(0, (now - instant) / 1000);
        if (seconds < 60) return flatten(t("time.justNow"));
        if (seconds < 3600) return relative().format(-Math.floor(seconds / 60), "minute");
        if (seconds < 86_400) return relative().format(-Math.round(seconds / 3600), "hour");
        if (seconds < 7 * 86_400) return relative().format(-Math.round(seconds / 86_400), "day");
        return date(localDateOf(instant), "short");
      },
      clock(seconds) {
        const whole = Math.max(0, Math.floor(seconds));
        const h = Math.floor(whole / 3600);
        const m = Math.floor((whole % 3600) / 60);
        const s = whole % 60;
        return h > 0 ? `${num(h)}:${two(m)}:${two(s)}` : `${num(m)}:${two(s)}`;
      },
      size(bytes) {
        const megabytes = bytes >= 1_048_576;
        const value = megabytes ? bytes / 1_048_576 : Math.max(1, bytes / 1024);
        return new Intl.NumberFormat(locale, { style: "unit", unit: megabytes ? "megabyte" : "kilobyte", unitDisplay: language === "ar" ? "long" : "short", maximumFractionDigits: 1 }).format(
          megabytes ? value : Math.round(value * 10) / 10,
        );
      },
      dateRange(from, to, style = "short") {
        const withYear = from.slice(0, 4) !== currentYear() || to.slice(0, 4) !== currentYear();
        const key = `range-${style}${withYear ? "+y" : ""}`;
        const shape = withYear && style !== "month" && style !== "long" ? { ...SHAPES[style], year: "numeric" as const } : SHAPES[style];
        return keptDate(`${key}|${from}|${to}`, () => dateFormat(key, shape).formatRange(asUtc(from), asUtc(to)));
      },
      weekdayName,
      workWeekRange() {
        const days = workingDays(week);
        if (days.length === 0) return "";
        return flatten(t("range.to", { a: weekdayName(days[0]!), b: weekdayName(days.at(-1)!) }));
      },
      regionName(code) {
        if (!/^[A-Za-z]{2}$|^\d{3}$/.test(code)) return "";
        try {
          regionNames ??= new Intl.DisplayNames([locale], { type: "region", fallback: "none" });
          return regionNames.of(code.toUpperCase()) ?? "";
        } catch {
          return "";
        }
      },
    },
    parse: { digits: parseDigits, number: parseNumber, duration: parseDuration },
  };
}
