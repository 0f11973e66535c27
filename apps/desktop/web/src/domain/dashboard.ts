// Dashboard figures: where the user stands, computed from the read model's tasks and the stored completion
// events; nothing is written. Completions become records (one per completion of a repeating task, the latest
// one of any other task while it is still done), and the capacity verdict walks the next two weeks to see
// whether the overdue backlog clears within the user's daily capacity.
import { kNumber } from "../config/k";
import { addDays, dayDiff, dueSoonAt, isLocalDate, localDateOf, overdueAt, localZone, toMs, weekStart, type LocalDate, type WeekInfo, type Zone } from "./dates";
import type { TimerState } from "./localRecords";
import { isLive, quadrantOf, type ActivityEvent, type Id, type Instant, type Project, type Quadrant, type Tag, type Task, type TimeEntry } from "./model";
import { buildTaskTree, childrenOf, MAX_TREE_DEPTH, type TaskTree } from "./tree";
import { upcomingRows } from "./upcoming";

export interface CompletionRecord {
  eventId: Id;
  taskId: Id;
  kind: "done" | "recurrenceRolled";
  at: Instant;
  date: LocalDate;
  points: number;
  onTime: boolean;
  projectIds: readonly Id[];
  tags: string[];
  took: number | null;
}

export interface DashboardInput {
  /** Live tasks (deleted ones are ignored). */
  tasks: readonly Task[];
  /** The tree of `tasks` when the caller already holds it (the read model's), so that it is not built again. */
  tree?: TaskTree<Task>;
  /** Completion events (kinds done and recurrenceRolled), the most recent first or in any order. */
  events: readonly ActivityEvent[];
  now: Instant;
  zone?: Zone;
  week: WeekInfo;
  /** The lists of a root task. */
  listsOf: (taskId: Id) => readonly Id[];
  /** The projects of a list. */
  projectsOf: (listId: Id) => readonly Id[];
  isVisibleRoot?: (root: Task) => boolean;
  isVisibleProject?: (projectId: Id) => boolean;
  /** The project in scope, or null. */
  projectId?: Id | null;
  capacity?: number;
  /** The live projects in project order and the tags in tag order, for the breakdowns. */
  projects?: readonly Pick<Project, "id">[];
  tags?: readonly Pick<Tag, "name">[];
  /** Tracked time and the timer row, for time against estimate. */
  timeEntries?: readonly TimeEntry[];
  timer?: TimerState | null;
}

/** Look-ups shared by one computation, memoised per task. */
class DashboardContext {
  readonly tree: TaskTree<Task>;
  readonly zone: Zone;
  readonly today: LocalDate;
  /** Each task's root and how many steps up it is; null when the chain breaks or runs too deep. */
  private readonly roots = new Map<Id, { root: Task; steps: number } | null>();
  private readonly projectsOfRoot = new Map<Id, readonly Id[]>();
  private readonly projectsOfList = new Map<Id, readonly Id[]>();

  constructor(readonly input: DashboardInput) {
    this.tree = input.tree ?? buildTaskTree(input.tasks);
    this.zone = input.zone ?? localZone;
    this.today = localDateOf(input.now, this.zone);
  }

  /**
   * The top of a task's chain, as the tree's own walk finds it (null at a missing parent, a loop, or past the
   * depth limit), but each walk stops at the first task already answered: a parent answers for all its children.
   */
  root(id: Id): Task | null {
    // Most tasks are tops: they answer for themselves, without a walk or a kept answer.
    const own = this.tree.byId.get(id);
    if (own && own.parentId === null) return own;
    const known = this.roots.get(id);
    if (known !== undefined) return known?.root ?? null;
    const path: Id[] = [];
    const onPath = new Set<Id>();
    let base: { root: Task; steps: number } | null = null;
    for (let at: Id | null = id; ; ) {
      const answered = this.roots.get(at);
      if (answered !== undefined) {
        base = answered;
        break;
      }
      const task = this.tree.byId.get(at);
      if (!task || onPath.has(at)) break;
      if (task.parentId === null) {
        this.roots.set(at, (base = { root: task, steps: 0 }));
        break;
      }
      path.push(at);
      onPath.add(at);
      at = task.parentId;
    }
    for (let i = path.length - 1; i >= 0; i--) {
      base = base && base.steps < MAX_TREE_DEPTH ? { root: base.root, steps: base.steps + 1 } : null;
      this.roots.set(path[i]!, base);
    }
    return this.roots.get(id)?.root ?? null;
  }

