// Which lists a top-level task belongs to, and moving tasks between lists. A sub-task moved to a list is
// promoted to the top level there.
import { appendEvent } from "./activity";
import type { CommandResult } from "./commandResult";
import { StateIndex, type DataState } from "./commandState";
import { CommandRefusedError } from "./errors";
import type { IdGenerator } from "./ids";
import type { Id, Instant, List, Membership, Task } from "./model";
import type { MovePlan } from "./movePlan";
import { applyMovePlan } from "./treeMoves";
import { childrenOf, rootOf } from "./tree";
import type { WriteOp, WriteOpOf } from "./writeOps";

function empty(): CommandResult {
  return { writes: [], events: [] };
}

interface Parts {
  writes: WriteOp[];
  events: WriteOpOf<"event.append">[];
  inverse: WriteOp[];
}

/** The writes that give a top-level task exactly these lists (null when nothing changes). */
function setListsParts(index: StateIndex, task: Task, wanted: readonly Id[], now: Instant, ids: IdGenerator): Parts | null {
  const listIds = [...new Set(wanted)];
  if (listIds.length === 0) throw new CommandRefusedError("lists.empty");
  for (const id of listIds) if (!index.isLiveList(id)) throw new CommandRefusedError("list.notFound");
  const current = index.listsOfTask(task.id);
  const added = index.inListOrder(listIds.filter((id) => !current.includes(id)));
  const removed = index.inListOrder(current.filter((id) => !listIds.includes(id)));
  if (added.length === 0 && removed.length === 0) return null;
  const ordered = index.inListOrder(listIds);
  const home = ordered.includes(task.listId) ? task.listId : ordered[0]!;
  const writes: WriteOp[] = [{ kind: "task.setLists", taskId: task.id, listIds: ordered }];
  if (home !== task.listId) writes.push({ kind: "task.setHome", id: task.id, listId: home });
  const inverse: WriteOp[] = [{ kind: "task.setLists", taskId: task.id, listIds: current.length > 0 ? current : [task.listId] }];
  for (const listId of removed) inverse.push({ kind: "task.reorderInList", listId, ids: index.membershipSequence(listId) });
  if (home !== task.listId) inverse.push({ kind: "task.setHome", id: task.id, listId: task.listId });
  const events = [appendEvent(ids, { at: now, entityType: "task", entityId: task.id, taskId: task.id, kind: "listMembershipChanged", payload: { taskTitle: task.title, added, removed } })];
  return { writes, events, inverse };
}

/**
 * Sets the lists of a top-level task; a sub-task is refused with "membership.subtask".
 *
 * @example
 *   runner.run("task.setLists", { taskId, listIds: ["list_a", "list_b"] });
 */
export function setTaskLists(state: DataState, input: { taskId: Id; listIds: Id[] }, now: Instant, ids: IdGenerator): CommandResult {
  const index = new StateIndex(state);
  const task = index.liveTask(input.taskId);
  if (!task) throw new CommandRefusedError("task.notFound");
  if (task.parentId !== null) throw new CommandRefusedError("membership.subtask");
  const parts = setListsParts(index, task, input.listIds, now, ids);
  if (!parts) return empty();
  return { writes: parts.writes, events: parts.events, undo: { labelKey: "task.addToLists", labelParams: { title: task.title }, inverse: parts.inverse, fieldExpectations: [] } };
}

/** The state after some writes of this command, for the next task of a multi-task move. */
function advance(state: DataState, task: Task, parentId: Id | null, order: number, lists: readonly Id[], home: Id): DataState {
  const memberships: Membership[] = state.memberships.filter((m) => m.taskId !== task.id);
  for (const listId of lists) {
    const inList = memberships.filter((m) => m.listId === listId);
    const existing = state.memberships.find((m) => m.taskId === task.id && m.listId === listId);
    memberships.push(existing ?? { taskId: task.id, listId, order: inList.reduce((max, m) => Math.max(max, m.order + 1), 0) });
  }
  const tasks = state.tasks.map((t) => (t.id === task.id ? { ...t, parentId, order, listId: home } : t));
  return { ...state, tasks, memberships };
}

