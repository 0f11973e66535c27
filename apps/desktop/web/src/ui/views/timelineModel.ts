// What the timeline draws: its date window for a zoom, the rows (groups, locked rows, tasks and collapsed spans)
// for a grouping, and the dependency arrows between drawn tasks with the ones that conflict.
import { addDays, dayDiff, minutesOf, type LocalDate } from "../../domain/dates";
import { startsBefore } from "../../domain/dependencies";
import type { Dependency, Id, Task } from "../../domain/model";
import type { ReadModel, TaskRow } from "../../domain/readModel";
import { scopeListIds } from "../../domain/taskQueries";
import type { TimelineZoom } from "../../domain/route";
import type { TimelineGroup } from "../frame/viewOptions";
import { stepAnchor } from "./calendarModel";

export const PX_PER_DAY: Readonly<Record<TimelineZoom, number>> = { days: 36, weeks: 16, months: 4 };
const MIN_DAYS: Readonly<Record<TimelineZoom, number>> = { days: 28, weeks: 70, months: 0 };

/** The window's first day and length: at least 28 days, 70 days or twelve whole months, longer when the view is wider. */
export function timelineWindow(zoom: TimelineZoom, from: LocalDate | undefined, today: LocalDate, widthPx: number): { start: LocalDate; days: number } {
  const start = from ?? (zoom === "months" ? `${stepAnchor("month", today, -1).slice(0, 7)}-01` : addDays(today, -7));
  const wide = Math.ceil(widthPx / PX_PER_DAY[zoom]);
  const minimum = zoom === "months" ? dayDiff(start, addMonths(`${start.slice(0, 7)}-01`, start.endsWith("-01") ? 12 : 13)) : MIN_DAYS[zoom];
  return { start, days: Math.max(minimum, wide) };
}

function addMonths(date: LocalDate, n: number): LocalDate {
  let out = date;
  for (let i = 0; i < Math.abs(n); i++) out = stepAnchor("month", out, n < 0 ? -1 : 1);
  return out;
}

/** How far "Earlier" and "Later" move the window. */
export function shiftWindow(zoom: TimelineZoom, start: LocalDate, direction: -1 | 1): LocalDate {
  if (zoom === "months") return addMonths(start, 3 * direction);
  return addDays(start, (zoom === "days" ? 7 : 28) * direction);
}

export interface Span {
  from: LocalDate;
  to: LocalDate;
  /** A marker: a due date without a start. */
  marker: boolean;
}

/** A task's place: start to due (a one-day bar at the start without a due date), a marker on the due day, or none. */
export function spanOf(task: Pick<Task, "startDate" | "dueDate">): Span | null {
  if (task.startDate) return { from: task.startDate, to: task.dueDate && task.dueDate > task.startDate ? task.dueDate : task.startDate, marker: false };
  if (task.dueDate) return { from: task.dueDate, to: task.dueDate, marker: true };
  return null;
}

export type TimelineRow =
  | { kind: "group"; id: string; name: string | null; level: "project" | "list"; count: number | null; collapsed: boolean }
  | { kind: "locked"; id: string; name: string }
  | { kind: "task"; row: TaskRow; depth: number; span: Span }
  | { kind: "span"; id: string; name: string; from: LocalDate; to: LocalDate };

export interface TimelineInput {
  model: ReadModel;
  scope: Id | undefined;
  group: TimelineGroup;
  showDone: boolean;
  showSub: boolean;
  collapsed: ReadonlySet<string>;
}

export interface TimelineResult {
  rows: TimelineRow[];
  /** Open top-level tasks of the scope without dates. */
  undated: number;
}

const byStart = (a: TaskRow, b: TaskRow) => {
  const sa = spanOf(a.task)!.from;
  const sb = spanOf(b.task)!.from;
  if (sa !== sb) return sa < sb ? -1 : 1;
  const ta = a.task.dueTime ? minutesOf(a.task.dueTime) : 9 * 60;
  const tb = b.task.dueTime ? minutesOf(b.task.dueTime) : 9 * 60;
  return ta - tb;
};

