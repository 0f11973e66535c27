// What the task, placement, template and smart-list commands read: the window's snapshot (the runner's
// Snapshot has this shape), plus the rows a command needs beyond it, and the facts several commands derive
// the same way: live look-ups, the lists of a task's root, the completion payload and stopping the timer.
import { localDateOf, type Zone } from "./dates";
import type { TimerState } from "./localRecords";
import { isLive, type Dependency, type Id, type Instant, type Json, type List, type ListProject, type Membership, type Project, type SmartList, type Tag, type Task, type Template } from "./model";
import { LayeredMap, RowIndexCache } from "./layeredMap";
import { buildTaskTree, replaceInTree, rootOf, subtreeEffort, type TaskTree } from "./tree";
import { appendEvent } from "./activity";
import type { IdGenerator } from "./ids";
import type { WriteOp, WriteOpOf } from "./writeOps";

export interface DataState {
  tasks: readonly Task[];
  memberships: readonly Membership[];
  lists: readonly List[];
  projects: readonly Project[];
  listProjects: readonly ListProject[];
  tags: readonly Tag[];
  /** The timer row and this device's id, when the command must stop a timer on what it removes. */
  timer?: { state: TimerState | null; deviceId: string } | null;
  dependencies?: readonly Dependency[];
  templates?: readonly Template[];
  smartLists?: readonly SmartList[];
  /** The user's zone; the device's when absent. */
  zone?: Zone;
}

/** Look-ups over one state, built once per command. */
interface TaskIndexes {
  tasks: ReadonlyMap<Id, Task>;
  tree: TaskTree<Task>;
}

/**
 * The indexes of a task table, made once per table: commands on an unchanged table share them, and a table that
 * only replaced some tasks in their places (a completion, a field edit) updates the last table's indexes.
 */
const taskIndexes = new RowIndexCache<Task, TaskIndexes>(
  (tasks) => ({ tasks: new Map(tasks.map((t) => [t.id, t])), tree: preparedTrees.get(tasks) ?? buildTaskTree(tasks) }),
  (index, tasks, at, before) => {
    const changed = new Map<Id, Task>();
    for (const i of at) {
      // With the same id twice in a table, only a fresh build tells which row the indexes hold.
      if (index.tasks.get(tasks[i]!.id) !== before[i]) return null;
      changed.set(tasks[i]!.id, tasks[i]!);
    }
    const tree = replaceInTree(index.tree, changed.values());
    return tree ? { tasks: LayeredMap.over(index.tasks, changed), tree } : null;
  },
  (task) => task.id,
);
/** Trees built ahead of their table's indexes (see prepareCommandIndexes). */
const preparedTrees = new WeakMap<readonly Task[], TaskTree<Task>>();
const listIndexes = new WeakMap<readonly List[], { lists: ReadonlyMap<Id, List>; inOrder: readonly List[]; rank: ReadonlyMap<Id, number> }>();
/** The memberships of each task, in stored order, made once per membership array. */
const membershipIndexes = new WeakMap<readonly Membership[], ReadonlyMap<Id, readonly Membership[]>>();

function membershipsByTask(memberships: readonly Membership[]): ReadonlyMap<Id, readonly Membership[]> {
  let index = membershipIndexes.get(memberships);
  if (!index) {
    const byTask = new Map<Id, Membership[]>();
    for (const m of memberships) {
      const of = byTask.get(m.taskId);
      if (of) of.push(m);
      else byTask.set(m.taskId, [m]);
    }
    membershipIndexes.set(memberships, (index = byTask));
  }
  return index;
}

/**
 * Builds the indexes a command reads (tasks by id and their tree, lists, memberships by task) ahead of the first
 * command, so that the first click after start finds them made and later changes update them in place. Made in
 * three steps, `pause()` awaited between two: the tree, the other indexes of the tasks and lists, the memberships.
 */
export async function prepareCommandIndexes(state: Pick<DataState, "tasks" | "lists" | "memberships">, pause: () => Promise<void>): Promise<void> {
  if (!preparedTrees.has(state.tasks)) preparedTrees.set(state.tasks, buildTaskTree(state.tasks));
  await pause();
  new StateIndex({ ...state, projects: [], listProjects: [], tags: [] });
  await pause();
  membershipsByTask(state.memberships);
}

export class StateIndex {
  readonly tasks: ReadonlyMap<Id, Task>;
  readonly tree: TaskTree<Task>;
  readonly lists: ReadonlyMap<Id, List>;
  readonly liveListsInOrder: readonly List[];
  private readonly listRank: ReadonlyMap<Id, number>;

  constructor(readonly state: DataState) {
    const tasks = taskIndexes.of(state.tasks);
    let lists = listIndexes.get(state.lists);
    if (!lists) {
      const inOrder = state.lists.filter(isLive).sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
      lists = { lists: new Map(state.lists.map((l) => [l.id, l])), inOrder, rank: new Map(inOrder.map((l, i) => [l.id, i])) };
      listIndexes.set(state.lists, lists);
    }
    this.tasks = tasks.tasks;
    this.tree = tasks.tree;
    this.lists = lists.lists;
    this.liveListsInOrder = lists.inOrder;
    this.listRank = lists.rank;
  }

