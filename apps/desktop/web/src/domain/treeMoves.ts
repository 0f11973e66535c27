// Moving tasks inside the task tree of a list: drag and drop, indent, outdent, up and down. Applying a plan
// keeps memberships, home lists and list order consistent with the new tree, and corrects the auto-completing
// parents whose sub-tasks changed.
//
// Applying a plan, step by step:
//  1. promote (a sub-task becomes top-level) takes the lists of its old root; demote gives up its lists;
//  2. the moved subtree's home list follows its new root;
//  3. writes: positions, memberships, home lists, then the order of the context list and of the root's
//     other lists (a promoted task lands right after its old root there);
//  4. the inverse restores the same in reverse;
//  5. the "moved" event, then the auto-complete repair of the old and new ancestors.
import { appendEvent } from "./activity";
import type { CommandResult } from "./commandResult";
import { completionPayload, stopTimerOn, StateIndex, type DataState } from "./commandState";
import { localZone } from "./dates";
import type { IdGenerator } from "./ids";
import type { Id, Instant, Task } from "./model";
import { listContext, menuPlan, movePlan, type DropZone, type ListContext, type MovePlan } from "./movePlan";
import { ancestors, buildTaskTree, childrenOf, derivedStatus, descendants, rootOf } from "./tree";
import type { WriteOp, WriteOpOf } from "./writeOps";

function empty(): CommandResult {
  return { writes: [], events: [] };
}

/** `sequence` without `id`, with `id` placed right after `after` (at the end when `after` is absent). */
function placeAfter(sequence: readonly Id[], id: Id, after: Id): Id[] {
  const rest = sequence.filter((x) => x !== id);
  const at = rest.indexOf(after);
  rest.splice(at < 0 ? rest.length : at + 1, 0, id);
  return rest;
}

/**
 * The writes, inverse and events of a plan applied to a task of a list context.
 *
 * @example
 *   const result = applyMovePlan(index, context, taskId, plan, now, ids, { labelKey: "task.indent" });
 */
