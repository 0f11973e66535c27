// The task tree over live tasks: parents, children, roots, leaves, progress, derived status and
// effort. Walks stop at a missing parent, at a loop, and after a fixed depth.
import { LayeredMap } from "./layeredMap";
import { compareSiblings, isLive, type Id, type Task, type TaskStatus } from "./model";

/** Parent chains are followed at most this many levels. */
export const MAX_TREE_DEPTH = 256;

type TreeTask = Pick<Task, "id" | "parentId" | "status" | "effort" | "autoComplete" | "order" | "createdAt" | "deletedAt">;

export interface TaskTree<T extends TreeTask = Task> {
  readonly byId: ReadonlyMap<Id, T>;
  /** Live children of each task, in sibling order. */
  readonly children: ReadonlyMap<Id, readonly T[]>;
}

const NO_CHILDREN: readonly never[] = [];

export function buildTaskTree<T extends TreeTask>(tasks: Iterable<T>): TaskTree<T> {
  const byId = new Map<Id, T>();
  const children = new Map<Id, T[]>();
  for (const task of tasks) {
    if (!isLive(task)) continue;
    byId.set(task.id, task);
  }
  for (const task of byId.values()) {
    if (task.parentId === null || task.parentId === task.id) continue;
    let siblings = children.get(task.parentId);
    if (!siblings) children.set(task.parentId, (siblings = []));
    siblings.push(task);
  }
  for (const siblings of children.values()) siblings.sort(compareSiblings);
  return { byId, children };
}

/**
 * The tree with some tasks replaced by newer rows of themselves, when none of them moved: each keeps its
 * parent and its sibling order (order, createdAt), and a live task may die only with every live task below it
 * (a deleted subtree leaves the tree). Costs what it replaces; null when a task moved, came back, left a live
 * task below it or is not the one the tree holds, and the tree must be built afresh.
 *
 * @example
 *   const next = replaceInTree(tree, [{ ...task, status: "done" }]) ?? buildTaskTree(tasks);
 */
export function replaceInTree<T extends TreeTask>(tree: TaskTree<T>, replacements: Iterable<T>): TaskTree<T> | null {
  return changeTree(tree, replacements, []);
}

/**
 * The tree without some of its tasks, when each leaves with every task below it: what a fresh build of the
 * other tasks gives. Null when a task is not in the tree or leaves a task below it.
 *
 * @example
 *   const next = removeFromTree(tree, ["task_1", "task_2"]) ?? buildTaskTree(rest);
 */
export function removeFromTree<T extends TreeTask>(tree: TaskTree<T>, ids: Iterable<Id>): TaskTree<T> | null {
  return changeTree(tree, [], ids);
}

function changeTree<T extends TreeTask>(tree: TaskTree<T>, replacements: Iterable<T>, removals: Iterable<Id>): TaskTree<T> | null {
  const byId = new Map<Id, T>();
  const children = new Map<Id, T[]>();
  const dead = new Map<Id, T>();
  for (const id of removals) {
    const was = tree.byId.get(id);
    if (!was) return null;
    dead.set(id, was);
  }
  const siblingsOf = (parentId: Id) => {
    let siblings = children.get(parentId);
    if (!siblings) children.set(parentId, (siblings = [...childrenOf(tree, parentId)]));
    return siblings;
  };
  for (const task of replacements) {
    const was = byId.get(task.id) ?? dead.get(task.id) ?? tree.byId.get(task.id);
    if (!isLive(task)) {
      if (!was) continue;
      if (byId.has(task.id) || was.parentId !== task.parentId) return null;
      dead.set(task.id, was);
      continue;
    }
    if (!was || dead.has(task.id) || was.parentId !== task.parentId || was.order !== task.order || was.createdAt !== task.createdAt) return null;
    byId.set(task.id, task);
    if (task.parentId === null || task.parentId === task.id) continue;
    const siblings = siblingsOf(task.parentId);
    const at = siblings.indexOf(was);
    if (at < 0) return null;
    siblings[at] = task;
  }
  if (byId.size === 0 && dead.size === 0) return tree;
  const emptied = new Set<Id>();
  for (const [id, was] of dead) {
    // A live task left below a deleted one keeps its place in a fresh build only: it is found from its parent.
    if (childrenOf(tree, id).some((child) => !dead.has(child.id))) return null;
    if (tree.children.has(id)) emptied.add(id);
    children.delete(id);
    if (was.parentId === null || was.parentId === was.id || dead.has(was.parentId)) continue;
    const siblings = siblingsOf(was.parentId);
    const at = siblings.indexOf(was);
    if (at < 0) return null;
    siblings.splice(at, 1);
    if (siblings.length === 0) {
      children.delete(was.parentId);
      emptied.add(was.parentId);
    }
  }
  return {
    byId: LayeredMap.over(tree.byId, byId, new Set(dead.keys())),
    children: LayeredMap.over(tree.children, children, emptied),
  };
}

