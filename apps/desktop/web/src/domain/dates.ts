// Calendar dates and wall-clock times of tasks: parsing, day arithmetic, conversion to and from
// instants in a given zone, the week model, legacy date-time values, date rules and due states.
import { kNumber, kValue } from "../config/k";

/** A calendar day in the user's zone, written YYYY-MM-DD. */
export type LocalDate = string;
/** A wall-clock time of day, written HH:MM. */
export type LocalTime = string;
/** Offset of local time from UTC in minutes (east positive) at the given instant (ms since epoch). */
export type Zone = (instantMs: number) => number;
/** An instant: ms since epoch, a Date, or an ISO date-time text with an offset. */
export type InstantLike = number | Date | string;

export const MS_PER_MINUTE = 60_000;
export const MS_PER_DAY = 86_400_000;

/** The platform's local zone. */
export const localZone: Zone = (instantMs) => -new Date(instantMs).getTimezoneOffset();

/** A zone with a fixed offset, for tests and for values written with an explicit offset. */
export function fixedZone(offsetMin: number): Zone {
  return () => offsetMin;
}

// ---- day numbers ----

/** Days since 1970-01-01 of a proleptic Gregorian date (month 1-12). */
export function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146_097 + doe - 719_468;
}

/** Year, month (1-12) and day of a day number. */
export function civilFromDays(dayNumber: number): [number, number, number] {
  const z = dayNumber + 719_468;
  const era = Math.floor(z / 146_097);
  const doe = z - era * 146_097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36_524) - Math.floor(doe / 146_096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  return [yoe + era * 400 + (month <= 2 ? 1 : 0), month, day];
}

export function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

export function daysInMonth(year: number, month: number): number {
  return month === 2 && isLeapYear(year) ? 29 : (MONTH_DAYS[month - 1] ?? 0);
}

/** Weekday of a day number: 0 = Sunday ... 6 = Saturday. */
export function weekdayOfDay(dayNumber: number): number {
  return (((dayNumber + 4) % 7) + 7) % 7;
}

function pad2(n: number): string {
  return n < 10 ? "0" + n : String(n);
}

function pad4(n: number): string {
  if (n < 0) return "-" + pad4(-n);
  return n < 10 ? "000" + n : n < 100 ? "00" + n : n < 1000 ? "0" + n : String(n);
}

/** The LocalDate of a day number. */
export function dateOfDay(dayNumber: number): LocalDate {
  const [y, m, d] = civilFromDays(dayNumber);
  return pad4(y) + "-" + pad2(m) + "-" + pad2(d);
}

const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME_PATTERN = /^([01]\d|2[0-3]):([0-5]\d)$/;

/** Day number of a date text, or NaN when it is not a real calendar day. */
function parseDayNumber(s: string): number {
  const m = DATE_PATTERN.exec(s);
  if (!m) return NaN;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return NaN;
  return daysFromCivil(year, month, day);
}

const DAY_CACHE_LIMIT = 4096;
const dayCache = new Map<string, number>();

function cachedDayNumber(s: string): number {
  let n = dayCache.get(s);
  if (n === undefined) {
    n = parseDayNumber(s);
    if (dayCache.size >= DAY_CACHE_LIMIT) dayCache.clear();
    dayCache.set(s, n);
  }
  return n;
}

export function isLocalDate(value: unknown): value is LocalDate {
  return typeof value === "string" && !Number.isNaN(cachedDayNumber(value));
}

export function isLocalTime(value: unknown): value is LocalTime {
  return typeof value === "string" && TIME_PATTERN.test(value);
}

/** Day number of a LocalDate; anything else is a range error. */
export function dayNumberOf(date: LocalDate): number {
  const n = typeof date === "string" ? cachedDayNumber(date) : NaN;
  if (Number.isNaN(n)) throw new RangeError(`not a LocalDate: ${String(date)}`);
  return n;
}

/** Minutes after midnight of a LocalTime; anything else is a range error. */
export function minutesOf(time: LocalTime): number {
  const m = typeof time === "string" ? TIME_PATTERN.exec(time) : null;
  if (!m) throw new RangeError(`not a LocalTime: ${String(time)}`);
  return Number(m[1]) * 60 + Number(m[2]);
}

export function timeOfMinutes(minutes: number): LocalTime {
  return pad2(Math.floor(minutes / 60)) + ":" + pad2(minutes % 60);
}

export function addDays(date: LocalDate, n: number): LocalDate {
  return dateOfDay(dayNumberOf(date) + n);
}

/** b − a in days. */
export function dayDiff(a: LocalDate, b: LocalDate): number {
  return dayNumberOf(b) - dayNumberOf(a);
}

