// Where a dragged or indented task lands: the list as the user sees it (its top-level tasks numbered by their
// place in the list, every sub-task with its real parent and order) and the plan of a move inside it, which
// renumbers the sibling groups it touches. A plan never puts a task under itself or its own sub-tasks.
import { StateIndex } from "./commandState";
import { CommandRefusedError } from "./errors";
import type { Id } from "./model";
import { descendants } from "./tree";

export interface ContextTask {
  id: Id;
  parentId: Id | null;
  order: number;
}

export interface ListContext {
  listId: Id;
  tasks: ReadonlyMap<Id, ContextTask>;
  /** The top-level tasks of the list, in list order. */
  topLevel: readonly Id[];
}

export type DropZone = "before" | "after" | "into" | "root";

export interface PlanUpdate {
  id: Id;
  parentId: Id | null;
  order: number;
}

export interface MovePlan {
  draggedParentId: Id | null;
  updates: PlanUpdate[];
}

/** The list as the user sees it; the list must be live and the moved task in it. */
export function listContext(index: StateIndex, listId: Id, taskId: Id): ListContext {
  if (!index.isLiveList(listId)) throw new CommandRefusedError("list.notFound");
  const topLevel = index.membershipSequence(listId).filter((id) => index.liveTask(id));
  const tasks = new Map<Id, ContextTask>();
  topLevel.forEach((id, order) => {
    tasks.set(id, { id, parentId: null, order });
    for (const below of descendants(index.tree, id)) tasks.set(below.id, { id: below.id, parentId: below.parentId, order: below.order });
  });
  if (!tasks.has(taskId) || !index.liveTask(taskId)) throw new CommandRefusedError("task.notFound");
  return { listId, tasks, topLevel };
}

function siblingsOf(context: ListContext, parentId: Id | null): ContextTask[] {
  return [...context.tasks.values()]
    .filter((t) => t.parentId === parentId)
    .sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** Whether `candidate` is `taskId` or lies below it. */
function isSelfOrBelow(context: ListContext, taskId: Id, candidate: Id | null): boolean {
  const seen = new Set<Id>();
  while (candidate !== null && !seen.has(candidate)) {
    if (candidate === taskId) return true;
    seen.add(candidate);
    candidate = context.tasks.get(candidate)?.parentId ?? null;
  }
  return false;
}

/**
 * The plan of moving a task relative to a target, or null when nothing would change. A target inside the
 * moved subtree is refused with "move.cycle".
 *
 * @example
 *   const plan = movePlan(context, "task_a", "task_b", "into");
 */
export function movePlan(context: ListContext, taskId: Id, targetId: Id | null, zone: DropZone): MovePlan | null {
  const task = context.tasks.get(taskId);
  if (!task) throw new CommandRefusedError("task.notFound");
  // 1-2. the new parent and the place among its children
  let parentId: Id | null;
  let place: (siblings: ContextTask[]) => number;
  if (zone === "root") {
    parentId = null;
    place = (siblings) => siblings.length;
  } else {
    if (targetId === null || targetId === taskId) return null;
    const target = context.tasks.get(targetId);
    if (!target) throw new CommandRefusedError("task.notFound");
    if (zone === "into") {
      if (isSelfOrBelow(context, taskId, targetId)) throw new CommandRefusedError("move.cycle");
      parentId = targetId;
      place = (siblings) => siblings.length;
    } else {
      parentId = target.parentId;
      if (isSelfOrBelow(context, taskId, parentId)) throw new CommandRefusedError("move.cycle");
      place = (siblings) => siblings.findIndex((s) => s.id === targetId) + (zone === "after" ? 1 : 0);
    }
  }
  // 3. renumber the new group, and the old one when the parent changes
  const group = siblingsOf(context, parentId).filter((s) => s.id !== taskId);
  group.splice(place(group), 0, task);
  const updates: PlanUpdate[] = group.map((s, order) => ({ id: s.id, parentId, order }));
  if (task.parentId !== parentId) {
    siblingsOf(context, task.parentId)
      .filter((s) => s.id !== taskId)
      .forEach((s, order) => updates.push({ id: s.id, parentId: task.parentId, order }));
  }
  // 4. nothing changes
  const changes = updates.some((u) => {
    const before = context.tasks.get(u.id)!;
    return before.parentId !== u.parentId || before.order !== u.order;
  });
  return changes ? { draggedParentId: parentId, updates } : null;
}

/** The plans of the menu moves: up, down, indent and outdent. */
export function menuPlan(context: ListContext, taskId: Id, move: "up" | "down" | "indent" | "outdent"): MovePlan | null {
  const task = context.tasks.get(taskId);
  if (!task) throw new CommandRefusedError("task.notFound");
  const siblings = siblingsOf(context, task.parentId);
  const at = siblings.findIndex((s) => s.id === taskId);
  switch (move) {
    case "up":
      return at > 0 ? movePlan(context, taskId, siblings[at - 1]!.id, "before") : null;
    case "down":
      return at < siblings.length - 1 ? movePlan(context, taskId, siblings[at + 1]!.id, "after") : null;
    case "indent":
      if (at <= 0) throw new CommandRefusedError("move.noTaskAbove");
      return movePlan(context, taskId, siblings[at - 1]!.id, "into");
    case "outdent":
      if (task.parentId === null) throw new CommandRefusedError("move.topLevel");
      return movePlan(context, taskId, task.parentId, "after");
  }
}