export function timelineRows(input: TimelineInput): TimelineResult {
  const { model } = input;
  const scope = scopeListIds(model, input.scope ?? null);
  const children = new Map<Id, TaskRow[]>();
  const tops: TaskRow[] = [];
  let undated = 0;
  for (const row of model.tasks) {
    const t = row.task;
    if (t.parentId === null && t.status !== "done" && !t.startDate && !t.dueDate && (scope === null || (model.rootLists.get(row.rootId) ?? []).some((id) => scope.has(id)))) undated++;
    if (t.status === "done" && !input.showDone) continue;
    if (!spanOf(t)) continue;
    if (t.parentId === null) tops.push(row);
    else {
      let list = children.get(t.parentId);
      if (!list) children.set(t.parentId, (list = []));
      list.push(row);
    }
  }
  tops.sort(byStart);
  for (const list of children.values()) list.sort(byStart);
  const withSubs = (row: TaskRow, depth: number, out: TimelineRow[]) => {
    out.push({ kind: "task", row, depth, span: spanOf(row.task)! });
    if (input.showSub) for (const child of children.get(row.task.id) ?? []) withSubs(child, depth + 1, out);
  };
  const homeList = (row: TaskRow) => row.listIds[0] ?? row.task.listId;
  const lockedList = (listId: Id) => model.lists.find((entry) => entry.list.id === listId && entry.lock !== "none" && !model.unlocked);
  const rows: TimelineRow[] = [];
  if (input.group === "none") {
    for (const row of tops) if (scope === null || scope.has(homeList(row))) withSubs(row, 0, rows);
    return { rows, undated };
  }
  const byList = new Map<Id, TaskRow[]>();
  for (const row of tops) {
    const list = homeList(row);
    let of = byList.get(list);
    if (!of) byList.set(list, (of = []));
    of.push(row);
  }
  const listRows = (listId: Id, out: TimelineRow[]) => {
    const entry = model.lists.find((l) => l.list.id === listId);
    if (!entry) return;
    if (lockedList(listId)) {
      out.push({ kind: "locked", id: `list:${listId}`, name: entry.list.title });
      return;
    }
    const tasks = byList.get(listId) ?? [];
    if (tasks.length === 0) return;
    const id = `list:${listId}`;
    const collapsed = input.collapsed.has(id);
    out.push({ kind: "group", id, name: entry.list.title, level: "list", count: tasks.length, collapsed });
    if (collapsed) {
      const spans = tasks.map((row) => spanOf(row.task)!);
      out.push({ kind: "span", id, name: entry.list.title, from: spans.reduce((m, s) => (s.from < m ? s.from : m), spans[0]!.from), to: spans.reduce((m, s) => (s.to > m ? s.to : m), spans[0]!.to) });
    } else for (const row of tasks) withSubs(row, 1, out);
  };
  if (input.group === "list") {
    for (const entry of model.lists) if (!entry.hidden && (scope === null || scope.has(entry.list.id))) listRows(entry.list.id, rows);
    return { rows, undated };
  }
  const firstProject = (listId: Id) => model.projectsOfList.get(listId)?.[0] ?? null;
  for (const project of model.projects) {
    if (project.hidden || (input.scope !== undefined && project.project.id !== input.scope)) continue;
    const id = `project:${project.project.id}`;
    if (project.locked && !model.unlocked) {
      rows.push({ kind: "locked", id, name: project.project.name });
      continue;
    }
    const inner: TimelineRow[] = [];
    for (const listId of project.listIds) if (firstProject(listId) === project.project.id) listRows(listId, inner);
    if (inner.length === 0) continue;
    const collapsed = input.collapsed.has(id);
    rows.push({ kind: "group", id, name: project.project.name, level: "project", count: null, collapsed });
    if (!collapsed) rows.push(...inner);
  }
  if (input.scope === undefined) {
    const inner: TimelineRow[] = [];
    for (const entry of model.lists) if (!entry.hidden && firstProject(entry.list.id) === null) listRows(entry.list.id, inner);
    if (inner.length > 0) rows.push({ kind: "group", id: "project:none", name: null, level: "project", count: null, collapsed: false }, ...inner);
  }
  return { rows, undated };
}