export function weekdayOf(date: LocalDate): number {
  return weekdayOfDay(dayNumberOf(date));
}

// ---- instants ----

export function toMs(instant: InstantLike): number {
  const ms = typeof instant === "number" ? instant : instant instanceof Date ? instant.getTime() : Date.parse(instant);
  if (!Number.isFinite(ms)) throw new RangeError(`not an instant: ${String(instant)}`);
  return ms;
}

/** Local wall-clock ms (as if UTC) of an instant. */
function wallMs(ms: number, zone: Zone): number {
  return ms + zone(ms) * MS_PER_MINUTE;
}

/** Day number of the local date of an instant. */
export function localDayOf(instant: InstantLike, zone: Zone = localZone): number {
  return Math.floor(wallMs(toMs(instant), zone) / MS_PER_DAY);
}

export function localDateOf(instant: InstantLike, zone: Zone = localZone): LocalDate {
  return dateOfDay(localDayOf(instant, zone));
}

/** Minutes after local midnight of an instant. */
export function localMinutesOf(instant: InstantLike, zone: Zone = localZone): number {
  const wall = wallMs(toMs(instant), zone);
  return Math.floor((wall - Math.floor(wall / MS_PER_DAY) * MS_PER_DAY) / MS_PER_MINUTE);
}

export function localTimeOf(instant: InstantLike, zone: Zone = localZone): LocalTime {
  return timeOfMinutes(localMinutesOf(instant, zone));
}

/** The instant of a wall-clock time on a day number, resolved in two passes across offset changes. */
export function instantAtDay(dayNumber: number, minutes: number, zone: Zone = localZone): number {
  const wall = dayNumber * MS_PER_DAY + minutes * MS_PER_MINUTE;
  const first = wall - zone(wall) * MS_PER_MINUTE;
  return wall - zone(first) * MS_PER_MINUTE;
}

export function instantAt(date: LocalDate, time: LocalTime, zone: Zone = localZone): number {
  return instantAtDay(dayNumberOf(date), minutesOf(time), zone);
}

/** One millisecond before the start of the next day. */
export function endOfDay(date: LocalDate, zone: Zone = localZone): number {
  return instantAtDay(dayNumberOf(date) + 1, 0, zone) - 1;
}

export function dueInstant(
  date: LocalDate,
  time: LocalTime | null,
  zone: Zone = localZone,
  fallbackTime?: LocalTime | null,
): number {
  if (time) return instantAt(date, time, zone);
  if (fallbackTime) return instantAt(date, fallbackTime, zone);
  return endOfDay(date, zone);
}

// ---- weeks ----

export interface WeekInfo {
  /** 0 = Sunday ... 6 = Saturday */
  readonly firstDay: number;
  readonly weekend: readonly number[];
}

// Week data by region, in the platform's numbering (1 = Monday ... 7 = Sunday).
const WEEK_TABLE: Readonly<Record<string, readonly [number, readonly number[]]>> = {
  US: [7, [6, 7]],
  GB: [1, [6, 7]],
  AE: [1, [6, 7]],
  LB: [1, [6, 7]],
  PS: [1, [6, 7]],
  TN: [1, [6, 7]],
  MA: [1, [6, 7]],
  SA: [7, [5, 6]],
  YE: [7, [5, 6]],
  EG: [6, [5, 6]],
  JO: [6, [5, 6]],
  SY: [6, [5, 6]],
  IQ: [6, [5, 6]],
  KW: [6, [5, 6]],
  QA: [6, [5, 6]],
  BH: [6, [5, 6]],
  OM: [6, [5, 6]],
  SD: [6, [5, 6]],
  LY: [6, [5, 6]],
  DZ: [6, [5, 6]],
};

function toWeekInfo(firstDay: number, weekend: readonly number[]): WeekInfo {
  return { firstDay: firstDay % 7, weekend: weekend.map((d) => d % 7) };
}

/** Week data of the region table; unknown regions follow the US. */
export function weekInfoFromTable(region: string): WeekInfo {
  const row = WEEK_TABLE[region.toUpperCase()] ?? WEEK_TABLE.US!;
  return toWeekInfo(row[0], row[1]);
}

interface PlatformWeekInfo {
  firstDay: number;
  weekend: number[];
}

