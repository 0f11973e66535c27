// The queries the views run on the read model's rows: search with its context (a match shows its ancestors
// and its own sub-tasks), the priority and due filters, the workspace list (sorting, done collapsing,
// whether dragging is allowed), list statistics and the project scope. All pure.
import { kNumber } from "../config/k";
import { addDays, dueState, localDateOf, localZone, MS_PER_MINUTE, overdueAt, toMs, type InstantLike, type Zone } from "./dates";
import { levelIndex, quadrantOf, quadrantRank, type Id, type Quadrant, type Task } from "./model";
import type { ReadModel, TaskRow } from "./readModel";
import { LAYER_MAX, removedInPlace, replacedInPlace, RowIndexCache } from "./layeredMap";
import { buildTaskTree, childrenOf, removeFromTree, replaceInTree, type TaskTree } from "./tree";
import { defaultTitleCompare } from "./titleOrder";

/** Trimmed, NFKC, lower case with the root locale; "" means no search. */
export function normaliseQuery(text: string): string {
  return text.trim().normalize("NFKC").toLowerCase();
}

/** Whether a task's title or notes contain an already normalised query. */
export function textMatches(task: Pick<Task, "title" | "notes">, normalisedQuery: string): boolean {
  if (normalisedQuery === "") return true;
  if (task.title.normalize("NFKC").toLowerCase().includes(normalisedQuery)) return true;
  return task.notes !== null && task.notes.normalize("NFKC").toLowerCase().includes(normalisedQuery);
}

/**
 * The tasks a search shows: every match, all its ancestors and all its descendants. Null when the query is
 * empty (no search).
 *
 * @example
 *   const shown = searchShownSet(model.tasks.map((r) => r.task), "invoice");
 */
export function searchShownSet(tasks: readonly Task[], query: string): Set<Id> | null {
  const normalised = normaliseQuery(query);
  if (normalised === "") return null;
  const tree = buildTaskTree(tasks);
  const shown = new Set<Id>();
  const addDescendants = (id: Id): void => {
    const stack = [id];
    while (stack.length > 0) {
      for (const child of childrenOf(tree, stack.pop()!)) {
        if (shown.has(child.id)) continue;
        shown.add(child.id);
        stack.push(child.id);
      }
    }
  };
  for (const task of tree.byId.values()) {
    if (!textMatches(task, normalised)) continue;
    shown.add(task.id);
    addDescendants(task.id);
    let parentId = task.parentId;
    for (let depth = 0; parentId !== null && depth < 256; depth++) {
      const parent = tree.byId.get(parentId);
      if (!parent) break;
      shown.add(parent.id);
      parentId = parent.parentId;
    }
  }
  return shown;
}

export type PrioFilter = Quadrant;
export type DueFilter = "overdue" | "today" | "week" | "has" | "none";

export interface TaskFilter {
  prio: readonly PrioFilter[];
  due: readonly DueFilter[];
}

export const NO_FILTER: TaskFilter = { prio: [], due: [] };

export function isFilterSet(filter: TaskFilter): boolean {
  return filter.prio.length > 0 || filter.due.length > 0;
}

export interface Clock {
  now: InstantLike;
  zone?: Zone;
}

/** Whether a task passes both filter kinds; an empty kind does not filter. */
export function passesFilter(task: Task, filter: TaskFilter, clock: Clock): boolean {
  if (filter.prio.length > 0 && !filter.prio.includes(quadrantOf(task.importance, task.urgency))) return false;
  if (filter.due.length === 0) return true;
  const zone = clock.zone ?? localZone;
  const today = localDateOf(clock.now, zone);
  return filter.due.some((due) => {
    switch (due) {
      case "none":
        return !task.dueDate;
      case "has":
        return !!task.dueDate;
      case "overdue":
        return dueState(task, clock.now, zone) === "overdue";
      case "today":
        return task.dueDate === today;
      case "week":
        return !!task.dueDate && task.dueDate >= today && task.dueDate <= addDays(today, 7);
    }
  });
}

export type ListSort = "manual" | "due" | "priority" | "title" | "created";
export type DoneState = "none" | "hidden" | "expanded" | "collapsed";

export interface ListQueryOptions {
  query: string;
  filter: TaskFilter;
  sort: ListSort;
  hideDone: boolean;
  /** The user's own choice, or null when they have not chosen. */
  doneExpanded: boolean | null;
  compareTitles?: (a: string, b: string) => number;
}