  liveTask(id: Id): Task | null {
    const task = this.tree.byId.get(id);
    return task ?? null;
  }

  isLiveList(id: Id): boolean {
    return this.listRank.has(id);
  }

  /** Sorts list ids into list order (unknown or deleted lists last, in their given order). */
  inListOrder(ids: Iterable<Id>): Id[] {
    const rank = (id: Id) => this.listRank.get(id) ?? Number.MAX_SAFE_INTEGER;
    return [...ids].sort((a, b) => rank(a) - rank(b));
  }

  /** The live lists a task is a member of, in list order. */
  listsOfTask(id: Id): Id[] {
    const of = membershipsByTask(this.state.memberships).get(id) ?? [];
    return this.inListOrder(of.filter((m) => this.isLiveList(m.listId)).map((m) => m.listId));
  }

  /** The live lists of a task's root (its home list when it has no memberships). */
  rootListsOf(id: Id): Id[] {
    const root = rootOf(this.tree, id);
    if (!root) return [];
    const lists = this.listsOfTask(root.id);
    if (lists.length > 0) return lists;
    return this.isLiveList(root.listId) ? [root.listId] : [];
  }

  /** The order of the top-level tasks that are members of a list, by membership order. */
  membershipSequence(listId: Id): Id[] {
    return this.state.memberships
      .filter((m) => m.listId === listId && this.tree.byId.get(m.taskId)?.parentId === null)
      .sort((a, b) => a.order - b.order || (a.taskId < b.taskId ? -1 : 1))
      .map((m) => m.taskId);
  }

  /** The first project (in project order) of the first of these lists that belongs to a project. */
  firstProjectOf(listIds: readonly Id[]): Id | null {
    const projects = this.state.projects.filter(isLive).sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : 1));
    for (const listId of listIds) {
      const linked = new Set(this.state.listProjects.filter((l) => l.listId === listId).map((l) => l.projectId));
      const first = projects.find((p) => linked.has(p.id));
      if (first) return first.id;
    }
    return null;
  }
}

/** "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM" of a task's due, or null. */
export function dueAtOf(task: Pick<Task, "dueDate" | "dueTime">): string | null {
  if (!task.dueDate) return null;
  return task.dueTime ? `${task.dueDate}T${task.dueTime}` : task.dueDate;
}

/** The payload of "done" and "recurrenceRolled": what the dashboard reads a completion from. */
export function completionPayload(index: StateIndex, task: Task, now: Instant, zone: Zone, tree: TaskTree<Task> = index.tree): { [key: string]: Json } {
  const listIds = index.rootListsOf(task.id);
  return {
    taskTitle: task.title,
    points: subtreeEffort(tree, task.id),
    listIds,
    projectId: index.firstProjectOf(listIds),
    dueAt: dueAtOf(task),
    onTime: !task.dueDate || localDateOf(now, zone) <= task.dueDate,
  };
}

export interface TimerStop {
  writes: WriteOp[];
  events: WriteOpOf<"event.append">[];
  consequence: { taskId: Id; durationSeconds: number; idleDiscardedSeconds: number };
}

/**
 * Stops the timer when it runs on one of `taskIds`: the running segment becomes a session entry, the row is
 * cleared and the stop is recorded. Null when the timer is elsewhere or idle.
 */
export function stopTimerOn(state: DataState, taskIds: ReadonlySet<Id>, now: Instant, ids: IdGenerator): TimerStop | null {
  const timer = state.timer?.state;
  if (!timer || !taskIds.has(timer.taskId)) return null;
  const writes: WriteOp[] = [];
  const events: WriteOpOf<"event.append">[] = [];
  const segment = timer.state === "running" && timer.segmentStartedAt ? Math.max(0, Math.floor((Date.parse(now) - Date.parse(timer.segmentStartedAt)) / 1000)) : 0;
  if (segment > 0) {
    writes.push({
      kind: "timeEntry.insert",
      row: { id: ids.next("te"), taskId: timer.taskId, kind: "session", seconds: segment, startedAt: timer.segmentStartedAt!, endedAt: now, deviceId: state.timer!.deviceId, authorId: null },
    });
  }
  writes.push({ kind: "timer.clear" });
  // Idle time set aside keeps growing until the deletion, as it would until a stop.
  const idleSince = timer.state === "paused_idle" && timer.pausedAt ? Math.max(0, Math.floor((Date.parse(now) - Date.parse(timer.pausedAt)) / 1000)) : 0;
  const idle = timer.state === "paused_idle" ? Math.max(timer.idlePendingS, Number.isFinite(idleSince) ? idleSince : 0) : 0;
  const taskTitle = state.tasks.find((t) => t.id === timer.taskId)?.title ?? "";
  const event = (kind: string, payload: { [key: string]: Json }) =>
    events.push(appendEvent(ids, { at: now, entityType: "task", entityId: timer.taskId, taskId: timer.taskId, kind, payload: { taskTitle, ...payload } }));
  if (idle > 0) event("idleTimeDiscarded", { seconds: idle });
  const durationSeconds = timer.bankedS + segment;
  event("timerStopped", { durationSeconds });
  return { writes, events, consequence: { taskId: timer.taskId, durationSeconds, idleDiscardedSeconds: idle } };
}