export function childrenOf<T extends TreeTask>(tree: TaskTree<T>, id: Id): readonly T[] {
  return tree.children.get(id) ?? NO_CHILDREN;
}

/** Ancestors, parent first; stops at a missing task or a loop. */
export function ancestors<T extends TreeTask>(tree: TaskTree<T>, id: Id): T[] {
  const result: T[] = [];
  const seen = new Set<Id>([id]);
  let parentId = tree.byId.get(id)?.parentId ?? null;
  while (parentId !== null && result.length < MAX_TREE_DEPTH && !seen.has(parentId)) {
    const parent = tree.byId.get(parentId);
    if (!parent) break;
    result.push(parent);
    seen.add(parentId);
    parentId = parent.parentId;
  }
  return result;
}

/** The top of a task's chain, or null when the chain breaks (missing parent, loop, too deep). */
export function rootOf<T extends TreeTask>(tree: TaskTree<T>, id: Id): T | null {
  let task = tree.byId.get(id);
  const seen = new Set<Id>();
  for (let depth = 0; task && depth <= MAX_TREE_DEPTH; depth++) {
    if (task.parentId === null) return task;
    if (seen.has(task.id)) return null;
    seen.add(task.id);
    task = tree.byId.get(task.parentId);
  }
  return null;
}

/** Descendants, depth first, parents before their children. */
export function descendants<T extends TreeTask>(tree: TaskTree<T>, id: Id): T[] {
  const result: T[] = [];
  const seen = new Set<Id>([id]);
  const visit = (parentId: Id, depth: number): void => {
    if (depth >= MAX_TREE_DEPTH) return;
    for (const child of childrenOf(tree, parentId)) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      result.push(child);
      visit(child.id, depth + 1);
    }
  };
  visit(id, 0);
  return result;
}

/** The leaves of a task's subtree; a task without children is its own leaf. */
export function leavesOf<T extends TreeTask>(tree: TaskTree<T>, id: Id): T[] {
  const task = tree.byId.get(id);
  if (!task) return [];
  const below = descendants(tree, id);
  if (below.length === 0) return [task];
  return below.filter((t) => childrenOf(tree, t.id).length === 0);
}

export function isLeaf<T extends TreeTask>(tree: TaskTree<T>, id: Id): boolean {
  return childrenOf(tree, id).length === 0;
}

export interface Progress {
  done: number;
  total: number;
}

export function progressOf<T extends TreeTask>(tree: TaskTree<T>, id: Id): Progress {
  const leaves = leavesOf(tree, id);
  return { done: leaves.filter((t) => t.status === "done").length, total: leaves.length };
}

/** The status a task's leaves give it; a leaf's own status. */
export function derivedStatus<T extends TreeTask>(tree: TaskTree<T>, id: Id): TaskStatus | null {
  const task = tree.byId.get(id);
  if (!task) return null;
  if (isLeaf(tree, id)) return task.status;
  const leaves = leavesOf(tree, id);
  if (leaves.length > 0 && leaves.every((t) => t.status === "done")) return "done";
  if (leaves.some((t) => t.status === "done" || t.status === "in_progress")) return "in_progress";
  return "todo";
}