export interface ListQueryResult {
  open: TaskRow[];
  done: TaskRow[];
  doneState: DoneState;
  hiddenCount: number;
  reorderable: boolean;
}

function compareDue(a: Task, b: Task): number {
  if (a.dueDate !== b.dueDate) {
    if (!a.dueDate) return 1;
    if (!b.dueDate) return -1;
    return a.dueDate < b.dueDate ? -1 : 1;
  }
  if (a.dueTime === b.dueTime) return 0;
  if (!a.dueTime) return -1;
  if (!b.dueTime) return 1;
  return a.dueTime < b.dueTime ? -1 : 1;
}

function comparePriority(a: Task, b: Task): number {
  return (
    quadrantRank(quadrantOf(b.importance, b.urgency)) - quadrantRank(quadrantOf(a.importance, a.urgency)) ||
    levelIndex(b.importance) - levelIndex(a.importance) ||
    levelIndex(b.urgency) - levelIndex(a.urgency)
  );
}

/**
 * The workspace list of one list: its top-level rows filtered, sorted and split into open and done.
 * `context` is every row a search may need (sub-tasks and their parents).
 *
 * @example
 *   const result = listQuery(topLevelRowsOf(model, id), model.tasks, { query: "", filter: NO_FILTER, sort: "manual", hideDone: false, doneExpanded: null }, { now });
 */
export function listQuery(topLevel: readonly TaskRow[], context: readonly TaskRow[], options: ListQueryOptions, clock: Clock): ListQueryResult {
  // 1. roots in the shown set that pass the filters
  const shown = normaliseQuery(options.query) === "" ? null : searchShownSet(context.map((row) => row.task), options.query);
  const roots = topLevel.filter((row) => (shown === null || shown.has(row.task.id)) && passesFilter(row.task, options.filter, clock));
  // 2. sort; Array.prototype.sort is stable, so ties keep the list order
  const compareTitles = options.compareTitles ?? defaultTitleCompare();
  const compare: ((a: TaskRow, b: TaskRow) => number) | null =
    options.sort === "due"
      ? (a, b) => compareDue(a.task, b.task)
      : options.sort === "priority"
        ? (a, b) => comparePriority(a.task, b.task)
        : options.sort === "title"
          ? (a, b) => compareTitles(a.task.title, b.task.title)
          : options.sort === "created"
            ? (a, b) => (a.task.createdAt < b.task.createdAt ? 1 : a.task.createdAt > b.task.createdAt ? -1 : 0)
            : null;
  if (compare) roots.sort(compare);
  // 3. open and done
  const open = roots.filter((row) => row.task.status !== "done");
  const done = roots.filter((row) => row.task.status === "done");
  let doneState: DoneState;
  if (done.length === 0) doneState = "none";
  else if (options.hideDone) doneState = "hidden";
  else if (options.doneExpanded !== null) doneState = options.doneExpanded ? "expanded" : "collapsed";
  else doneState = done.length > kNumber("doneCollapseOver") ? "collapsed" : "expanded";
  // 4. dragging only on the plain list
  const reorderable = options.sort === "manual" && normaliseQuery(options.query) === "" && !isFilterSet(options.filter);
  return { open, done, doneState, hiddenCount: topLevel.length - roots.length, reorderable };
}

export interface ListStats {
  total: number;
  done: number;
  open: number;
  overdue: number;
  openPoints: number;
}

/** Leaf counts over the subtrees of some top-level tasks; a task reached twice counts once. */
export function statsOf(tree: TaskTree<Task>, topIds: Iterable<Id>, clock: Clock): ListStats {
  const stats: ListStats = { total: 0, done: 0, open: 0, overdue: 0, openPoints: 0 };
  const seen = new Set<Id>();
  const stack = [...topIds];
  const overdue = overdueAt(clock.now, clock.zone ?? localZone);
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (seen.has(id)) continue;
    seen.add(id);
    const task = tree.byId.get(id);
    if (!task) continue;
    const children = childrenOf(tree, id);
    if (children.length > 0) {
      for (const child of children) stack.push(child.id);
      continue;
    }
    stats.total++;
    if (task.status === "done") {
      stats.done++;
      continue;
    }
    stats.open++;
    stats.openPoints += task.effort;
    if (overdue(task)) stats.overdue++;
  }
  return stats;
}

/**
 * Badges of the navigator: statistics per visible list and per visible project (hidden ones have none).
 *
 * @example
 *   const { lists, projects } = navigatorStats(model, { now });
 */
