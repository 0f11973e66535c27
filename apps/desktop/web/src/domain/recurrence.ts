// Repeating tasks: the rule record, stepping from one occurrence to the next with calendar arithmetic,
// walking far ahead under a step guard, exhaustion by count or end date, missed occurrences, the repeat
// editor's presets and how a rule is attached to a task. Walks work on day numbers.
import * as v from "valibot";
import { kNumber } from "../config/k";
import {
  civilFromDays,
  dateOfDay,
  dayNumberOf,
  daysFromCivil,
  daysInMonth,
  instantAtDay,
  isLocalDate,
  localDayOf,
  localZone,
  minutesOf,
  toMs,
  upcastLegacyStart,
  weekdayOfDay,
  type InstantLike,
  type LocalDate,
  type LocalTime,
  type Zone,
} from "./dates";

export type Freq = "daily" | "weekly" | "monthly" | "yearly";

export interface RecurrenceRule {
  freq: Freq;
  interval: number;
  byWeekday?: number[];
  bySetPos?: number;
  count?: number;
  until?: string;
  anchor?: LocalDate;
  /** Keys this version does not know are kept as they are. */
  [key: string]: unknown;
}

/** Schema of a stored rule; unknown keys pass through. */
export const recurrenceRuleSchema = v.looseObject({
  freq: v.picklist(["daily", "weekly", "monthly", "yearly"]),
  interval: v.number(),
  byWeekday: v.optional(v.array(v.number())),
  bySetPos: v.optional(v.number()),
  count: v.optional(v.number()),
  until: v.optional(v.string()),
  anchor: v.optional(v.string()),
});

/** Reads the JSON text or value of a stored rule; null for none, undefined when it breaks the schema. */
export function readRecurrenceRule(stored: unknown): RecurrenceRule | null | undefined {
  let value = stored;
  if (value === null || value === undefined || value === "") return null;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return undefined;
    }
    if (value === null) return null;
  }
  const parsed = v.safeParse(recurrenceRuleSchema, value);
  return parsed.success ? (parsed.output as RecurrenceRule) : undefined;
}

const maxSteps = (): number => kNumber("recurrenceMaxSteps");
const missedCap = (): number => kNumber("missedCap");

// ---- the rule as the walks use it ----

interface Plan {
  freq: Freq;
  interval: number;
  /** listed weekdays, ascending, unique */
  days: number[];
  /** n-th weekday form of monthly rules: -1 (last) or 1..4; null otherwise */
  nth: number | null;
  count: number | null;
  until: number | null;
  anchor: number | null;
}

function wholeAtLeastOne(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.max(1, Math.trunc(value)) : 1;
}

function dayOrNull(value: unknown, zone: Zone): number | null {
  if (typeof value !== "string") return null;
  if (isLocalDate(value)) return dayNumberOf(value);
  try {
    const date = upcastLegacyStart(value, zone);
    return date === null ? null : dayNumberOf(date);
  } catch {
    return null;
  }
}

function planOf(rule: RecurrenceRule, zone: Zone = localZone): Plan {
  const freq = rule.freq;
  if (freq !== "daily" && freq !== "weekly" && freq !== "monthly" && freq !== "yearly") {
    throw new RangeError(`unknown recurrence freq: ${String(freq)}`);
  }
  const days = Array.isArray(rule.byWeekday)
    ? [...new Set(rule.byWeekday.filter((d) => Number.isInteger(d) && d >= 0 && d <= 6))].sort((a, b) => a - b)
    : [];
  const setPos = rule.bySetPos;
  const nth =
    freq === "monthly" && days.length > 0 && typeof setPos === "number" && Number.isFinite(setPos)
      ? setPos === -1
        ? -1
        : Math.min(4, Math.max(1, Math.trunc(setPos)))
      : null;
  const count =
    typeof rule.count === "number" && Number.isFinite(rule.count) ? Math.max(1, Math.trunc(rule.count)) : null;
  return {
    freq,
    interval: wholeAtLeastOne(rule.interval),
    days,
    nth,
    count,
    until: dayOrNull(rule.until, zone),
    anchor: dayOrNull(rule.anchor, zone),
  };
}

// ---- month arithmetic ----

function monthIndexOfDay(day: number): number {
  const [y, m] = civilFromDays(day);
  return y * 12 + m - 1;
}

/** Day of the n-th (or, for -1, last) weekday w of the month with the given index. */
function nthWeekdayOfMonth(monthIndex: number, n: number, w: number): number {
  const year = Math.floor(monthIndex / 12);
  const month = monthIndex - year * 12 + 1;
  if (n === -1) {
    const last = daysFromCivil(year, month, daysInMonth(year, month));
    return last - ((weekdayOfDay(last) - w + 7) % 7);
  }
  const first = daysFromCivil(year, month, 1);
  const k = Math.min(4, Math.max(1, n));
  return first + ((w - weekdayOfDay(first) + 7) % 7) + (k - 1) * 7;
}