/** The platform's week data for a locale tag, or null where the platform has none. */
export function platformWeekInfo(tag: string): WeekInfo | null {
  try {
    const locale = new Intl.Locale(tag) as Intl.Locale & {
      getWeekInfo?: () => PlatformWeekInfo;
      weekInfo?: PlatformWeekInfo;
    };
    const info = typeof locale.getWeekInfo === "function" ? locale.getWeekInfo() : locale.weekInfo;
    if (!info || !Number.isInteger(info.firstDay) || !Array.isArray(info.weekend)) return null;
    return toWeekInfo(info.firstDay, info.weekend);
  } catch {
    return null;
  }
}

/**
 * Week data for the interface language and region: the platform's where it has them, else the region
 * table. Region "auto" or empty means SA for Arabic and US otherwise; a week-start preference (0-6)
 * replaces the first day.
 */
export function weekInfoFor(
  language: string,
  region: string | null | undefined,
  weekStart?: number | null,
  lookup: (tag: string) => WeekInfo | null = platformWeekInfo,
): WeekInfo {
  const lang = language.toLowerCase().split(/[-_]/)[0] || "en";
  const reg = !region || region === "auto" ? (lang === "ar" ? "SA" : "US") : region.toUpperCase();
  const info = lookup(`${lang}-${reg}`) ?? weekInfoFromTable(reg);
  if (weekStart !== null && weekStart !== undefined && Number.isInteger(weekStart) && weekStart >= 0 && weekStart <= 6) {
    return { firstDay: weekStart, weekend: info.weekend };
  }
  return info;
}

/** The seven days from the first day on, without the weekend. */
export function workingDays(week: WeekInfo): number[] {
  const days: number[] = [];
  for (let i = 0; i < 7; i++) {
    const d = (week.firstDay + i) % 7;
    if (!week.weekend.includes(d)) days.push(d);
  }
  return days;
}

export function weekStart(date: LocalDate, week: WeekInfo): LocalDate {
  const n = dayNumberOf(date);
  return dateOfDay(n - ((weekdayOfDay(n) - week.firstDay + 7) % 7));
}

export function weekEnd(date: LocalDate, week: WeekInfo): LocalDate {
  return addDays(weekStart(date, week), 6);
}

// ---- values written by the first generation ----

const LEGACY_PATTERN = /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?(Z|[+-]\d{2}:?\d{2})?$/;

interface LegacyParts {
  day: number;
  /** ms after local midnight */
  msOfDay: number;
}

function readLegacy(value: string, zone: Zone): LegacyParts | null {
  const m = LEGACY_PATTERN.exec(value);
  if (!m) return null;
  const day = parseDayNumber(m[1]!);
  const hours = Number(m[2]);
  const minutes = Number(m[3]);
  const seconds = m[4] ? Number(m[4]) : 0;
  const millis = m[5] ? Number(m[5].padEnd(3, "0")) : 0;
  if (Number.isNaN(day) || hours > 23 || minutes > 59 || seconds > 59) return null;
  const msOfDay = ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
  const suffix = m[6];
  if (!suffix) return { day, msOfDay };
  let offset = 0;
  if (suffix !== "Z") {
    const digits = suffix.replace(":", "");
    offset = (digits[0] === "-" ? -1 : 1) * (Number(digits.slice(1, 3)) * 60 + Number(digits.slice(3, 5)));
  }
  const instant = day * MS_PER_DAY + msOfDay - offset * MS_PER_MINUTE;
  const wall = wallMs(instant, zone);
  const localDay = Math.floor(wall / MS_PER_DAY);
  return { day: localDay, msOfDay: wall - localDay * MS_PER_DAY };
}

const ALL_DAY_MS = 9 * 3_600_000;

export interface DueFields {
  dueDate: LocalDate | null;
  dueTime: LocalTime | null;
  reminderOffsetMin: number | null;
}

/** The default reminder offset, which must be one of the offered offsets. */
export function defaultReminderOffset(): number {
  const value = kNumber("reminderDefaultOffsetMin");
  const offered = kValue("reminderOffsetsMin") as readonly (number | null)[];
  if (!offered.includes(value)) {
    throw new RangeError(`K.reminderDefaultOffsetMin is not one of K.reminderOffsetsMin: ${value}`);
  }
  return value;
}

/**
 * Reads a due value that may have been stored as a date-time: the local date becomes the due date,
 * a time of exactly 09:00:00.000 means all day, any other time becomes the due time (with the default
 * reminder when the task had none).
 */