export function navigatorStats(model: ReadModel, clock: Clock): NavigatorStats {
  const last = lastStats;
  // Asked again for the same model within the same minute (the lists column, then the list page's header): the
  // counts are the ones already made.
  if (last && last.model === model && sameMinute(last.now, clock.now) && last.zone === clock.zone) return last.stats;
  const tree = visibleTaskTree(model);
  // A model updated from the last one for a few tasks' own fields or a deletion, within the same minute, shares its
  // lists, projects and places: only the lists those tasks' roots show under, and their projects, are counted again.
  const lists =
    last && sameMinute(last.now, clock.now) && last.zone === clock.zone && last.model.projects === model.projects
      ? listsToRecount(last.model, model)
      : null;
  let stats: NavigatorStats;
  if (last && lists) {
    stats = { lists: new Map(last.stats.lists), projects: new Map(last.stats.projects) };
    const shifts = countShifts(last.model, model, tree, clock);
    for (const listId of lists) {
      const orders = model.taskOrderByList.get(listId);
      if (!orders) continue;
      const before = shifts ? last.stats.lists.get(listId) : undefined;
      stats.lists.set(listId, before ? shifted(before, shifts!.get(listId)) : statsOf(tree, orders.keys(), clock));
    }
    for (const entry of model.projects) if (!entry.hidden && entry.listIds.some((id) => lists.has(id))) stats.projects.set(entry.project.id, projectStats(model, tree, entry.listIds, clock));
  } else {
    stats = { lists: new Map(), projects: new Map() };
    for (const [listId, orders] of model.taskOrderByList) stats.lists.set(listId, statsOf(tree, orders.keys(), clock));
    for (const entry of model.projects) if (!entry.hidden) stats.projects.set(entry.project.id, projectStats(model, tree, entry.listIds, clock));
  }
  lastStats = { model, now: clock.now, zone: clock.zone, stats };
  return stats;
}

/** A leaf task's part of its lists' counts. */
function leafCounts(task: Task, overdue: (task: Task) => boolean): ListStats {
  if (task.status === "done") return { total: 1, done: 1, open: 0, overdue: 0, openPoints: 0 };
  return { total: 1, done: 0, open: 1, overdue: overdue(task) ? 1 : 0, openPoints: task.effort };
}

/** `stats` moved by `shift` (none: the same). */
function shifted(stats: ListStats, shift: ListStats | undefined): ListStats {
  if (!shift) return stats;
  return { total: stats.total + shift.total, done: stats.done + shift.done, open: stats.open + shift.open, overdue: stats.overdue + shift.overdue, openPoints: stats.openPoints + shift.openPoints };
}

/**
 * How the counts of each list move from `last` to `model` when the model only changed some tasks' own fields in
 * their places: the tree keeps its shape, so a list's counts move by what its changed leaves count now less what
 * they counted before (each leaf is counted once per list its root shows under). Null for any other change,
 * which the lists' own counting handles. Asked within the minute of the last counts, so a leaf's overdue state
 * is the same at both readings.
 */
function countShifts(last: ReadModel, model: ReadModel, tree: TaskTree<Task>, clock: Clock): Map<Id, ListStats> | null {
  if (last.taskOrderByList !== model.taskOrderByList) return null;
  const at = replacedInPlace(last.tasks, model.tasks, (row) => row.task.id, LAYER_MAX);
  if (!at) return null;
  const overdue = overdueAt(clock.now, clock.zone ?? localZone);
  const shifts = new Map<Id, ListStats>();
  for (const i of at) {
    const was = last.tasks[i]!.task;
    const now = model.tasks[i]!.task;
    if (was.parentId !== now.parentId || tree.byId.get(now.id) !== now) return null;
    if (childrenOf(tree, now.id).length > 0) continue;
    const before = leafCounts(was, overdue);
    const after = leafCounts(now, overdue);
    const shift: ListStats = { total: 0, done: after.done - before.done, open: after.open - before.open, overdue: after.overdue - before.overdue, openPoints: after.openPoints - before.openPoints };
    for (const listId of new Set(model.rootLists.get(model.tasks[i]!.rootId) ?? [])) shifts.set(listId, shifted(shifts.get(listId) ?? { total: 0, done: 0, open: 0, overdue: 0, openPoints: 0 }, shift));
  }
  return shifts;
}

/**
 * The lists whose counts a model updated from `last` may have changed, when it changed only some tasks' own
 * fields (the lists their roots show under) or dropped deleted subtrees (also the lists that lost a top-level
 * task); null when it changed anything else.
 */