  projectsOf(rootId: Id): readonly Id[] {
    const lists = this.input.listsOf(rootId);
    // A root in one list (most of them) shares that list's answer; only a root in several keeps its own.
    if (lists.length === 1) return this.projectsOfLists(lists);
    let ids = this.projectsOfRoot.get(rootId);
    if (!ids) {
      ids = this.projectsOfLists(lists);
      this.projectsOfRoot.set(rootId, ids);
    }
    return ids;
  }

  /** The projects of some lists, each once; a single list's are worked out once and shared. */
  projectsOfLists(listIds: readonly Id[]): readonly Id[] {
    if (listIds.length !== 1) return [...new Set(listIds.flatMap((listId) => this.input.projectsOf(listId)))];
    const listId = listIds[0]!;
    let ids = this.projectsOfList.get(listId);
    if (!ids) {
      ids = [...new Set(this.input.projectsOf(listId))];
      this.projectsOfList.set(listId, ids);
    }
    return ids;
  }

  /** A root the user can see, in the scope when one is set. */
  inView(root: Task): boolean {
    if (this.input.isVisibleRoot && !this.input.isVisibleRoot(root)) return false;
    const scope = this.input.projectId ?? null;
    return scope === null || this.projectsOf(root.id).includes(scope);
  }
}

/**
 * The completion records between today − (historyDays − 1) and today (unbounded when historyDays is null).
 *
 * @example
 *   const records = completionRecords(input, { historyDays: 90 });
 */
export function completionRecords(input: DashboardInput, options: { historyDays?: number | null; includeParents?: boolean } = {}, context = new DashboardContext(input)): CompletionRecord[] {
  // 1. the window
  const historyDays = options.historyDays === undefined ? kNumber("dashboardHistoryDays") : options.historyDays;
  const start = historyDays === null ? null : addDays(context.today, -(historyDays - 1));
  // 2. completion events, the latest "done" per task
  const latestDone = new Map<Id, { event: ActivityEvent; ms: number }>();
  const usable: { event: ActivityEvent; ms: number }[] = [];
  for (const event of input.events) {
    if ((event.kind !== "done" && event.kind !== "recurrenceRolled") || !event.taskId) continue;
    const ms = toMs(event.at);
    if (!Number.isFinite(ms)) continue;
    if (event.kind === "done") {
      const known = latestDone.get(event.taskId);
      if (!known || ms >= known.ms) latestDone.set(event.taskId, { event, ms });
    } else usable.push({ event, ms });
  }
  for (const [taskId, done] of latestDone) if (context.tree.byId.get(taskId)?.status === "done") usable.push(done);
  // 3-5. records
  const visibleProject = input.isVisibleProject ?? (() => true);
  const scope = input.projectId ?? null;
  const records: CompletionRecord[] = [];
  for (const { event, ms } of usable) {
    const task = context.tree.byId.get(event.taskId!);
    if (!task || !isLive(task)) continue;
    if (!options.includeParents && childrenOf(context.tree, task.id).length > 0) continue;
    const root = context.root(task.id);
    if (!root || (input.isVisibleRoot && !input.isVisibleRoot(root))) continue;
    const date = localDateOf(ms, context.zone);
    if (date > context.today || (start !== null && date < start)) continue;
    const payload = event.payload ?? {};
    const listIds = Array.isArray(payload.listIds) ? payload.listIds.filter((id): id is string => typeof id === "string") : [];
    const projectIds = listIds.length > 0 ? context.projectsOfLists(listIds) : typeof payload.projectId === "string" ? [payload.projectId] : [];
    if (scope !== null && !projectIds.includes(scope)) continue;
    if (projectIds.some((id) => !visibleProject(id))) continue;
    const created = toMs(task.createdAt);
    const repeating = event.kind === "recurrenceRolled" || task.recurrence !== null;
    records.push({
      eventId: event.id,
      taskId: task.id,
      kind: event.kind as CompletionRecord["kind"],
      at: event.at,
      date,
      points: typeof payload.points === "number" && Number.isFinite(payload.points) && payload.points > 0 ? payload.points : 0,
      onTime: payload.onTime !== false,
      projectIds,
      tags: [...new Set([...task.tags, ...(root.id === task.id ? [] : root.tags)].map((t) => t.name))],
      took: repeating || !Number.isFinite(created) ? null : Math.max(0, dayDiff(localDateOf(created, context.zone), date)),
    });
  }
  return records;
}