export interface Arrow {
  from: Id;
  to: Id;
  conflict: boolean;
}

/** An arrow from each drawn predecessor to each drawn successor; a conflict when the successor starts before the predecessor ends. */
export function arrowsOf(dependencies: readonly Dependency[], drawn: ReadonlyMap<Id, Task>): Arrow[] {
  const arrows: Arrow[] = [];
  for (const link of dependencies) {
    const before = drawn.get(link.predecessorId);
    const after = drawn.get(link.successorId);
    if (before && after) arrows.push({ from: before.id, to: after.id, conflict: startsBefore(before, after) });
  }
  return arrows;
}

/** A task row's height; group, locked and span rows are drawn as tall so that a row's place is its index. */
export const ROW_PX = 40;
/** How far an arrow runs straight out of a bar before it turns, and into a bar after its last turn. */
export const ARROW_GAP = 8;
const MARKER_HALF = 6;
const MIN_BAR_PX = 8;

/** Where an item starts and ends on the track: a bar from its first day's start to its last day's end (at least 8 px), a 12 px marker centred on its day's start. */
export function itemEdges(span: Span, x: (date: LocalDate) => number, pxPerDay: number): { start: number; end: number } {
  const at = x(span.from);
  if (span.marker) return { start: at - MARKER_HALF, end: at + MARKER_HALF };
  return { start: at, end: Math.max(at + MIN_BAR_PX, x(span.to) + pxPerDay) };
}

export interface ArrowPath extends Arrow {
  /** The path in track pixels, from the start of the track and the top of the first drawn row. */
  d: string;
}

/**
 * The arrows to draw for the drawn rows `start` to `end` (exclusive): those with an end in them or passing
 * across them. An arrow leaves its predecessor's end and enters its successor's start from the reading side;
 * when the successor starts too early for that, it turns along the line between the rows above the successor.
 *
 *     arrowPaths([{ from: "a", to: "b", conflict: false }], endOf, { start: 0, end: 10 }, x, 16)
 *     // [{ ..., d: "M64 20 H72 V60 H96" }] for a ending at 64 px on row 0 and b starting at 96 px on row 1
 */
export function arrowPaths(
  arrows: readonly Arrow[],
  endOf: (id: Id) => { row: number; span: Span } | undefined,
  window: { start: number; end: number },
  x: (date: LocalDate) => number,
  pxPerDay: number,
): ArrowPath[] {
  const out: ArrowPath[] = [];
  const y = (row: number) => (row - window.start) * ROW_PX + ROW_PX / 2;
  for (const arrow of arrows) {
    const from = endOf(arrow.from);
    const to = endOf(arrow.to);
    if (!from || !to || from.row === to.row) continue;
    if (Math.max(from.row, to.row) < window.start || Math.min(from.row, to.row) >= window.end) continue;
    const x1 = itemEdges(from.span, x, pxPerDay).end;
    const x2 = itemEdges(to.span, x, pxPerDay).start;
    const [y1, y2] = [y(from.row), y(to.row)];
    if (x2 - x1 >= 2 * ARROW_GAP) out.push({ ...arrow, d: `M${x1} ${y1} H${x1 + ARROW_GAP} V${y2} H${x2}` });
    else {
      const turn = y2 - (Math.sign(y2 - y1) * ROW_PX) / 2;
      out.push({ ...arrow, d: `M${x1} ${y1} H${x1 + ARROW_GAP} V${turn} H${x2 - ARROW_GAP} V${y2} H${x2}` });
    }
  }
  return out;
}