/** The same day of month k months later, clamped to the length of the target month. */
function addMonthsClamped(day: number, k: number): number {
  const [y, m, d] = civilFromDays(day);
  const index = y * 12 + m - 1 + k;
  const year = Math.floor(index / 12);
  const month = index - year * 12 + 1;
  return daysFromCivil(year, month, Math.min(d, daysInMonth(year, month)));
}

function monthsLater(plan: Plan, day: number, k: number): number {
  if (plan.nth !== null) return nthWeekdayOfMonth(monthIndexOfDay(day) + k, plan.nth, plan.days[0]!);
  return addMonthsClamped(day, k);
}

/** The next occurrence after a day (one step). */
function stepDay(plan: Plan, day: number): number {
  switch (plan.freq) {
    case "daily":
      return day + plan.interval;
    case "weekly": {
      if (plan.days.length === 0) return day + 7 * plan.interval;
      const wd = weekdayOfDay(day);
      for (const w of plan.days) if (w > wd) return day + (w - wd);
      return day + 7 * plan.interval - wd + plan.days[0]!;
    }
    case "monthly":
      return monthsLater(plan, day, plan.interval);
    case "yearly":
      return addMonthsClamped(day, 12 * plan.interval);
  }
}

/** One jump towards the target day; null when no jump brings the walk closer. */
function jumpDay(plan: Plan, day: number, target: number): { day: number; steps: number } | null {
  if (plan.freq === "daily" || plan.freq === "weekly") {
    const period = plan.freq === "daily" ? plan.interval : 7 * plan.interval;
    const perPeriod = plan.freq === "daily" ? 1 : Math.max(1, plan.days.length);
    const u = Math.floor((target - day) / period);
    return u > 0 ? { day: day + u * period, steps: u * perPeriod } : null;
  }
  const months = plan.freq === "monthly" ? plan.interval : 12 * plan.interval;
  const r = Math.floor((monthIndexOfDay(target) - monthIndexOfDay(day)) / months) - 1;
  return r > 0 ? { day: monthsLater(plan, day, r * months), steps: r } : null;
}

/**
 * Steps from a start day while the condition holds. After the step guard is reached it makes one jump
 * close to the target and steps on from there; the stepping after the jump is bounded as well.
 */
function walk(plan: Plan, start: number, holds: (day: number) => boolean, target: number): { day: number; steps: number } {
  const guard = maxSteps();
  let day = start;
  let steps = 0;
  let iterations = 0;
  let jumped = false;
  while (holds(day)) {
    if (!jumped && iterations >= guard) {
      jumped = true;
      iterations = 0;
      const jump = jumpDay(plan, day, target);
      if (jump) {
        day = jump.day;
        steps += jump.steps;
        continue;
      }
    }
    if (jumped && iterations >= guard) break;
    day = stepDay(plan, day);
    steps += 1;
    iterations += 1;
  }
  return { day, steps };
}

/** Occurrences of a counted rule that lie before a day, counted from its anchor. */
function consumedBefore(plan: Plan, day: number): number {
  if (plan.count === null || plan.anchor === null || plan.anchor >= day) return 0;
  return walk(plan, plan.anchor, (d) => d < day, day - 1).steps;
}

/** Whether a day may be the occurrence with this zero-based number. */
function allowed(plan: Plan, day: number, occurrence: number): boolean {
  if (plan.until !== null && day > plan.until) return false;
  if (plan.count !== null && occurrence >= plan.count) return false;
  return true;
}

// ---- public operations ----

/** The next occurrence after a date (one step), ignoring count and end date. */
export function nextOccurrence(rule: RecurrenceRule, date: LocalDate): LocalDate {
  return dateOfDay(stepDay(planOf(rule), dayNumberOf(date)));
}

/** The editor's preview: one step from a date, or null when that occurrence is not allowed. */
export function previewNextOccurrence(rule: RecurrenceRule, from: LocalDate, zone: Zone = localZone): LocalDate | null {
  const plan = planOf(rule, zone);
  const fromDay = dayNumberOf(from);
  const next = stepDay(plan, fromDay);
  return allowed(plan, next, consumedBefore(plan, fromDay) + 1) ? dateOfDay(next) : null;
}

export interface RepeatingTask {
  readonly status?: "todo" | "in_progress" | "done";
  readonly dueDate: LocalDate | null;
  readonly dueTime: LocalTime | null;
  readonly recurrence: RecurrenceRule | null;
}

