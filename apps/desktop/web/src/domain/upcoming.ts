// The Upcoming buckets: which bucket a due date falls into, the date a task gets when it is moved into
// a bucket, and the open tasks grouped and ordered by bucket.
import { addDays, dayNumberOf, isLocalDate, weekEnd, type LocalDate, type WeekInfo } from "./dates";
import { isLive, levelIndex, quadrantOf, quadrantRank, type Id, type Task } from "./model";
import { buildTaskTree, rootOf, type TaskTree } from "./tree";
import { defaultTitleCompare } from "./titleOrder";

export const UPCOMING_BUCKETS = ["overdue", "today", "tomorrow", "laterThisWeek", "nextWeek", "later", "noDate"] as const;
export type UpcomingBucket = (typeof UPCOMING_BUCKETS)[number];

export function upcomingBucket(dueDate: string | null | undefined, today: LocalDate, week: WeekInfo): UpcomingBucket {
  return upcomingBucketer(today, week)(dueDate);
}

/**
 * `upcomingBucket` for one day and week, with the day's bounds worked out once: what a pass over many tasks
 * calls for each of them.
 *
 *     const bucketOf = upcomingBucketer(today, week);
 *     for (const task of tasks) buckets[bucketOf(task.dueDate)].push(task);
 */
export function upcomingBucketer(today: LocalDate, week: WeekInfo): (dueDate: string | null | undefined) => UpcomingBucket {
  const t = dayNumberOf(today);
  let e: number | null = null;
  return (dueDate) => {
    if (!dueDate || !isLocalDate(dueDate)) return "noDate";
    const s = dayNumberOf(dueDate) - t;
    if (s < 0) return "overdue";
    if (s === 0) return "today";
    if (s === 1) return "tomorrow";
    e ??= dayNumberOf(weekEnd(today, week)) - t;
    if (s <= e) return "laterThisWeek";
    if (s <= e + 7) return "nextWeek";
    return "later";
  };
}

/** The date that moving a task into a bucket gives it, or null when that date would land elsewhere. */
export function bucketTargetDate(bucket: UpcomingBucket, today: LocalDate, week: WeekInfo): LocalDate | null {
  let date: LocalDate;
  switch (bucket) {
    case "today":
      date = today;
      break;
    case "tomorrow":
      date = addDays(today, 1);
      break;
    case "laterThisWeek":
      date = addDays(today, 2);
      break;
    case "nextWeek":
      date = addDays(weekEnd(today, week), 1);
      break;
    case "later":
      date = addDays(weekEnd(today, week), 8);
      break;
    default:
      return null;
  }
  return upcomingBucket(date, today, week) === bucket ? date : null;
}

export interface UpcomingRow<T extends Task = Task> {
  task: T;
  parent: T | null;
}

export interface UpcomingInput<T extends Task = Task> {
  tasks: Iterable<T>;
  today: LocalDate;
  week: WeekInfo;
  /** visibility test of a root (locked lists and the like) */
  isVisible?: (root: T) => boolean;
  /** the lists of the project in scope, or null for no scope */
  scopeListIds?: ReadonlySet<Id> | null;
  /** the lists of a top-level task; defaults to its home list */
  listsOf?: (taskId: Id) => readonly Id[];
  /** the interface's name comparison */
  compareTitles?: (a: string, b: string) => number;
  /** the tree of `tasks` when the caller holds it already */
  tree?: TaskTree<T>;
  /** false leaves each bucket in task order, for callers that only count or sum it */
  sorted?: boolean;
  /** a task's root as the tree's walk finds it, when the caller keeps them (each walk is then a look-up) */
  rootOf?: (id: Id) => T | null;
}

export interface UpcomingResult<T extends Task = Task> {
  buckets: Record<UpcomingBucket, UpcomingRow<T>[]>;
  counts: Record<UpcomingBucket, number>;
}

/**
 * Sorts upcoming rows in place in their order inside a bucket: priority (quadrant, importance, urgency, each
 * higher first), due date, untimed before timed, due time, title. Each task's priority is worked out once
 * rather than at every comparison.
 */
export function sortUpcoming<T>(items: T[], taskOf: (item: T) => Task, compareTitles: (a: string, b: string) => number): void {
  const keyed = items.map((item) => {
    const task = taskOf(item);
    return { item, task, rank: upcomingRank(task) };
  });
  keyed.sort((a, b) => b.rank - a.rank || compareDueThenTitle(a.task, b.task, compareTitles));
  for (let i = 0; i < keyed.length; i++) items[i] = keyed[i]!.item;
}

/** Quadrant, then importance, then urgency as one number: each part is below the step of the part before it. */
function upcomingRank(task: Task): number {
  return quadrantRank(quadrantOf(task.importance, task.urgency)) * 25 + (levelIndex(task.importance) + 1) * 5 + (levelIndex(task.urgency) + 1);
}

function compareDueThenTitle(a: Task, b: Task, compareTitles: (a: string, b: string) => number): number {
  if (a.dueDate !== b.dueDate) {
    if (!a.dueDate) return 1;
    if (!b.dueDate) return -1;
    return a.dueDate < b.dueDate ? -1 : 1;
  }
  if (a.dueTime !== b.dueTime) {
    if (!a.dueTime) return -1;
    if (!b.dueTime) return 1;
    return a.dueTime < b.dueTime ? -1 : 1;
  }
  return compareTitles(a.title, b.title);
}

export function upcomingRows<T extends Task>(input: UpcomingInput<T>): UpcomingResult<T> {
  const tree = input.tree ?? buildTaskTree(input.tasks);
  const listsOf = input.listsOf ?? ((id: Id) => [tree.byId.get(id)?.listId ?? ""]);
  const compareTitles = input.compareTitles ?? defaultTitleCompare();
  const buckets = Object.fromEntries(UPCOMING_BUCKETS.map((b) => [b, [] as UpcomingRow<T>[]])) as Record<
    UpcomingBucket,
    UpcomingRow<T>[]
  >;
  const bucketOf = upcomingBucketer(input.today, input.week);
  for (const task of tree.byId.values()) {
    if (!isLive(task) || task.status === "done") continue;
    if (task.parentId !== null && !task.dueDate) continue;
    const root = input.rootOf ? input.rootOf(task.id) : rootOf(tree, task.id);
    if (!root) continue;
    if (input.isVisible && !input.isVisible(root)) continue;
    const scope = input.scopeListIds;
    if (scope && !listsOf(root.id).some((listId) => scope.has(listId))) continue;
    const parent = task.parentId === null ? null : (tree.byId.get(task.parentId) ?? null);
    buckets[bucketOf(task.dueDate)].push({ task, parent });
  }
  const counts = {} as Record<UpcomingBucket, number>;
  for (const bucket of UPCOMING_BUCKETS) {
    if (input.sorted !== false) sortUpcoming(buckets[bucket], (row) => row.task, compareTitles);
    counts[bucket] = buckets[bucket].length;
  }
  return { buckets, counts };
}
