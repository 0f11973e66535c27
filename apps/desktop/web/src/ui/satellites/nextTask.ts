// The "Next task" sticky's choice: one open task the user can act on now, with the reason it comes first.
//
//  1. candidates: visible, writable, not done, not deleted, started (no start date or not after today), not on
//     today's skip list, not under a reminder snoozed until a later time;
//  2. order: overdue, then due today, then the rest; overdue by the oldest due date; then the priority quadrant
//     (do, schedule, delegate, drop, none), higher importance, higher urgency, the earlier due date (none last),
//     the task's order, its id.
import { canWrite, type ReadModel } from "../../domain/readModel";
import { dayDiff, localDateOf, type Zone } from "../../domain/dates";
import { levelIndex, quadrantOf, quadrantRank, type Quadrant, type Task } from "../../domain/model";

export interface SkipRecord {
  readonly day: string;
  readonly ids: readonly string[];
}

export interface NextTaskInput {
  /** The current instant (ISO). */
  readonly now: string;
  readonly zone: Zone;
  /** The stored skip list; a record of another day counts as empty. */
  readonly skipped: SkipRecord | null;
  /** Task id → the ISO instant its reminder is snoozed until. */
  readonly snoozedUntil: Readonly<Record<string, string>>;
}

export type NextReason = "overdue" | "today" | Quadrant;

export interface NextTask {
  readonly taskId: string;
  readonly reason: NextReason;
  /** Whole days overdue (overdue only). */
  readonly days?: number;
}

/** Today's skipped ids: empty when the record is of another day. */
export function skippedToday(skipped: SkipRecord | null, today: string): ReadonlySet<string> {
  return new Set(skipped && skipped.day === today ? skipped.ids : []);
}

const band = (task: Task, today: string) => (task.dueDate === null ? 2 : task.dueDate < today ? 0 : task.dueDate === today ? 1 : 2);

function compare(a: Task, b: Task, today: string): number {
  const bandA = band(a, today);
  const bandB = band(b, today);
  if (bandA !== bandB) return bandA - bandB;
  if (bandA === 0 && a.dueDate !== b.dueDate) return a.dueDate! < b.dueDate! ? -1 : 1;
  const quadrant = quadrantRank(quadrantOf(b.importance, b.urgency)) - quadrantRank(quadrantOf(a.importance, a.urgency));
  if (quadrant !== 0) return quadrant;
  const importance = levelIndex(b.importance) - levelIndex(a.importance);
  if (importance !== 0) return importance;
  const urgency = levelIndex(b.urgency) - levelIndex(a.urgency);
  if (urgency !== 0) return urgency;
  if (a.dueDate !== b.dueDate) {
    if (a.dueDate === null) return 1;
    if (b.dueDate === null) return -1;
    return a.dueDate < b.dueDate ? -1 : 1;
  }
  if (a.order !== b.order) return a.order - b.order;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/**
 * The task the sticky shows, or null when none qualifies.
 *
 *     pickNextTask(model, { now: "2026-03-02T09:00:00Z", zone: localZone, skipped: null, snoozedUntil: {} });
 *     // { taskId: "task_7", reason: "overdue", days: 3 }
 */
export function pickNextTask(model: ReadModel, input: NextTaskInput): NextTask | null {
  const nowMs = Date.parse(input.now);
  const today = localDateOf(nowMs, input.zone);
  const skipped = skippedToday(input.skipped, today);
  let best: Task | null = null;
  for (const row of model.tasks) {
    const task = row.task;
    if (row.visibility !== "visible" || !canWrite(row.access)) continue;
    if (task.status === "done" || task.deletedAt !== null) continue;
    if (task.startDate !== null && task.startDate > today) continue;
    if (skipped.has(task.id)) continue;
    const snoozed = Object.hasOwn(input.snoozedUntil, task.id) ? Date.parse(input.snoozedUntil[task.id]!) : NaN;
    if (snoozed > nowMs) continue;
    if (best === null || compare(task, best, today) < 0) best = task;
  }
  if (best === null) return null;
  const which = band(best, today);
  if (which === 0) return { taskId: best.id, reason: "overdue", days: dayDiff(best.dueDate!, today) };
  if (which === 1) return { taskId: best.id, reason: "today" };
  return { taskId: best.id, reason: quadrantOf(best.importance, best.urgency) };
}