/** Consecutive days with a completion, counted back from today (or from yesterday when today has none). */
export function streakOf(records: readonly CompletionRecord[], today: LocalDate): number {
  const days = new Set(records.map((r) => r.date).filter((d) => d <= today));
  let day = days.has(today) ? today : addDays(today, -1);
  let streak = 0;
  while (days.has(day)) {
    streak++;
    day = addDays(day, -1);
  }
  return streak;
}

export type CapacityVerdict = "onTrack" | "tight" | "atRisk";

export interface CapacityResult {
  verdict: CapacityVerdict;
  overDays: number;
  /** Days walked until the overdue backlog cleared (0 without a backlog). */
  clearDays: number;
  cleared: boolean;
  busiestDays: { date: LocalDate; due: number; over: boolean }[];
}

/**
 * "Can I finish?": the next two weeks against the daily capacity, with the overdue backlog using the room
 * each day leaves.
 *
 * @example
 *   capacityVerdict({ overdue: 3, dueByDay: [2], capacity: 4, today }); // tight, cleared on day 2
 */
export function capacityVerdict(input: { overdue: number; dueByDay: readonly number[]; capacity: number; today: LocalDate }): CapacityResult {
  const horizon = kNumber("dashHorizonDays");
  const due = Array.from({ length: horizon }, (_, d) => input.dueByDay[d] ?? 0);
  const overDays = due.filter((n) => n > input.capacity).length;
  let backlog = input.overdue;
  let clearDays = 0;
  for (let d = 0; d < horizon && backlog > 0; d++) {
    backlog = Math.max(0, backlog - Math.max(0, input.capacity - due[d]!));
    clearDays++;
  }
  const cleared = backlog === 0;
  const verdict: CapacityVerdict = overDays > 0 || !cleared ? "atRisk" : input.overdue > 0 ? "tight" : "onTrack";
  return { verdict, overDays, clearDays, cleared, busiestDays: due.map((n, d) => ({ date: addDays(input.today, d), due: n, over: n > input.capacity })) };
}

export interface DashboardSummary {
  today: { done: number; total: number };
  streak: number;
  doneThisWeek: number;
  doneLastWeek: number;
  pointsThisWeek: number;
  openPoints: number;
  overdue: number;
  dueToday: number;
}

export interface DashboardFigures {
  summary: DashboardSummary;
  capacity: CapacityResult;
  remaining: number;
  remainingThisWeek: number;
  inProgress: number;
  completion: { done: number; total: number };
  points: { done: number; total: number };
  priorityMix: Record<Quadrant, { tasks: number; points: number }>;
  onTime: { onTime: number; late: number; total: number; percent: number };
  timeToFinish: { median: number; average: number; count: number } | null;
  noPoints: boolean;
  /** Completed per day, or per week (13 weeks) for the 90-day period. */
  completed: { from: LocalDate; to: LocalDate; count: number; points: number; onTime: number; late: number }[];
  weekly: boolean;
  pointsPerWeek: { weekStart: LocalDate; points: number; count: number }[];
  /** Up to 8 projects, then the row of tasks in no project (projectId null) when it has leaves. */
  projects: ProjectProgress[];
  multiProject: boolean;
  tags: TagProgress[];
  timeVsEstimate: { projectId: Id | null; spent: number; estimate: number; percent: number; over: boolean }[];
}

export interface ProjectProgress {
  projectId: Id | null;
  done: number;
  total: number;
  pointsDone: number;
  pointsTotal: number;
  overdue: number;
  dueSoon: number;
  dueFrom: LocalDate | null;
  dueTo: LocalDate | null;
  periodDone: number;
  periodPoints: number;
}

/** A tag's row; name null for "No tag". */
export interface TagProgress {
  name: string | null;
  done: number;
  total: number;
  periodDone: number;
  periodPoints: number;
}