export function upcastLegacyDue(fields: DueFields, zone: Zone = localZone): DueFields {
  const value = fields.dueDate;
  if (value === null || isLocalDate(value)) return fields;
  const parts = typeof value === "string" ? readLegacy(value, zone) : null;
  if (!parts) throw new RangeError(`not a legacy due value: ${String(value)}`);
  const dueDate = dateOfDay(parts.day);
  if (parts.msOfDay === ALL_DAY_MS) return { ...fields, dueDate, dueTime: null };
  const dueTime = timeOfMinutes(Math.floor(parts.msOfDay / MS_PER_MINUTE));
  const reminderOffsetMin = fields.reminderOffsetMin ?? defaultReminderOffset();
  return { dueDate, dueTime, reminderOffsetMin };
}

/** Reads a start value that may have been stored as a date-time: its local date, time dropped. */
export function upcastLegacyStart(value: string | null, zone: Zone = localZone): LocalDate | null {
  if (value === null || isLocalDate(value)) return value;
  const parts = readLegacy(value, zone);
  if (parts) return dateOfDay(parts.day);
  const ms = Date.parse(value);
  if (Number.isFinite(ms)) return localDateOf(ms, zone);
  throw new RangeError(`not a legacy start value: ${value}`);
}

// ---- rules and states of a task's dates ----

export interface DatedTask {
  readonly status?: "todo" | "in_progress" | "done";
  readonly startDate?: LocalDate | null;
  readonly dueDate?: LocalDate | null;
  readonly dueTime?: LocalTime | null;
  readonly reminderOffsetMin?: number | null;
  readonly recurrence?: unknown;
}

export type DateRuleCode = "date.startAfterDue" | "date.timeWithoutDate" | "date.reminderWithoutTime" | "date.repeatWithoutDue";

export interface DateViolation {
  code: DateRuleCode;
  fields: string[];
}

export type DateRulesResult = { ok: true } | { ok: false; violations: DateViolation[] };

const present = (v: unknown): boolean => v !== null && v !== undefined;

/** Checks the date fields of a task (after a patch is merged). */
export function checkDateRules(task: DatedTask): DateRulesResult {
  const violations: DateViolation[] = [];
  if (present(task.startDate) && present(task.dueDate) && String(task.startDate) > String(task.dueDate)) {
    violations.push({ code: "date.startAfterDue", fields: ["startDate", "dueDate"] });
  }
  if (present(task.dueTime) && !present(task.dueDate)) {
    violations.push({ code: "date.timeWithoutDate", fields: ["dueTime"] });
  }
  if (present(task.reminderOffsetMin) && !present(task.dueTime)) {
    violations.push({ code: "date.reminderWithoutTime", fields: ["reminderOffsetMin"] });
  }
  if (present(task.recurrence) && !present(task.dueDate)) {
    violations.push({ code: "date.repeatWithoutDue", fields: ["recurrence"] });
  }
  return violations.length === 0 ? { ok: true } : { ok: false, violations };
}

export function isOverdue(task: DatedTask, now: InstantLike, zone: Zone = localZone): boolean {
  return overdueAt(now, zone)(task);
}

/**
 * The overdue test of one moment, for checking many tasks: today's date is worked out once, not per task.
 *
 *     const overdue = overdueAt(Date.now());
 *     const late = tasks.filter(overdue);
 */
export function overdueAt(now: InstantLike, zone: Zone = localZone): (task: DatedTask) => boolean {
  let nowMs: number | undefined;
  let today: LocalDate | undefined;
  return (task) => {
    if (!task.dueDate) return false;
    nowMs ??= toMs(now);
    if (!task.dueTime) return task.dueDate < (today ??= localDateOf(nowMs, zone));
    return instantAt(task.dueDate, task.dueTime, zone) < nowMs;
  };
}

export type DueState = "done" | "overdue" | "today" | "future";

export function dueState(task: DatedTask, now: InstantLike, zone: Zone = localZone): DueState | null {
  if (!task.dueDate) return null;
  if (task.status === "done") return "done";
  if (isOverdue(task, now, zone)) return "overdue";
  return task.dueDate === localDateOf(now, zone) ? "today" : "future";
}

export function isDueSoon(task: DatedTask, now: InstantLike, zone: Zone = localZone): boolean {
  return dueSoonAt(now, zone)(task);
}

/**
 * The due-soon test of one moment, for checking many tasks: today's day is worked out once, not per task.
 *
 *     const soon = tasks.filter(dueSoonAt(Date.now()));
 */
export function dueSoonAt(now: InstantLike, zone: Zone = localZone): (task: DatedTask) => boolean {
  let today: number | undefined;
  return (task) => {
    if (task.status === "done" || !task.dueDate || !isLocalDate(task.dueDate)) return false;
    const days = dayNumberOf(task.dueDate) - (today ??= localDayOf(now, zone));
    return days >= 0 && days <= kNumber("dueSoonDays");
  };
}
