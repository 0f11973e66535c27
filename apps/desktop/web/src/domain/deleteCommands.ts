// Deleting and restoring tasks. A deletion tombstones whole subtrees (their dependencies go with them), drops
// their reminders and stops the timer first when it runs inside them; the undo brings the subtrees back with
// the same stamp, so exactly this deletion is reverted.
import { appendEvent } from "./activity";
import type { CommandResult } from "./commandResult";
import { stopTimerOn, StateIndex, type DataState, type TimerStop } from "./commandState";
import { CommandRefusedError } from "./errors";
import type { IdGenerator } from "./ids";
import type { Id, Instant, Task } from "./model";
import { ancestors, descendants } from "./tree";
import type { WriteOp, WriteOpOf } from "./writeOps";

export interface RootsDeletion {
  writes: WriteOp[];
  events: WriteOpOf<"event.append">[];
  deletedIds: Id[];
  timer: TimerStop["consequence"] | null;
}

/**
 * The writes that delete some roots (no two of them nested): the timer stop when it runs inside them, then
 * per root its subtree's tombstone, the reminders of every task in it and a "taskDeleted" event.
 */
export function deleteRoots(index: StateIndex, roots: readonly Task[], now: Instant, ids: IdGenerator): RootsDeletion {
  const writes: WriteOp[] = [];
  const events: WriteOpOf<"event.append">[] = [];
  const deletedIds: Id[] = [];
  const subtrees = roots.map((root) => [root, ...descendants(index.tree, root.id)]);
  for (const subtree of subtrees) for (const task of subtree) deletedIds.push(task.id);
  const stop = stopTimerOn(index.state, new Set(deletedIds), now, ids);
  if (stop) {
    writes.push(...stop.writes);
    events.push(...stop.events);
  }
  subtrees.forEach((subtree, i) => {
    const root = roots[i]!;
    writes.push({ kind: "task.tombstoneSubtree", rootId: root.id });
    for (const task of subtree) writes.push({ kind: "reminder.remove", taskId: task.id });
    const lists = index.rootListsOf(root.id).map((id) => index.lists.get(id)?.title ?? id);
    events.push(appendEvent(ids, { at: now, entityType: "task", entityId: root.id, taskId: root.id, kind: "taskDeleted", payload: { taskTitle: root.title, title: root.title, lists } }));
  });
  return { writes, events, deletedIds, timer: stop?.consequence ?? null };
}

/**
 * Deletes tasks with their sub-tasks; a task inside another deleted one is covered by it.
 *
 * @example
 *   runner.run("bulk.delete", { taskIds: selected });
 */
export function deleteTasks(state: DataState, input: { taskIds: Id[] }, now: Instant, ids: IdGenerator): CommandResult {
  const index = new StateIndex(state);
  const unique = [...new Set(input.taskIds)];
  const tasks = unique.map((id) => {
    const task = index.liveTask(id);
    if (!task) throw new CommandRefusedError("task.notFound");
    return task;
  });
  const set = new Set(unique);
  const roots = tasks.filter((task) => !ancestors(index.tree, task.id).some((a) => set.has(a.id)));
  if (roots.length === 0) return { writes: [], events: [] };
  const deletion = deleteRoots(index, roots, now, ids);
  const taskDeleted = deletion.events.filter((e) => e.row.kind === "taskDeleted");
  const first = roots[0]!;
  const below = descendants(index.tree, first.id).length;
  let labelKey: string;
  let labelParams: Record<string, unknown>;
  if (roots.length > 1) [labelKey, labelParams] = ["toast.bulkDeleted", { n: roots.length }];
  else if (deletion.timer) [labelKey, labelParams] = ["toast.taskDeletedTimerStopped", { title: first.title, duration: Math.round(deletion.timer.durationSeconds / 60) }];
  else if (below > 0) [labelKey, labelParams] = ["toast.deletedWithSub", { title: first.title, n: below }];
  else [labelKey, labelParams] = ["toast.deleted", { title: first.title }];
  return {
    writes: deletion.writes,
    events: deletion.events,
    commitStamp: now,
    undo: {
      labelKey,
      labelParams,
      inverse: [
        ...roots.map((root): WriteOp => ({ kind: "task.untombstoneSubtree", rootId: root.id, stamp: now })),
        { kind: "event.retract", ids: taskDeleted.map((e) => e.row.id) },
      ],
      fieldExpectations: [],
    },
    consequences: { stamp: now, taskIds: deletion.deletedIds, rootIds: roots.map((r) => r.id), timer: deletion.timer },
  };
}

/** Brings back a deleted task: the highest deleted task of its chain, with the stamp of its deletion. */
export function restoreTask(state: DataState, input: { taskId: Id }): CommandResult {
  const byId = new Map(state.tasks.map((t) => [t.id, t]));
  let task = byId.get(input.taskId);
  const seen = new Set<Id>();
  while (task && task.parentId !== null && !seen.has(task.id)) {
    seen.add(task.id);
    const parent = byId.get(task.parentId);
    if (!parent || parent.deletedAt === null) break;
    task = parent;
  }
  if (!task || task.deletedAt === null) throw new CommandRefusedError("task.notFound");
  return { writes: [{ kind: "task.untombstoneSubtree", rootId: task.id, stamp: task.deletedAt }], events: [] };
}