/** The dashboard's figures for one period (7, 30 or 90 days). */
export function dashboardFigures(input: DashboardInput, period: 7 | 30 | 90 = 30): DashboardFigures {
  const context = new DashboardContext(input);
  const { tree, today } = context;
  const capacity = input.capacity ?? kNumber("dailyCapacityDefault");
  // context: tops and leaves in view, open upcoming tasks
  const tops: Task[] = [];
  const leaves: Task[] = [];
  for (const task of tree.byId.values()) {
    const root = context.root(task.id);
    if (!root || !context.inView(root)) continue;
    if (task.parentId === null) tops.push(task);
    if (childrenOf(tree, task.id).length === 0) leaves.push(task);
  }
  const upcoming = upcomingRows({
    tasks: tree.byId.values(),
    tree,
    sorted: false,
    today,
    week: input.week,
    // The scope is part of the view test.
    isVisible: (root) => context.inView(root),
    rootOf: (id) => context.root(id),
    listsOf: input.listsOf,
  });
  const open = Object.values(upcoming.buckets).flat().map((row) => row.task);
  const weekEndDate = addDays(weekStart(today, input.week), 6);
  // records: every completion once; the history window and the leaves-only rule filter that
  const all = completionRecords(input, { historyDays: null, includeParents: true }, context);
  const historyStart = addDays(today, -(kNumber("dashboardHistoryDays") - 1));
  const history = all.filter((r) => r.date >= historyStart && childrenOf(tree, r.taskId).length === 0);
  const thisWeekStart = weekStart(today, input.week);
  const inRange = (r: CompletionRecord, from: LocalDate, to: LocalDate) => r.date >= from && r.date <= to;
  const thisWeek = history.filter((r) => inRange(r, thisWeekStart, today));
  const lastWeek = history.filter((r) => inRange(r, addDays(thisWeekStart, -7), addDays(today, -7)));
  const periodRecords = history.filter((r) => inRange(r, addDays(today, -(period - 1)), today));
  // capacity
  const horizon = kNumber("dashHorizonDays");
  const dayIndex = new Map(Array.from({ length: horizon }, (_, d) => [addDays(today, d), d]));
  const dueByDay = new Array<number>(horizon).fill(0);
  for (const t of open) {
    const d = t.dueDate ? dayIndex.get(t.dueDate) : undefined;
    if (d !== undefined) dueByDay[d]!++;
  }
  const verdict = capacityVerdict({ overdue: upcoming.counts.overdue, dueByDay, capacity, today });
  // priority mix over open tops
  const priorityMix = Object.fromEntries((["do", "schedule", "delegate", "drop", "none"] as Quadrant[]).map((q) => [q, { tasks: 0, points: 0 }])) as DashboardFigures["priorityMix"];
  const leafEffort = (id: Id): number => {
    const children = childrenOf(tree, id);
    return children.length === 0 ? (tree.byId.get(id)?.effort ?? 0) : children.reduce((sum, c) => sum + leafEffort(c.id), 0);
  };
  for (const top of tops) {
    if (top.status === "done") continue;
    const mix = priorityMix[quadrantOf(top.importance, top.urgency)];
    mix.tasks++;
    mix.points += leafEffort(top.id);
  }
  // trends
  const onTimeCount = periodRecords.filter((r) => r.onTime).length;
  const took = periodRecords.map((r) => r.took).filter((n): n is number => n !== null).sort((a, b) => a - b);
  const doneLeaves = leaves.filter((t) => t.status === "done");
  const leafDueToday = leaves.filter((t) => t.dueDate === today);
  const breakdown = breakdowns(input, context, tops, leaves, periodRecords);
  return {
    ...breakdown,
    ...trendBuckets(history, today, period, input.week),
    summary: {
      today: { done: leafDueToday.filter((t) => t.status === "done").length, total: leafDueToday.length },
      streak: streakOf(all, today),
      doneThisWeek: thisWeek.length,
      doneLastWeek: lastWeek.length,
      pointsThisWeek: thisWeek.reduce((sum, r) => sum + r.points, 0),
      openPoints: leaves.filter((t) => t.status !== "done").reduce((sum, t) => sum + t.effort, 0),
      overdue: upcoming.counts.overdue,
      dueToday: upcoming.counts.today,
    },
    capacity: verdict,
    remaining: open.length,
    remainingThisWeek: open.filter((t) => !!t.dueDate && isLocalDate(t.dueDate) && t.dueDate >= today && t.dueDate <= weekEndDate).length,
    inProgress: tops.filter((t) => t.status === "in_progress").length,
    completion: { done: doneLeaves.length, total: leaves.length },
    points: { done: doneLeaves.reduce((s, t) => s + t.effort, 0), total: leaves.reduce((s, t) => s + t.effort, 0) },
    priorityMix,
    onTime: { onTime: onTimeCount, late: periodRecords.length - onTimeCount, total: periodRecords.length, percent: periodRecords.length === 0 ? 0 : Math.round((onTimeCount / periodRecords.length) * 100) },
    timeToFinish:
      took.length === 0
        ? null
        : { median: took[Math.floor((took.length - 1) / 2)]!, average: Math.round((took.reduce((s, n) => s + n, 0) / took.length) * 10) / 10, count: took.length },
    noPoints: leaves.every((t) => t.effort === 0),
  };
}