/**
 * The rule with an anchor where counting needs one: a counted rule without an anchor counts from the
 * task's current due date, so that it still runs out.
 */
export function anchoredRule(rule: RecurrenceRule, dueDate: LocalDate): RecurrenceRule {
  if (rule.count === undefined || rule.count === null || isLocalDate(rule.anchor)) return rule;
  return { ...rule, anchor: dueDate };
}

/** Occurrences missed by an open repeating task: from its due date up to today, at most the cap. */
export function missedOccurrences(task: RepeatingTask, today: LocalDate, zone: Zone = localZone): number {
  if (task.status === "done" || !task.recurrence || !task.dueDate) return 0;
  const plan = planOf(anchoredRule(task.recurrence, task.dueDate), zone);
  const todayDay = dayNumberOf(today);
  const cap = missedCap();
  let day = dayNumberOf(task.dueDate);
  const consumed = consumedBefore(plan, day);
  let missed = 0;
  while (day < todayDay && missed < cap && allowed(plan, day, consumed + missed)) {
    missed += 1;
    day = stepDay(plan, day);
  }
  return missed;
}

export type NextDue =
  | {
      kind: "rolled";
      dueDate: LocalDate;
      dueTime: LocalTime | null;
      /** occurrences skipped, as shown on the row before completion */
      missed: number;
      /** the rule to keep on the task (anchored where a counted rule had no anchor) */
      rule: RecurrenceRule;
    }
  | { kind: "exhausted" };

/**
 * Where a repeating task goes when it is completed at now: the first occurrence after the later of
 * now (today, for a task without time) and its current due; exhausted when the rule has run out.
 */
export function nextDueOnCompletion(task: RepeatingTask, now: InstantLike, zone: Zone = localZone): NextDue | null {
  if (!task.recurrence || !task.dueDate) return null;
  const rule = anchoredRule(task.recurrence, task.dueDate);
  const plan = planOf(rule, zone);
  const nowMs = toMs(now);
  const dueDay = dayNumberOf(task.dueDate);
  const todayDay = localDayOf(nowMs, zone);
  let result: { day: number; steps: number };
  if (task.dueTime === null) {
    const limit = Math.max(todayDay, dueDay);
    result = walk(plan, dueDay, (d) => d <= limit, limit);
  } else {
    const minutes = minutesOf(task.dueTime);
    const limit = Math.max(nowMs, instantAtDay(dueDay, minutes, zone));
    const limitDay = localDayOf(limit, zone);
    // Days well before or after the limit's day are decided without asking the zone.
    const holds = (d: number): boolean =>
      d < limitDay - 1 ? true : d > limitDay + 1 ? false : instantAtDay(d, minutes, zone) <= limit;
    result = walk(plan, dueDay, holds, limitDay - 1);
  }
  const occurrence = consumedBefore(plan, dueDay) + result.steps;
  if (!allowed(plan, result.day, occurrence)) return { kind: "exhausted" };
  return {
    kind: "rolled",
    dueDate: dateOfDay(result.day),
    dueTime: task.dueTime,
    missed: missedOccurrences(task, dateOfDay(todayDay), zone),
    rule,
  };
}

// ---- the repeat editor ----

export type Weekday = 0 | 1 | 2 | 3 | 4 | 5 | 6;
export type NamedPreset = "none" | "daily" | "weekdays" | "weekly" | "monthly" | "monthlyNth" | "yearly";

export interface CustomRepeat {
  kind: "custom";
  unit: "day" | "week" | "month" | "year";
  interval: number;
  /** chosen weekdays of a week unit */
  weekdays?: readonly number[];
  /** what a month unit repeats on */
  monthlyOn?: "day" | "weekday";
  end?: { kind: "never" } | { kind: "date"; until: LocalDate } | { kind: "count"; count: number };
}

export type RepeatPreset = NamedPreset | CustomRepeat;

/** ceil(day of month / 7), with a fifth week meaning the last. */
export function ordinalOf(date: LocalDate): number {
  const day = Number(date.slice(8, 10));
  const n = Math.ceil(day / 7);
  return n === 5 ? -1 : n;
}

