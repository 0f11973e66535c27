// The board's columns and the priority matrix's quadrants: which top-level tasks of the scope go where, in what
// order, and what a move into a column or quadrant asks of the task.
import { LEVELS, levelAt, quadrantOf, type Level, type Quadrant, type Task } from "../../domain/model";
import type { TaskRow } from "../../domain/readModel";
import type { ViewMove } from "../../domain/viewMoves";
import type { BoardGroup } from "../../domain/route";

export const QUADRANTS: readonly Quadrant[] = ["do", "schedule", "delegate", "drop", "none"];

/** The stored grouping (`boardBy`) and the address's names for it. */
export const BOARD_BY: Readonly<Record<string, BoardGroup>> = { status: "status", priority: "priority", imp: "importance", urg: "urgency" };
export const BOARD_BY_OF: Readonly<Record<BoardGroup, string>> = { status: "status", priority: "priority", importance: "imp", urgency: "urg" };

/** A grouping named in the address wins; the stored one applies only when the address names none. */
export function boardGroupOf(routed: BoardGroup | undefined, stored: unknown): BoardGroup {
  if (routed) return routed;
  return typeof stored === "string" && Object.hasOwn(BOARD_BY, stored) ? BOARD_BY[stored]! : "status";
}

/** The column keys of a grouping, in order (levels 3 to 0 for importance and urgency). */
export function columnsOf(group: BoardGroup): string[] {
  if (group === "status") return ["todo", "wip", "done"];
  if (group === "priority") return ["do", "schedule", "delegate", "drop", "none"];
  return ["3", "2", "1", "0"];
}

const STATUS_COLUMN: Readonly<Record<Task["status"], string>> = { todo: "todo", in_progress: "wip", done: "done" };

export function columnOf(task: Task, group: BoardGroup): string {
  if (group === "status") return STATUS_COLUMN[task.status];
  if (group === "priority") return quadrantOf(task.importance, task.urgency);
  return String(LEVELS.indexOf(group === "importance" ? task.importance : task.urgency));
}

/** The move a drop into a column makes. */
export function columnMove(group: BoardGroup, column: string): ViewMove {
  if (group === "status") return { kind: "boardStatus", status: column === "wip" ? "in_progress" : (column as Task["status"]) };
  if (group === "priority") return { kind: "quadrant", quadrant: column as Quadrant };
  return { kind: "boardLevel", field: group === "importance" ? "importance" : "urgency", level: levelAt(Number(column)) };
}

/** The quick-add preset of a column: its status, its quadrant's levels or its level. */
export function columnPreset(group: BoardGroup, column: string): { status?: Task["status"]; importance?: Level; urgency?: Level } {
  const move = columnMove(group, column);
  if (move.kind === "boardStatus") return { status: move.status };
  if (move.kind === "boardLevel") return { [move.field]: move.level };
  if (move.kind === "quadrant" && move.quadrant !== "none") {
    const important = move.quadrant === "do" || move.quadrant === "schedule";
    const urgent = move.quadrant === "do" || move.quadrant === "delegate";
    return { importance: important ? "high" : "low", urgency: urgent ? "high" : "low" };
  }
  return {};
}

/** Open before done, then by due date (none last), then by title. */
export function compareCards(compareTitles: (a: string, b: string) => number) {
  return (a: TaskRow, b: TaskRow): number => {
    const da = a.task.status === "done" ? 1 : 0;
    const db = b.task.status === "done" ? 1 : 0;
    if (da !== db) return da - db;
    const x = a.task.dueDate;
    const y = b.task.dueDate;
    if (x !== y) {
      if (!x) return 1;
      if (!y) return -1;
      return x < y ? -1 : 1;
    }
    return compareTitles(a.task.title, b.task.title);
  };
}

/** The board's cards by column: top-level tasks; done ones in Done by status, elsewhere only with "Show done tasks". */
export function boardColumns(rows: readonly TaskRow[], group: BoardGroup, showDone: boolean, compareTitles: (a: string, b: string) => number): Map<string, TaskRow[]> {
  const columns = new Map<string, TaskRow[]>(columnsOf(group).map((key) => [key, []]));
  for (const row of rows) {
    if (row.task.parentId !== null) continue;
    if (row.task.status === "done" && group !== "status" && !showDone) continue;
    columns.get(columnOf(row.task, group))?.push(row);
  }
  const compare = compareCards(compareTitles);
  for (const cards of columns.values()) cards.sort(compare);
  return columns;
}

/** The matrix: open top-level tasks by quadrant (the tray for none), done ones only with "Show done tasks" and a quadrant. */
export function matrixQuadrants(rows: readonly TaskRow[], showDone: boolean, compareTitles: (a: string, b: string) => number): { quadrants: Map<Quadrant, TaskRow[]>; anyPrioritized: boolean } {
  const quadrants = new Map<Quadrant, TaskRow[]>(QUADRANTS.map((q) => [q, []]));
  let anyPrioritized = false;
  for (const row of rows) {
    if (row.task.parentId !== null) continue;
    const quadrant = quadrantOf(row.task.importance, row.task.urgency);
    if (quadrant !== "none") anyPrioritized = true;
    if (row.task.status === "done" && (!showDone || quadrant === "none")) continue;
    quadrants.get(quadrant)!.push(row);
  }
  const compare = compareCards(compareTitles);
  for (const list of quadrants.values()) list.sort(compare);
  return { quadrants, anyPrioritized };
}

/** What a quadrant move changed, as a message key and its parameters (levels as message keys to translate). */
export function quadrantChange(before: Pick<Task, "importance" | "urgency">, after: Pick<Task, "importance" | "urgency">): { key: string; params: Record<string, Level> } {
  const imp = before.importance !== after.importance;
  const urg = before.urgency !== after.urgency;
  if (imp && urg) return { key: "mx.changeBoth", params: { imp: after.importance, urg: after.urgency } };
  if (imp) return { key: "mx.changeImp", params: { from: before.importance, to: after.importance, urg: after.urgency } };
  return { key: "mx.changeUrg", params: { from: before.urgency, to: after.urgency, imp: after.importance } };
}