/** Completed per day or per week, and points per week over the last 8 weeks. */
function trendBuckets(history: readonly CompletionRecord[], today: LocalDate, period: 7 | 30 | 90, week: WeekInfo): Pick<DashboardFigures, "completed" | "weekly" | "pointsPerWeek"> {
  const weekly = period === 90;
  const start = addDays(today, -(period - 1));
  const spans: { from: LocalDate; to: LocalDate }[] = [];
  if (weekly) {
    for (let i = kNumber("dashCompletedWeeklyBuckets") - 1; i >= 0; i--) {
      const to = addDays(today, -7 * i);
      const from = addDays(to, -6);
      spans.push({ from: from < start ? start : from, to });
    }
  } else for (let i = period - 1; i >= 0; i--) spans.push({ from: addDays(today, -i), to: addDays(today, -i) });
  // Each record finds its bucket through its day, in one pass.
  const completed = spans.map(({ from, to }) => ({ from, to, count: 0, points: 0, onTime: 0, late: 0 }));
  const spanOfDay = new Map<LocalDate, number>();
  spans.forEach(({ from, to }, i) => {
    for (let day = from; day <= to; day = addDays(day, 1)) if (!spanOfDay.has(day)) spanOfDay.set(day, i);
  });
  const thisWeek = weekStart(today, week);
  const weeks = kNumber("dashPointsWeeks");
  const pointsPerWeek = Array.from({ length: weeks }, (_, i) => ({ weekStart: addDays(thisWeek, -7 * (weeks - 1 - i)), points: 0, count: 0 }));
  const firstWeek = pointsPerWeek[0]?.weekStart;
  for (const r of history) {
    const span = spanOfDay.get(r.date);
    if (span !== undefined) {
      const bucket = completed[span]!;
      bucket.count++;
      bucket.points += r.points;
      if (r.onTime) bucket.onTime++;
      else bucket.late++;
    }
    if (firstWeek === undefined || r.date < firstWeek || r.date > addDays(thisWeek, 6)) continue;
    const w = Math.floor(dayDiff(firstWeek, r.date) / 7);
    pointsPerWeek[w]!.points += r.points;
    pointsPerWeek[w]!.count++;
  }
  return { completed, weekly, pointsPerWeek };
}

