// When a task's reminder fires and what it fires for: the signature that makes each reminder fire once, and
// the ledger entries that mark reminders already due as fired, so that written data raises no burst of old
// notifications.
import { instantAt, localZone, type Zone } from "./dates";
import type { Id, Instant, TaskStatus } from "./model";
import type { WriteOp } from "./writeOps";

export interface ReminderTask {
  id: Id;
  status: TaskStatus;
  dueDate: string | null;
  dueTime: string | null;
  reminderOffsetMin: number | null;
  deletedAt?: Instant | null;
}

/** The fire signature of a task, or null when it has no reminder. */
export function fireSignature(task: ReminderTask, allDayTime: string): string | null {
  if (task.dueDate === null) return null;
  if (task.dueTime === null) return `${task.id}|${task.dueDate}||allday|${allDayTime}`;
  if (task.reminderOffsetMin === null) return null;
  return `${task.id}|${task.dueDate}|${task.dueTime}|${task.reminderOffsetMin}`;
}

/**
 * The instant (ms) a task's reminder fires, or null when it has none. A caller planning many tasks may pass a
 * memoised `at` (same results as `instantAt`), since most tasks share their due day and time.
 */
export function fireTime(
  task: ReminderTask,
  allDayTime: string,
  zone: Zone = localZone,
  at: typeof instantAt = instantAt,
): number | null {
  if (task.dueDate === null) return null;
  if (task.dueTime === null) return at(task.dueDate, allDayTime, zone);
  if (task.reminderOffsetMin === null) return null;
  return at(task.dueDate, task.dueTime, zone) - task.reminderOffsetMin * 60_000;
}

/**
 * "reminder.upsert" operations that mark fired, at `now`, every reminder of `tasks` that fires before `before`.
 *
 *     ops.push(...firedReminderOps(tasks, { before: Date.parse(now), now, allDayTime: "09:00" }));
 */
export function firedReminderOps(
  tasks: Iterable<ReminderTask>,
  options: { before: number; now: Instant; allDayTime: string; zone?: Zone },
): WriteOp[] {
  const ops: WriteOp[] = [];
  for (const task of tasks) {
    if (task.status === "done" || (task.deletedAt ?? null) !== null) continue;
    const signature = fireSignature(task, options.allDayTime);
    const at = fireTime(task, options.allDayTime, options.zone);
    if (signature === null || at === null || at >= options.before) continue;
    ops.push({ kind: "reminder.upsert", entry: { taskId: task.id, fireSignature: signature, firedAt: options.now, snoozedUntil: null } });
  }
  return ops;
}