export interface StatusCorrection {
  id: Id;
  from: TaskStatus;
  to: TaskStatus;
}

function correctionFor<T extends TreeTask>(tree: TaskTree<T>, task: T): StatusCorrection | null {
  if (!task.autoComplete || isLeaf(tree, task.id)) return null;
  const to = derivedStatus(tree, task.id);
  return to !== null && to !== task.status ? { id: task.id, from: task.status, to } : null;
}

/** Auto-completing ancestors of a task whose stored status differs from their derived one (parent first). */
export function ancestorCorrections<T extends TreeTask>(tree: TaskTree<T>, id: Id): StatusCorrection[] {
  const result: StatusCorrection[] = [];
  for (const ancestor of ancestors(tree, id)) {
    const c = correctionFor(tree, ancestor);
    if (c) result.push(c);
  }
  return result;
}

/** Every auto-completing parent whose stored status differs from its derived one. */
export function allCorrections<T extends TreeTask>(tree: TaskTree<T>): StatusCorrection[] {
  const result: StatusCorrection[] = [];
  for (const task of tree.byId.values()) {
    const c = correctionFor(tree, task);
    if (c) result.push(c);
  }
  return result;
}

/** Effort of a subtree: the sum over its leaves. */
export function subtreeEffort<T extends TreeTask>(tree: TaskTree<T>, id: Id): number {
  return leavesOf(tree, id).reduce((sum, t) => sum + t.effort, 0);
}

// ---- parent loops stored by older builds ----

type LoopTask = Pick<Task, "id" | "parentId" | "createdAt">;

/** The parent loops among `tasks`, each as its members in walk order. */
export function parentLoops<T extends LoopTask>(tasks: Iterable<T>): T[][] {
  // A root is in no loop: a walk that reaches one ends there as it ends at a missing parent.
  const byId = new Map<Id, T>();
  for (const task of tasks) if (task.parentId !== null) byId.set(task.id, task);
  const loops: T[][] = [];
  // Absent: not seen; 1: on the walk in progress; 2: done.
  const state = new Map<Id, 1 | 2>();
  for (const start of byId.values()) {
    const walk: T[] = [];
    let task: T | undefined = start;
    while (task && !state.has(task.id)) {
      state.set(task.id, 1);
      walk.push(task);
      task = task.parentId === null ? undefined : byId.get(task.parentId);
    }
    if (task && state.get(task.id) === 1) loops.push(walk.slice(walk.indexOf(task)));
    for (const visited of walk) state.set(visited.id, 2);
  }
  return loops;
}

/**
 * The tasks that break the parent loops among `tasks` (an older build could store a task under its own
 * sub-task): one member of each loop, which then reads as a root, so the loop's tasks stay in the tree
 * instead of vanishing from it. A member that `preferred` accepts (for example one that is still a member
 * of a list) is chosen first, then the earliest created, then the smallest id.
 *
 * @example
 *   const roots = parentLoopBreakers(liveTasks, (t) => hasMembership.has(t.id));
 */
export function parentLoopBreakers<T extends LoopTask>(tasks: Iterable<T>, preferred: (task: T) => boolean = () => false): Set<Id> {
  const rank = (a: T, b: T) =>
    Number(preferred(b)) - Number(preferred(a)) || (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0) || (a.id < b.id ? -1 : 1);
  return new Set(parentLoops(tasks).map((loop) => [...loop].sort(rank)[0]!.id));
}

/** `tasks` with the loop breakers read as roots (see parentLoopBreakers). */
export function withParentLoopsBroken<T extends LoopTask>(tasks: readonly T[], breakers: ReadonlySet<Id>): T[] {
  if (breakers.size === 0) return [...tasks];
  return tasks.map((task) => (breakers.has(task.id) ? { ...task, parentId: null } : task));
}