/** Progress by project and by tag, and tracked time against estimates per shown project. */
function breakdowns(
  input: DashboardInput,
  context: DashboardContext,
  tops: readonly Task[],
  leaves: readonly Task[],
  periodRecords: readonly CompletionRecord[],
): Pick<DashboardFigures, "projects" | "multiProject" | "tags" | "timeVsEstimate"> {
  const top = kNumber("dashBreakdownTop");
  const scope = input.projectId ?? null;
  const visibleProject = input.isVisibleProject ?? (() => true);
  const order = new Map((input.projects ?? []).map((p, i) => [p.id, i]));
  // Each leaf's projects and tags once, then every row reads its own group.
  const groupInto = <K, V>(groups: Map<K, V[]>, key: K, item: V) => {
    const group = groups.get(key);
    if (group) group.push(item);
    else groups.set(key, [item]);
  };
  const projectsOfLeaf = (leaf: Task) => {
    const root = context.root(leaf.id);
    return root ? context.projectsOf(root.id) : [];
  };
  const tagsOf = (leaf: Task): readonly string[] => {
    const root = context.root(leaf.id);
    const rootTags = root && root.id !== leaf.id ? root.tags : [];
    if (leaf.tags.length + rootTags.length === 0) return [];
    return [...new Set([...leaf.tags, ...rootTags].map((t) => t.name))];
  };
  const leavesOfProject = new Map<Id | null, Task[]>();
  const leavesOfTag = new Map<string | null, Task[]>();
  const tagNames: string[] = [];
  for (const leaf of leaves) {
    const projects = projectsOfLeaf(leaf);
    if (projects.length === 0) groupInto(leavesOfProject, null, leaf);
    for (const id of projects) groupInto(leavesOfProject, id, leaf);
    const names = tagsOf(leaf);
    if (names.length === 0) groupInto(leavesOfTag, null, leaf);
    for (const name of names) {
      if (!leavesOfTag.has(name)) tagNames.push(name);
      groupInto(leavesOfTag, name, leaf);
    }
  }
  const datedTopsOfProject = new Map<Id | null, Task[]>();
  for (const t of tops) {
    if (t.status === "done" || !t.dueDate) continue;
    const projects = context.projectsOf(t.id);
    if (projects.length === 0) groupInto(datedTopsOfProject, null, t);
    for (const id of projects) groupInto(datedTopsOfProject, id, t);
  }
  const recordsOf = <K,>(keysOf: (r: CompletionRecord) => readonly K[], none: K) => {
    const groups = new Map<K, CompletionRecord[]>();
    for (const r of periodRecords) {
      const keys = keysOf(r);
      if (keys.length === 0) groupInto(groups, none, r);
      for (const key of keys) groupInto(groups, key, r);
    }
    return groups;
  };
  const recordsOfProject = recordsOf<Id | null>((r) => r.projectIds, null);
  const recordsOfTag = recordsOf<string | null>((r) => r.tags, null);
  const overdue = overdueAt(input.now, context.zone);
  const dueSoon = dueSoonAt(input.now, context.zone);
  const progress = (projectId: Id | null): ProjectProgress => {
    const own = leavesOfProject.get(projectId) ?? [];
    const records = recordsOfProject.get(projectId) ?? [];
    const open = own.filter((t) => t.status !== "done");
    const dues = (datedTopsOfProject.get(projectId) ?? []).map((t) => t.dueDate!).sort();
    return {
      projectId,
      done: own.length - open.length,
      total: own.length,
      pointsDone: own.filter((t) => t.status === "done").reduce((s, t) => s + t.effort, 0),
      pointsTotal: own.reduce((s, t) => s + t.effort, 0),
      overdue: open.filter(overdue).length,
      dueSoon: open.filter(dueSoon).length,
      dueFrom: dues[0] ?? null,
      dueTo: dues.at(-1) ?? null,
      periodDone: records.length,
      periodPoints: records.reduce((s, r) => s + r.points, 0),
    };
  };
  const ids = (input.projects ?? []).map((p) => p.id).filter((id) => visibleProject(id) && (scope === null || id === scope));
  const rows = ids
    .map((id) => progress(id))
    .filter((row) => row.total > 0)
    .sort((a, b) => b.periodDone - a.periodDone || b.periodPoints - a.periodPoints || order.get(a.projectId!)! - order.get(b.projectId!)!)
    .slice(0, top);
  if (scope === null) {
    const none = progress(null);
    if (none.total > 0) rows.push(none);
  }
  const multiProject = scope === null && tops.some((t) => context.projectsOf(t.id).length > 1);
  // tags
  const tagOrder = new Map((input.tags ?? []).map((t, i) => [t.name, i]));
  const names = tagNames.sort((a, b) => (tagOrder.get(a) ?? Infinity) - (tagOrder.get(b) ?? Infinity) || (a < b ? -1 : a > b ? 1 : 0));
  const tagRow = (name: string | null): TagProgress => {
    const own = leavesOfTag.get(name) ?? [];
    const records = recordsOfTag.get(name) ?? [];
    return { name, done: own.filter((t) => t.status === "done").length, total: own.length, periodDone: records.length, periodPoints: records.reduce((s, r) => s + r.points, 0) };
  };
  const tags = names
    .map((name) => tagRow(name))
    .sort((a, b) => b.total - a.total)
    .slice(0, top);
  if (leavesOfTag.has(null)) tags.push(tagRow(null));
  // time against estimate
  const spentOf = new Map<Id, number>();
  for (const entry of input.timeEntries ?? []) if (isLive(entry)) spentOf.set(entry.taskId, (spentOf.get(entry.taskId) ?? 0) + entry.seconds);
  const timer = input.timer;
  if (timer && timer.state === "running" && timer.segmentStartedAt) {
    const running = Math.max(0, Math.floor((toMs(input.now) - toMs(timer.segmentStartedAt)) / 1000));
    spentOf.set(timer.taskId, (spentOf.get(timer.taskId) ?? 0) + running);
  }
  const timeVsEstimate = rows.flatMap((row) => {
    const estimated = (leavesOfProject.get(row.projectId) ?? []).filter((t) => (t.estimateSeconds ?? 0) > 0);
    if (estimated.length === 0) return [];
    const spent = estimated.reduce((s, t) => s + Math.max(0, spentOf.get(t.id) ?? 0), 0);
    const estimate = estimated.reduce((s, t) => s + t.estimateSeconds!, 0);
    return [{ projectId: row.projectId, spent, estimate, percent: Math.round((spent / estimate) * 100), over: spent > estimate }];
  });
  return { projects: rows, multiProject, tags, timeVsEstimate };
}