export interface MoveToListInput {
  taskIds: Id[];
  fromListId?: Id | null;
  toListId: Id;
  /** The workspace's move: a top-level task gets just the target, or gains it with keepCurrent. */
  mode?: "move" | "keepCurrent" | "replace";
}

/**
 * Moves tasks to a list. A sub-task is promoted, with just the target as its list, placed right after its old
 * root when that root is in the target; a top-level task trades its source list for the target.
 */
export function moveTasksToList(state: DataState, input: MoveToListInput, now: Instant, ids: IdGenerator): CommandResult {
  const first = new StateIndex(state);
  const target: List | undefined = first.lists.get(input.toListId);
  if (!target || !first.isLiveList(target.id)) throw new CommandRefusedError("list.notFound");
  if (input.fromListId && !first.isLiveList(input.fromListId)) throw new CommandRefusedError("list.notFound");
  const writes: WriteOp[] = [];
  const events: WriteOpOf<"event.append">[] = [];
  const inverses: WriteOp[][] = [];
  let current = state;
  let movedTitle: string | null = null;
  let count = 0;
  for (const taskId of [...new Set(input.taskIds)]) {
    const index = new StateIndex(current);
    const task = index.liveTask(taskId);
    if (!task) throw new CommandRefusedError("task.notFound");
    if (task.parentId !== null) {
      // A sub-task: promoted, renumbering its old siblings, with the target as its only list.
      const oldRoot = rootOf(index.tree, taskId)!;
      const siblings = childrenOf(index.tree, task.parentId).filter((s) => s.id !== taskId);
      const plan: MovePlan = {
        draggedParentId: null,
        updates: [{ id: taskId, parentId: null, order: 0 }, ...siblings.map((s, order) => ({ id: s.id, parentId: task.parentId, order }))],
      };
      const result = applyMovePlan(index, null, taskId, plan, now, ids, { labelKey: null }, [target.id]);
      const rootInTarget = index.membershipSequence(target.id).includes(oldRoot.id);
      if (!rootInTarget) {
        // applyMovePlan places it after its old root only in lists holding that root; here it goes last.
        result.writes.push({ kind: "task.reorderInList", listId: target.id, ids: [...index.membershipSequence(target.id), taskId] });
      }
      result.events.push(appendEvent(ids, { at: now, entityType: "task", entityId: taskId, taskId, kind: "listMembershipChanged", payload: { taskTitle: task.title, added: [target.id], removed: [] } }));
      writes.push(...result.writes);
      events.push(...result.events);
      inverses.push(result.undo!.inverse);
      current = advance(current, task, null, 0, [target.id], target.id);
    } else {
      const lists = index.listsOfTask(taskId);
      let wanted: Id[];
      if (input.mode === "replace") wanted = [target.id];
      else if (input.mode === "keepCurrent") wanted = [...lists, target.id];
      else {
        const source = input.fromListId ?? task.listId;
        if (lists.includes(target.id)) wanted = source === target.id ? lists : lists.filter((id) => id !== source);
        else if (lists.includes(source)) wanted = lists.map((id) => (id === source ? target.id : id));
        else wanted = [...lists, target.id];
      }
      const parts = setListsParts(index, task, wanted, now, ids);
      if (!parts) continue;
      writes.push(...parts.writes);
      events.push(...parts.events);
      inverses.push(parts.inverse);
      const ordered = index.inListOrder(new Set(wanted));
      current = advance(current, task, null, task.order, ordered, ordered.includes(task.listId) ? task.listId : ordered[0]!);
    }
    movedTitle = task.title;
    count++;
  }
  if (count === 0) return empty();
  const [labelKey, labelParams] = count === 1 ? ["toast.moved", { title: movedTitle, list: target.title }] : ["toast.movedN", { n: count, list: target.title }];
  return { writes, events, undo: { labelKey, labelParams, inverse: inverses.reverse().flat(), fieldExpectations: [] } };
}