export function applyMovePlan(
  index: StateIndex,
  context: ListContext | null,
  taskId: Id,
  plan: MovePlan,
  now: Instant,
  ids: IdGenerator,
  label: { labelKey: string | null; labelParams?: Record<string, unknown> },
  givenLists?: readonly Id[],
): CommandResult {
  const task = index.liveTask(taskId)!;
  const oldParent = task.parentId;
  const newParent = plan.draggedParentId;
  const promote = oldParent !== null && newParent === null;
  const demote = oldParent === null && newParent !== null;
  const oldRoot = rootOf(index.tree, taskId)!;
  const oldLists = index.listsOfTask(taskId);

  // 1. lists
  const newLists = promote ? index.inListOrder(new Set(givenLists ?? index.rootListsOf(oldRoot.id))) : oldLists;

  // 2. home list of the moved subtree
  let home: Id;
  if (newParent !== null) {
    const newRoot = rootOf(index.tree, newParent);
    home = (newRoot ?? index.liveTask(newParent)!).listId;
  } else if (promote) home = newLists.includes(task.listId) ? task.listId : (newLists[0] ?? task.listId);
  else home = task.listId;
  const rehomed = [task, ...descendants(index.tree, taskId)].filter((t) => t.listId !== home);

  // 3. writes
  const writes: WriteOp[] = [];
  const moveUpdates = plan.updates.filter((u) => u.parentId !== null || (promote && u.id === taskId));
  if (moveUpdates.length > 0) writes.push({ kind: "task.move", updates: moveUpdates });
  if (demote) for (const listId of oldLists) writes.push({ kind: "membership.remove", taskId, listId });
  if (promote) writes.push({ kind: "task.setLists", taskId, listIds: newLists });
  for (const t of rehomed) writes.push({ kind: "task.setHome", id: t.id, listId: home });
  const topUpdates = plan.updates.filter((u) => u.parentId === null).sort((a, b) => a.order - b.order);
  const contextReordered = context !== null && topUpdates.length > 0;
  if (contextReordered) writes.push({ kind: "task.reorderInList", listId: context!.listId, ids: topUpdates.map((u) => u.id) });
  const afterRootLists = promote ? newLists.filter((listId) => listId !== context?.listId && index.membershipSequence(listId).includes(oldRoot.id)) : [];
  for (const listId of afterRootLists) writes.push({ kind: "task.reorderInList", listId, ids: placeAfter(index.membershipSequence(listId), taskId, oldRoot.id) });

  // 4. inverse
  const inverse: WriteOp[] = [];
  if (promote) for (const listId of newLists) inverse.push({ kind: "membership.remove", taskId, listId });
  for (const t of rehomed) inverse.push({ kind: "task.setHome", id: t.id, listId: t.listId });
  inverse.push({
    kind: "task.move",
    updates: plan.updates.map((u) => {
      const before = index.liveTask(u.id)!;
      return { id: u.id, parentId: before.parentId, order: before.order };
    }),
  });
  const restored = new Set<Id>();
  if (demote) {
    inverse.push({ kind: "task.setLists", taskId, listIds: oldLists });
    for (const listId of oldLists) {
      inverse.push({ kind: "task.reorderInList", listId, ids: index.membershipSequence(listId) });
      restored.add(listId);
    }
  }
  if (contextReordered && !restored.has(context!.listId)) {
    inverse.push({ kind: "task.reorderInList", listId: context!.listId, ids: index.membershipSequence(context!.listId) });
  }

  // 5. events and the auto-complete repair
  const events: WriteOpOf<"event.append">[] = [];
  if (oldParent !== newParent) {
    events.push(appendEvent(ids, { at: now, entityType: "task", entityId: taskId, taskId, kind: "moved", payload: { taskTitle: task.title, from: oldParent, to: newParent } }));
  }
  const moved = new Map(plan.updates.map((u) => [u.id, u]));
  const tree = buildTaskTree(index.state.tasks.map((t) => (moved.has(t.id) ? { ...t, parentId: moved.get(t.id)!.parentId, order: moved.get(t.id)!.order } : t)));
  const written = new Set<Id>([...moveUpdates.map((u) => u.id), ...rehomed.map((t) => t.id)]);
  const candidates: Task[] = [...ancestors(tree, taskId)];
  if (oldParent !== null) {
    const old = tree.byId.get(oldParent);
    if (old) candidates.push(old, ...ancestors(tree, oldParent));
  }
  const zone = index.state.zone ?? localZone;
  const doneEvents: Id[] = [];
  const completed = new Set<Id>();
  const seen = new Set<Id>();
  for (const candidate of candidates) {
    if (seen.has(candidate.id)) continue;
    seen.add(candidate.id);
    if (!candidate.autoComplete || childrenOf(tree, candidate.id).length === 0) continue;
    const derived = derivedStatus(tree, candidate.id);
    if (derived === null || derived === candidate.status) continue;
    writes.push({
      kind: "task.update",
      id: candidate.id,
      patch: { status: derived, completedAt: derived === "done" ? now : null },
      ...(written.has(candidate.id) ? {} : { guard: candidate.updatedAt }),
    });
    inverse.push({ kind: "task.update", id: candidate.id, patch: { status: candidate.status, completedAt: candidate.completedAt } });
    if (derived === "done") {
      completed.add(candidate.id);
      const event = appendEvent(ids, { at: now, entityType: "task", entityId: candidate.id, taskId: candidate.id, kind: "done", payload: completionPayload(index, candidate, now, zone, tree) });
      events.push(event);
      doneEvents.push(event.row.id);
    } else {
      events.push(appendEvent(ids, { at: now, entityType: "task", entityId: candidate.id, taskId: candidate.id, kind: "statusChanged", payload: { taskTitle: candidate.title, status: derived, from: candidate.status, auto: true } }));
    }
  }
  const stop = stopTimerOn(index.state, completed, now, ids);
  if (stop) {
    writes.push(...stop.writes);
    events.push(...stop.events);
  }
  if (doneEvents.length > 0) inverse.push({ kind: "event.retract", ids: doneEvents });
  return {
    writes,
    events,
    undo: { labelKey: label.labelKey, ...(label.labelParams ? { labelParams: label.labelParams } : {}), inverse, fieldExpectations: [] },
    consequences: { taskId, parentId: newParent, ...(stop ? { timer: stop.consequence } : {}) },
  };
}

export interface DropInput {
  taskId: Id;
  listId: Id;
  targetId: Id | null;
  zone: DropZone;
}

/** Drag and drop inside a list; a target inside the dragged subtree is refused with "move.cycle". */
export function dropTask(state: DataState, input: DropInput, now: Instant, ids: IdGenerator): CommandResult {
  const index = new StateIndex(state);
  const context = listContext(index, input.listId, input.taskId);
  const plan = movePlan(context, input.taskId, input.targetId, input.zone);
  if (!plan) return empty();
  return applyMovePlan(index, context, input.taskId, plan, now, ids, { labelKey: "dnd.handle", labelParams: { title: index.liveTask(input.taskId)!.title } });
}

const MENU_LABELS = { up: "task.moveUp", down: "task.moveDown", indent: "task.indent", outdent: "task.outdent" } as const;

/** Move up, move down, indent and outdent in a list. */
export function menuMove(state: DataState, input: { taskId: Id; listId: Id; move: keyof typeof MENU_LABELS }, now: Instant, ids: IdGenerator): CommandResult {
  const index = new StateIndex(state);
  const context = listContext(index, input.listId, input.taskId);
  const plan = menuPlan(context, input.taskId, input.move);
  if (!plan) return empty();
  return applyMovePlan(index, context, input.taskId, plan, now, ids, { labelKey: MENU_LABELS[input.move] });
}