function listsToRecount(last: ReadModel, model: ReadModel): Set<Id> | null {
  const lists = new Set<Id>();
  const rootsOf = (rows: readonly TaskRow[], at: readonly number[]) => {
    for (const i of at) for (const listId of model.rootLists.get(rows[i]!.rootId) ?? []) lists.add(listId);
  };
  if (last.taskOrderByList === model.taskOrderByList) {
    const at = replacedInPlace(last.tasks, model.tasks, (row) => row.task.id, LAYER_MAX);
    if (at) {
      rootsOf(model.tasks, at);
      return lists;
    }
  }
  if (last.rootLists !== model.rootLists || last.taskOrderByList.size !== model.taskOrderByList.size) return null;
  const gone = removedInPlace(last.tasks, model.tasks, Math.max(LAYER_MAX, model.tasks.length >> 3));
  if (!gone) return null;
  for (const [listId, orders] of model.taskOrderByList) {
    const before = last.taskOrderByList.get(listId);
    if (before === undefined) return null;
    if (before !== orders) lists.add(listId);
  }
  rootsOf(last.tasks, gone);
  return lists;
}

export interface NavigatorStats {
  lists: Map<Id, ListStats>;
  projects: Map<Id, ListStats>;
}

let lastStats: { model: ReadModel; now: InstantLike; zone: Zone | undefined; stats: NavigatorStats } | null = null;

/**
 * Whether two moments give every task the same overdue state and today's date: the same instant, or both inside
 * one minute and neither on its first millisecond (due times are whole minutes, and a day starts on a minute).
 * The column asks with the clock's reading at each change, so most changes of the data come within one minute.
 *
 *     sameMinute(Date.parse("2025-03-10T12:00:05Z"), Date.parse("2025-03-10T12:00:59Z")) // true
 *     sameMinute(Date.parse("2025-03-10T12:00:59Z"), Date.parse("2025-03-10T12:01:00Z")) // false
 */
export function sameMinute(a: InstantLike, b: InstantLike): boolean {
  if (a === b) return true;
  const [x, y] = [toMs(a), toMs(b)];
  if (x === y) return true;
  return x % MS_PER_MINUTE !== 0 && y % MS_PER_MINUTE !== 0 && Math.floor(x / MS_PER_MINUTE) === Math.floor(y / MS_PER_MINUTE);
}

function projectStats(model: ReadModel, tree: TaskTree<Task>, listIds: readonly Id[], clock: Clock): ListStats {
  const tops = new Set<Id>();
  for (const listId of listIds) for (const id of model.taskOrderByList.get(listId)?.keys() ?? []) tops.add(id);
  return statsOf(tree, tops, clock);
}

/**
 * The tree of a model's visible tasks, made once per model; a model updated for a few tasks' own fields updates
 * the last model's tree with them.
 *
 * @example
 *   const hasChildren = childrenOf(visibleTaskTree(model), taskId).length > 0;
 */
export function visibleTaskTree(model: ReadModel): TaskTree<Task> {
  return visibleTrees.of(model.tasks);
}

const visibleTrees = new RowIndexCache<TaskRow, TaskTree<Task>>(
  (rows) => buildTaskTree(rows.map((row) => row.task)),
  (tree, rows, at, before) => (at.every((i) => tree.byId.get(before[i]!.task.id) === before[i]!.task) ? replaceInTree(tree, at.map((i) => rows[i]!.task)) : null),
  (row) => row.task.id,
  // Rows that left the visible ones (a deleted subtree) leave the tree with every row below them.
  (tree, at, before) => (at.every((i) => tree.byId.get(before[i]!.task.id) === before[i]!.task) ? removeFromTree(tree, at.map((i) => before[i]!.task.id)) : null),
);

/** The lists of a project, for the scope test; null (no scope) when no project is given. */
export function scopeListIds(model: ReadModel, projectId: Id | null): Set<Id> | null {
  if (projectId === null) return null;
  const lists = new Set<Id>();
  for (const [listId, projectIds] of model.projectsOfList) if (projectIds.includes(projectId)) lists.add(listId);
  return lists;
}

/** Whether a task is in the scope: one of its root's lists belongs to the project (no scope: always). */
export function inScope(model: ReadModel, row: TaskRow, scope: ReadonlySet<Id> | null): boolean {
  if (scope === null) return true;
  return (model.rootLists.get(row.rootId) ?? []).some((listId) => scope.has(listId));
}
