// What the calendar draws: the days of a month, week or day around an anchor date, the dated tasks of each day
// in their order, and the start-to-due spans of a week row in at most `calendarSpanLanes` lanes.
import { kNumber } from "../../config/k";
import { addDays, dayDiff, daysInMonth, minutesOf, weekStart, type LocalDate, type WeekInfo } from "../../domain/dates";
import type { Task } from "../../domain/model";
import type { TaskRow } from "../../domain/readModel";
import type { CalendarPeriod } from "../../domain/route";

/** The first day of the month of `date`. */
export const monthStart = (date: LocalDate): LocalDate => `${date.slice(0, 7)}-01`;

/** The days shown: six week rows for a month (42 days), seven for a week, one for a day. */
export function periodDays(period: CalendarPeriod, anchor: LocalDate, week: WeekInfo): LocalDate[] {
  const first = period === "month" ? weekStart(monthStart(anchor), week) : period === "week" ? weekStart(anchor, week) : anchor;
  const count = period === "month" ? 42 : period === "week" ? 7 : 1;
  return Array.from({ length: count }, (_, i) => addDays(first, i));
}

/** The anchor one step earlier or later: a month, seven days or a day. */
export function stepAnchor(period: CalendarPeriod, anchor: LocalDate, direction: -1 | 1): LocalDate {
  if (period === "week") return addDays(anchor, 7 * direction);
  if (period === "day") return addDays(anchor, direction);
  let year = Number(anchor.slice(0, 4));
  let month = Number(anchor.slice(5, 7)) + direction;
  if (month === 0) (year -= 1), (month = 12);
  if (month === 13) (year += 1), (month = 1);
  const day = Math.min(Number(anchor.slice(8, 10)), daysInMonth(year, month));
  return `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

/** Within a day: untimed first, then by time, then by title. */
export function compareInDay(compareTitles: (a: string, b: string) => number) {
  return (a: TaskRow, b: TaskRow): number => {
    const ta = a.task.dueTime;
    const tb = b.task.dueTime;
    if (ta !== tb) {
      if (!ta) return -1;
      if (!tb) return 1;
      return minutesOf(ta) - minutesOf(tb);
    }
    return compareTitles(a.task.title, b.task.title);
  };
}

/** The tasks due on each day: done ones only with "Show done tasks", except those due before today. */
export function tasksByDay(rows: readonly TaskRow[], opts: { showDone: boolean; today: LocalDate; from: LocalDate; to: LocalDate; compareTitles: (a: string, b: string) => number }): Map<LocalDate, TaskRow[]> {
  const days = new Map<LocalDate, TaskRow[]>();
  for (const row of rows) {
    const due = row.task.dueDate;
    if (!due || due < opts.from || due > opts.to) continue;
    if (row.task.status === "done" && !opts.showDone && due >= opts.today) continue;
    let list = days.get(due);
    if (!list) days.set(due, (list = []));
    list.push(row);
  }
  const compare = compareInDay(opts.compareTitles);
  for (const list of days.values()) list.sort(compare);
  return days;
}

export interface SpanBar {
  task: Task;
  /** The columns the bar covers in its row, 0-based, inclusive. */
  from: number;
  to: number;
  lane: number;
  /** The task starts (ends) inside this row. */
  capStart: boolean;
  capEnd: boolean;
}

/**
 * The bars of one row of consecutive days: tasks with a start and a due date that cover any of them, sorted by
 * start, due and title; each takes the first lane free over its days, and a bar that finds none is left out.
 */
export function spanBars(days: readonly LocalDate[], tasks: readonly Task[], compareTitles: (a: string, b: string) => number, lanes = kNumber("calendarSpanLanes")): SpanBar[] {
  const first = days[0]!;
  const last = days[days.length - 1]!;
  const spans = tasks
    .filter((t) => t.startDate && t.dueDate && t.startDate <= t.dueDate && t.startDate <= last && t.dueDate >= first)
    .sort((a, b) => (a.startDate! < b.startDate! ? -1 : a.startDate! > b.startDate! ? 1 : a.dueDate! < b.dueDate! ? -1 : a.dueDate! > b.dueDate! ? 1 : compareTitles(a.title, b.title)));
  const taken: boolean[][] = Array.from({ length: lanes }, () => days.map(() => false));
  const bars: SpanBar[] = [];
  for (const task of spans) {
    const from = Math.max(0, dayDiff(first, task.startDate!));
    const to = Math.min(days.length - 1, dayDiff(first, task.dueDate!));
    const lane = taken.findIndex((row) => row.slice(from, to + 1).every((used) => !used));
    if (lane < 0) continue;
    for (let i = from; i <= to; i++) taken[lane]![i] = true;
    bars.push({ task, from, to, lane, capStart: task.startDate! >= first, capEnd: task.dueDate! <= last });
  }
  return bars;
}

/** The hour the week grid scrolls to: the earliest timed task's, or `weekViewScrollHour` when that is later or none. */
export function scrollHour(rows: readonly TaskRow[]): number {
  const fallback = kNumber("weekViewScrollHour");
  let earliest = 24;
  for (const row of rows) if (row.task.dueTime) earliest = Math.min(earliest, Math.floor(minutesOf(row.task.dueTime) / 60));
  return Math.min(earliest, fallback);
}