/** The rule of a preset, for a start date (the task's due date or today) and the user's weekend. */
export function presetRule(preset: RepeatPreset, start: LocalDate, weekend: readonly number[]): RecurrenceRule | null {
  const wd = weekdayOfDay(dayNumberOf(start));
  switch (typeof preset === "string" ? preset : preset?.kind) {
    case "none":
      return null;
    case "daily":
      return { freq: "daily", interval: 1, anchor: start };
    case "weekdays":
      return {
        freq: "weekly",
        interval: 1,
        byWeekday: [0, 1, 2, 3, 4, 5, 6].filter((d) => !weekend.includes(d)),
        anchor: start,
      };
    case "weekly":
      return { freq: "weekly", interval: 1, byWeekday: [wd], anchor: start };
    case "monthly":
      return { freq: "monthly", interval: 1, anchor: start };
    case "monthlyNth":
      return { freq: "monthly", interval: 1, bySetPos: ordinalOf(start), byWeekday: [wd], anchor: start };
    case "yearly":
      return { freq: "yearly", interval: 1, anchor: start };
    case "custom": {
      const custom = preset as CustomRepeat;
      const freq = ({ day: "daily", week: "weekly", month: "monthly", year: "yearly" } as const)[custom.unit];
      if (!freq) break;
      const rule: RecurrenceRule = { freq, interval: wholeAtLeastOne(custom.interval) };
      if (custom.unit === "week" && custom.weekdays && custom.weekdays.length > 0) {
        rule.byWeekday = [...new Set(custom.weekdays)].sort((a, b) => a - b);
      }
      if (custom.unit === "month" && custom.monthlyOn === "weekday") {
        rule.byWeekday = [wd];
        rule.bySetPos = ordinalOf(start);
      }
      if (custom.end?.kind === "date") rule.until = custom.end.until;
      if (custom.end?.kind === "count") rule.count = wholeAtLeastOne(custom.end.count);
      rule.anchor = start;
      return rule;
    }
  }
  throw new RangeError(`unknown repeat preset: ${JSON.stringify(preset)}`);
}

/** The first date on or after a start that the rule lands on. */
export function alignToRule(rule: RecurrenceRule, start: LocalDate): LocalDate {
  const plan = planOf(rule);
  const s = dayNumberOf(start);
  if (plan.freq === "weekly" && plan.days.length > 0) {
    const wd = weekdayOfDay(s);
    return dateOfDay(s + Math.min(...plan.days.map((w) => (w - wd + 7) % 7)));
  }
  if (plan.nth !== null) {
    const month = monthIndexOfDay(s);
    const here = nthWeekdayOfMonth(month, plan.nth, plan.days[0]!);
    return dateOfDay(here >= s ? here : nthWeekdayOfMonth(month + 1, plan.nth, plan.days[0]!));
  }
  return start;
}

export interface DueFieldsOfTask {
  dueDate: LocalDate | null;
  dueTime: LocalTime | null;
  reminderOffsetMin: number | null;
  recurrence: RecurrenceRule | null;
}

export interface FieldChange {
  patch: Partial<DueFieldsOfTask>;
  inverse: Partial<DueFieldsOfTask>;
}

function inverseOf(task: DueFieldsOfTask, patch: Partial<DueFieldsOfTask>): Partial<DueFieldsOfTask> {
  const inverse: Partial<DueFieldsOfTask> = {};
  for (const key of Object.keys(patch) as (keyof DueFieldsOfTask)[]) {
    (inverse as Record<string, unknown>)[key] = task[key];
  }
  return inverse;
}

/**
 * The editor's repeat choice: clearing writes no rule; a dated task gets the rule anchored at its due
 * date; an undated task gets the rule's first date from today as due date and anchor.
 */
export function attachRule(task: DueFieldsOfTask, rule: RecurrenceRule | null, today: LocalDate): FieldChange {
  let patch: Partial<DueFieldsOfTask>;
  if (rule === null) patch = { recurrence: null };
  else if (task.dueDate) patch = { recurrence: { ...rule, anchor: task.dueDate } };
  else {
    const date = alignToRule(rule, today);
    patch = { dueDate: date, recurrence: { ...rule, anchor: date } };
  }
  return { patch, inverse: inverseOf(task, patch) };
}

/**
 * The editor's due date change: clearing the date clears time, reminder and rule; a new date keeps
 * the time unless one is given, drops the reminder without a time and re-anchors the rule.
 */
export function changeDueDate(task: DueFieldsOfTask, date: LocalDate | null, time?: LocalTime | null): FieldChange {
  let patch: Partial<DueFieldsOfTask>;
  if (date === null) {
    patch = { dueDate: null, dueTime: null, reminderOffsetMin: null, recurrence: null };
  } else {
    patch = { dueDate: date };
    if (time !== undefined) patch.dueTime = time;
    const resultingTime = time !== undefined ? time : task.dueTime;
    if (resultingTime === null) patch.reminderOffsetMin = null;
    if (task.recurrence) patch.recurrence = { ...task.recurrence, anchor: date };
  }
  return { patch, inverse: inverseOf(task, patch) };
}
