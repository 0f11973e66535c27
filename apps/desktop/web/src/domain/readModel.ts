// The read model of a window: the stored rows turned into what the user may see and do with each task.
// A task is deleted (itself or an ancestor tombstoned), noAccess (every list of its root is a share that
// ended), locked (the PIN lock is closed and every list of its root is locked) or visible; its access is the
// role of its root's home list. Lists and projects carry their lock state, and every visible top-level task
// its place in each list it shows under.
//
// Building it, step by step:
//  1. locks: nothing is locked without a PIN; a list is effectively locked when it has a lock row or one of
//     its projects has one;
//  2. shares: the role of each list (its own active share, else the best active share of its projects, else
//     owner) and the lists whose sharing ended;
//  3. per task: its root and whether it or an ancestor is deleted (memoised, so each chain is walked once);
//  4. per task: visibility, access and the lists it shows under; the order of top-level tasks per list.
import { LayeredMap, MapView, noteReplaced, notedReplacements } from "./layeredMap";
import { compareSiblings, isLive, type Id, type List, type ListProject, type LocalLock, type Membership, type Project, type Task } from "./model";
import { childPositions, MISSING_PARENT, parentPositions, positionsById } from "./rowIndexes";
import { MAX_TREE_DEPTH } from "./tree";

export type Role = "owner" | "editor" | "viewer";
export type Visibility = "visible" | "locked" | "noAccess" | "deleted";

/** A share this device knows of (the fields the read model uses). */
export interface ShareFacts {
  entity: "list" | "project";
  entityId: Id;
  role: Role;
  status: "active" | "ended";
}

/** The stored rows the model is built from; tasks include deleted ones. */
export interface ReadModelRows {
  lists: readonly List[];
  projects: readonly Project[];
  listProjects: readonly ListProject[];
  tasks: readonly Task[];
  memberships: readonly Membership[];
  locks: readonly LocalLock[];
  shares: readonly ShareFacts[];
}

/** What the PIN lock tells: whether a PIN is set on this device and whether the lock is open. */
export interface SessionFacts {
  hasPin: boolean;
  unlocked: boolean;
}

export interface TaskRow {
  task: Task;
  rootId: Id;
  access: Role;
  visibility: Visibility;
  /** The lists the task's root shows under (locked lists left out while the lock is closed). */
  listIds: Id[];
}

export type ListLock = "none" | "locked" | "inLockedProject";

export interface ListEntry {
  list: List;
  lock: ListLock;
  hidden: boolean;
  unlisted: boolean;
  projectIds: Id[];
}

export interface ProjectEntry {
  project: Project;
  locked: boolean;
  hidden: boolean;
  /** Its lists that are neither hidden nor in a hidden project, in list order. */
  listIds: Id[];
}

export interface LockState {
  lockedLists: ReadonlySet<Id>;
  lockedProjects: ReadonlySet<Id>;
  inLockedProject: ReadonlySet<Id>;
  effective: ReadonlySet<Id>;
}

export interface ShareState {
  listRole: ReadonlyMap<Id, Role>;
  projectRole: ReadonlyMap<Id, Role>;
  endedLists: ReadonlySet<Id>;
  /** The lists and projects whose share with this user ended (their rows may be gone). */
  endedRoots: ReadonlySet<Id>;
}

export interface AccessIndex {
  rows: ReadonlyMap<Id, TaskRow>;
  visible: readonly TaskRow[];
  locks: LockState;
  shares: ShareState;
  unlocked: boolean;
}

export interface ReadModel {
  access: AccessIndex;
  /** The visible rows, in the order of the stored tasks. */
  tasks: readonly TaskRow[];
  /** The live lists in list order. */
  lists: readonly ListEntry[];
  /** The live projects in project order. */
  projects: readonly ProjectEntry[];
  hasPin: boolean;
  unlocked: boolean;
  /** List id → task id → membership order, for visible top-level tasks in visible lists. */
  taskOrderByList: ReadonlyMap<Id, ReadonlyMap<Id, number>>;
  /** Tasks whose root is in an effectively locked list: never sent to the assistant. */
  aiExcludedTasks: ReadonlySet<Id>;
  /** Every list of a task's root, by root id, in list order (live lists; the home list when it has none). */
  rootLists: ReadonlyMap<Id, readonly Id[]>;
  /** The projects of each live list, in project order. */
  projectsOfList: ReadonlyMap<Id, readonly Id[]>;
}

const ROLE_RANK: Readonly<Record<Role, number>> = { viewer: 0, editor: 1, owner: 2 };

/** Writes are refused for a viewer. */
export function canWrite(role: Role): boolean {
  return role !== "viewer";
}

/** Sort key of lists and projects: order, then id. */
function byOrder(a: { order: number; id: Id }, b: { order: number; id: Id }): number {
  return a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

function lockState(rows: ReadModelRows, session: SessionFacts, projectsOfList: ReadonlyMap<Id, readonly Id[]>): LockState {
  const lockedLists = new Set<Id>();
  const lockedProjects = new Set<Id>();
  const inLockedProject = new Set<Id>();
  if (session.hasPin) {
    for (const lock of rows.locks) (lock.entityType === "list" ? lockedLists : lockedProjects).add(lock.entityId);
    for (const [listId, projectIds] of projectsOfList) {
      if (projectIds.some((id) => lockedProjects.has(id))) inLockedProject.add(listId);
    }
  }
  return { lockedLists, lockedProjects, inLockedProject, effective: new Set([...lockedLists, ...inLockedProject]) };
}

function shareState(rows: ReadModelRows, projectsOfList: ReadonlyMap<Id, readonly Id[]>): ShareState {
  const listRole = new Map<Id, Role>();
  const projectRole = new Map<Id, Role>();
  const endedList = new Set<Id>();
  const endedProject = new Set<Id>();
  for (const share of rows.shares) {
    if (share.status === "active") (share.entity === "list" ? listRole : projectRole).set(share.entityId, share.role);
    else (share.entity === "list" ? endedList : endedProject).add(share.entityId);
  }
  const endedLists = new Set<Id>();
  for (const [listId, projectIds] of projectsOfList) {
    if (listRole.has(listId) || projectIds.some((id) => projectRole.has(id))) continue;
    if (endedList.has(listId) || projectIds.some((id) => endedProject.has(id))) endedLists.add(listId);
  }
  return { listRole, projectRole, endedLists, endedRoots: new Set([...endedList, ...endedProject]) };
}

/** The role of a list: its own active share, else the best active share of its projects, else owner. */
export function roleOfList(shares: ShareState, projectsOfList: ReadonlyMap<Id, readonly Id[]>, listId: Id): Role {
  const own = shares.listRole.get(listId);
  if (own) return own;
  let best: Role | null = null;
  for (const projectId of projectsOfList.get(listId) ?? []) {
    const role = shares.projectRole.get(projectId);
    if (role && (best === null || ROLE_RANK[role] > ROLE_RANK[best])) best = role;
  }
  return best ?? "owner";
}

/** Not yet walked, and walked without finding a root: the two marks of a task's root index besides an index. */
const UNKNOWN = -2;
const NO_ROOT = -1;

/**
 * The rows of a full build by task id: the build's index of ids over its rows by position, so the build makes
 * no map of its own for them. In the order the ids first come in the stored tasks, like a map filled in that
 * order. Neither changes after it is made.
 */
class IndexedRows extends MapView<Id, TaskRow> {
  constructor(
    private readonly indexOf: ReadonlyMap<Id, number>,
    private readonly rowAt: readonly (TaskRow | undefined)[],
    readonly size: number,
  ) {
    super();
  }

  get(id: Id): TaskRow | undefined {
    const at = this.indexOf.get(id);
    return at === undefined ? undefined : this.rowAt[at];
  }
  has(id: Id): boolean {
    return this.get(id) !== undefined;
  }
  *entries(): MapIterator<[Id, TaskRow]> {
    for (const [id, at] of this.indexOf) {
      const row = this.rowAt[at];
      if (row) yield [id, row];
    }
  }
}

/**
 * The lists of each root by root id, answered from the build's per-root facts through its index of ids, so the
 * build makes no map of its own for them. In the order the build first met each root (the stored order of the
 * first task of its tree), like a map filled in that order. Neither changes after it is made.
 */
class IndexedRootLists extends MapView<Id, readonly Id[]> {
  // Fields of its own kind (#) so that the view compares with another by its entries alone.
  readonly #tasks: readonly Task[];
  readonly #indexOf: ReadonlyMap<Id, number>;
  readonly #standsFor: Int32Array | null;
  readonly #rootAt: Int32Array;
  readonly #factsAt: readonly ({ lists: Id[] } | undefined)[];

  constructor(
    tasks: readonly Task[],
    indexOf: ReadonlyMap<Id, number>,
    standsFor: Int32Array | null,
    rootAt: Int32Array,
    factsAt: readonly ({ lists: Id[] } | undefined)[],
    readonly size: number,
  ) {
    super();
    this.#tasks = tasks;
    this.#indexOf = indexOf;
    this.#standsFor = standsFor;
    this.#rootAt = rootAt;
    this.#factsAt = factsAt;
  }

  get(id: Id): readonly Id[] | undefined {
    const at = this.#indexOf.get(id);
    return at === undefined ? undefined : this.#factsAt[at]?.lists;
  }
  has(id: Id): boolean {
    return this.get(id) !== undefined;
  }
  *entries(): MapIterator<[Id, readonly Id[]]> {
    const count = this.#tasks.length;
    const met = new Uint8Array(count);
    for (let i = 0; i < count; i++) {
      const root = this.#rootAt[this.#standsFor === null ? i : this.#standsFor[i]!]!;
      if (root < 0 || met[root] === 1) continue;
      met[root] = 1;
      yield [this.#tasks[root]!.id, this.#factsAt[root]!.lists];
    }
  }
}

/**
 * Builds the read model from stored rows and the PIN lock's facts.
 *
 * @example
 *   const model = buildReadModel(rows, { hasPin: false, unlocked: false });
 *   const visibleUnderInbox = model.taskOrderByList.get("list_inbox");
 */
export function buildReadModel(rows: ReadModelRows, session: SessionFacts): ReadModel {
  // 1. live lists and projects, and the links between them
  const liveLists = rows.lists.filter(isLive).sort(byOrder);
  const liveProjects = rows.projects.filter(isLive).sort(byOrder);
  const listRank = new Map<Id, number>(liveLists.map((list, index) => [list.id, index]));
  const projectRank = new Map<Id, number>(liveProjects.map((project, index) => [project.id, index]));
  const projectsOfList = new Map<Id, Id[]>(liveLists.map((list) => [list.id, []]));
  for (const link of rows.listProjects) {
    if (projectRank.has(link.projectId)) projectsOfList.get(link.listId)?.push(link.projectId);
  }
  for (const ids of projectsOfList.values()) ids.sort((a, b) => projectRank.get(a)! - projectRank.get(b)!);

  const locks = lockState(rows, session, projectsOfList);
  const shares = shareState(rows, projectsOfList);
  const closed = session.hasPin && !session.unlocked;

  // 2. list and project entries
  const listEntries: ListEntry[] = liveLists.map((list) => {
    const lock: ListLock = locks.lockedLists.has(list.id) ? "locked" : locks.inLockedProject.has(list.id) ? "inLockedProject" : "none";
    return { list, lock, hidden: closed && lock !== "none", unlisted: closed && lock === "inLockedProject", projectIds: projectsOfList.get(list.id)! };
  });
  const hiddenLists = new Set(listEntries.filter((e) => e.hidden).map((e) => e.list.id));
  const listsOfProject = new Map<Id, Id[]>(liveProjects.map((p) => [p.id, []]));
  for (const entry of listEntries) {
    if (hiddenLists.has(entry.list.id)) continue;
    for (const projectId of entry.projectIds) listsOfProject.get(projectId)!.push(entry.list.id);
  }
  const projectEntries: ProjectEntry[] = liveProjects.map((project) => {
    const locked = locks.lockedProjects.has(project.id);
    return { project, locked, hidden: closed && locked, listIds: listsOfProject.get(project.id)! };
  });

  // 3. where each task id stands. The facts below are kept per task id in arrays by that index, which costs
  // far less than a map per fact. Ids are unique in a store; should one come twice, its last row stands for it.
  const tasks = rows.tasks;
  const count = tasks.length;
  // Shared with the runner's view of the same array, and carried over to the next array while ids stay in place.
  const indexOf = positionsById(tasks);
  const standsFor = indexOf.size === count ? null : Int32Array.from(tasks, (task) => indexOf.get(task.id)!);
  // Shared the same way: where each task's parent stands.
  const parentOf = parentPositions(tasks);

  // 4. the memberships of each task, in list order
  const membershipsAt: (Membership[] | undefined)[] = new Array(count);
  for (const membership of rows.memberships) {
    const rank = listRank.get(membership.listId);
    if (rank === undefined) continue;
    const at = indexOf.get(membership.taskId);
    if (at === undefined) continue;
    const of = membershipsAt[at];
    if (of === undefined) {
      membershipsAt[at] = [membership];
      continue;
    }
    // Kept in list order as they come (a task is in few lists): after every membership of a list not later.
    let place = of.length;
    of.push(membership);
    while (place > 0 && listRank.get(of[place - 1]!.listId)! > rank) {
      of[place] = of[place - 1]!;
      place--;
    }
    of[place] = membership;
  }

  // 5. root and deletion of each task, each chain walked once
  /** The index of each task's root; NO_ROOT for a chain without one (a loop, a missing parent, too deep). */
  const rootAt = new Int32Array(count).fill(UNKNOWN);
  /** 1 for a task that is deleted itself or below a deleted task. */
  const deletedAt = new Uint8Array(count);
  const walk: Task[] = [];
  const walkAt: number[] = [];
  for (let start = 0; start < count; start++) {
    const startAt = standsFor === null ? start : standsFor[start]!;
    if (rootAt[startAt] !== UNKNOWN) continue;
    const first = tasks[start]!;
    // Most tasks are roots or come after their parent: their facts follow at once, without a walk.
    if (first.parentId === null) {
      rootAt[startAt] = startAt;
      if (!isLive(first)) deletedAt[startAt] = 1;
      continue;
    }
    const parentAt = parentOf[start]!;
    if (parentAt === MISSING_PARENT) {
      rootAt[startAt] = NO_ROOT;
      if (!isLive(first)) deletedAt[startAt] = 1;
      continue;
    }
    const parentRoot = rootAt[parentAt]!;
    if (parentRoot !== UNKNOWN) {
      rootAt[startAt] = parentRoot;
      if (deletedAt[parentAt] === 1 || !isLive(first)) deletedAt[startAt] = 1;
      continue;
    }
    walk.length = 0;
    walkAt.length = 0;
    let task: Task | undefined = tasks[start];
    let at = startAt;
    /** Where the task looked at stands in the array: its parent is found from there. */
    let position = start;
    let root = NO_ROOT;
    let deleted = false;
    while (task) {
      const known = rootAt[at]!;
      if (known !== UNKNOWN) {
        root = known;
        deleted = deletedAt[at] === 1;
        break;
      }
      // Chains are short: a look through the walk finds a loop sooner than a set would.
      if (walk.length > MAX_TREE_DEPTH || walk.includes(task)) {
        root = NO_ROOT;
        break;
      }
      walk.push(task);
      walkAt.push(at);
      if (task.parentId === null) {
        root = at;
        break;
      }
      const parentAt = parentOf[position]!;
      if (parentAt === MISSING_PARENT) break;
      at = parentAt;
      position = parentAt;
      task = tasks[at];
    }
    // Walk back down: each task is deleted when it or anything above it is.
    for (let i = walk.length - 1; i >= 0; i--) {
      deleted = deleted || !isLive(walk[i]!);
      rootAt[walkAt[i]!] = root;
      if (deleted) deletedAt[walkAt[i]!] = 1;
    }
  }

  // 6. what each root decides for its whole tree, then each task's row and its place in each visible list
  interface RootFacts {
    lists: Id[];
    listIds: Id[];
    visibility: Visibility;
    access: Role;
    aiExcluded: boolean;
  }
  const factsAt: (RootFacts | undefined)[] = new Array(count);
  let rootCount = 0;
  /** The role of each home list, worked out once per list rather than once per root. */
  const roleOfHome = new Map<Id, Role>();
  const factsOf = (root: Task, at: number): RootFacts => {
    let facts = factsAt[at];
    if (facts) return facts;
    const of = membershipsAt[at];
    const homeLive = listRank.has(root.listId);
    const lists = of ? of.map((m) => m.listId) : homeLive ? [root.listId] : [];
    let ended = lists.length > 0;
    let locked = lists.length > 0;
    let anyLocked = false;
    for (const id of lists) {
      if (!shares.endedLists.has(id)) ended = false;
      if (locks.effective.has(id)) anyLocked = true;
      else locked = false;
    }
    const homeListId = homeLive ? root.listId : (lists[0] ?? root.listId);
    let access = roleOfHome.get(homeListId);
    if (access === undefined) roleOfHome.set(homeListId, (access = roleOfList(shares, projectsOfList, homeListId)));
    facts = {
      lists,
      listIds: closed && anyLocked ? lists.filter((id) => !locks.effective.has(id)) : lists,
      visibility: ended ? "noAccess" : closed && locked ? "locked" : "visible",
      access,
      aiExcluded: anyLocked,
    };
    rootCount++;
    factsAt[at] = facts;
    return facts;
  };
  const taskOrderByList = new Map<Id, Map<Id, number>>();
  for (const entry of listEntries) if (!entry.hidden) taskOrderByList.set(entry.list.id, new Map());
  const rowAt: (TaskRow | undefined)[] = new Array(count);
  let rowCount = 0;
  const visible: TaskRow[] = [];
  const aiExcludedTasks = new Set<Id>();
  for (let i = 0; i < count; i++) {
    const at = standsFor === null ? i : standsFor[i]!;
    const rootIndex = rootAt[at]!;
    if (rootIndex < 0) continue;
    const task = tasks[i]!;
    const root = tasks[rootIndex]!;
    const facts = factsOf(root, rootIndex);
    const visibility: Visibility = deletedAt[at] === 1 ? "deleted" : facts.visibility;
    if (facts.aiExcluded) aiExcludedTasks.add(task.id);
    const row: TaskRow = { task, rootId: root.id, access: facts.access, visibility, listIds: facts.listIds };
    if (rowAt[at] === undefined) rowCount++;
    rowAt[at] = row;
    if (visibility !== "visible") continue;
    visible.push(row);
    if (task.parentId !== null) continue;
    const of = membershipsAt[at];
    if (of) {
      for (const membership of of) taskOrderByList.get(membership.listId)?.set(task.id, membership.order);
    } else {
      for (const listId of row.listIds) taskOrderByList.get(listId)?.set(task.id, task.order);
    }
  }
  const rowsById = new IndexedRows(indexOf, rowAt, rowCount);
  const rootLists = new IndexedRootLists(tasks, indexOf, standsFor, rootAt, factsAt, rootCount);

  return {
    access: { rows: rowsById, visible, locks, shares, unlocked: session.unlocked },
    tasks: visible,
    lists: listEntries,
    projects: projectEntries,
    hasPin: session.hasPin,
    unlocked: session.unlocked,
    taskOrderByList,
    aiExcludedTasks,
    rootLists,
    projectsOfList,
  };
}

/** The same items in the same order: the same rows, or rows equal in what `same` compares. */
function sameItems<T>(a: readonly T[], b: readonly T[], same: (x: T, y: T) => boolean = (x, y) => x === y): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !same(a[i]!, b[i]!)) return false;
  return true;
}

/**
 * The model of `rows` made from `previous`, the model of `before`, when only fields of tasks that decide
 * nothing beyond their own row changed: the same tasks in the same places, each with its parent, home list and
 * order as before, none brought back from deletion and none deleted without every live task below it, and
 * every other kind of row the same. Answers `previous` itself when no row it
 * shows changed, and null for any other change, which needs a full build.
 *
 * @example
 *   const next = updateReadModel(model, rows, changedRows, session) ?? buildReadModel(changedRows, session);
 */
export function updateReadModel(previous: ReadModel, before: ReadModelRows, rows: ReadModelRows, session: SessionFacts): ReadModel | null {
  if (session.hasPin !== previous.hasPin || session.unlocked !== previous.unlocked) return null;
  if (
    !sameItems(before.lists, rows.lists) ||
    !sameItems(before.projects, rows.projects) ||
    !sameItems(before.listProjects, rows.listProjects) ||
    !sameItems(before.memberships, rows.memberships) ||
    !sameItems(before.locks, rows.locks, (a, b) => a.entityType === b.entityType && a.entityId === b.entityId) ||
    !sameItems(before.shares, rows.shares, (a, b) => a.entity === b.entity && a.entityId === b.entityId && a.role === b.role && a.status === b.status) ||
    before.tasks.length !== rows.tasks.length
  ) {
    return null;
  }
  // The same task array (a re-read after a commit that found what was shown): no row changed.
  if (before.tasks === rows.tasks) return previous;
  const changes = new Map<Id, TaskRow>();
  const replaced = new Map<TaskRow, TaskRow>();
  const deleted = new Set<Id>();
  // Where the task array's maker noted the positions it replaced, only those are looked at.
  const noted = notedReplacements(before.tasks, rows.tasks);
  const looked = noted === null ? rows.tasks.length : noted.length;
  for (let k = 0; k < looked; k++) {
    const i = noted === null ? k : noted[k]!;
    const was = before.tasks[i]!;
    const task = rows.tasks[i]!;
    if (was === task) continue;
    if (was.id !== task.id || was.parentId !== task.parentId || was.listId !== task.listId || was.order !== task.order || (!isLive(was) && isLive(task))) {
      return null;
    }
    const old = changes.get(task.id) ?? previous.access.rows.get(task.id);
    if (old === undefined) continue; // a task without a root has no row either way
    // Another task of the same id may own the row: only a full build tells which.
    if (old.task !== was) return null;
    const dies = isLive(was) && !isLive(task);
    if (dies) deleted.add(task.id);
    const row: TaskRow = dies ? { ...old, task, visibility: "deleted" } : { ...old, task };
    changes.set(task.id, row);
    replaced.set(old, row);
  }
  if (changes.size === 0) return previous;
  // A deletion leaves other rows as they were only when it took every live task below it along.
  if (deleted.size > 0 && leavesLiveChild(rows.tasks, deleted)) return null;
  const rowsById = LayeredMap.over(previous.access.rows, changes);
  let visible = visibleWithout(previous.tasks, replaced, positionsById(rows.tasks));
  if (visible === null) {
    visible = [];
    for (const row of previous.tasks) {
      const now = replaced.get(row) ?? row;
      if (now.visibility === "visible") visible.push(now);
    }
  }
  const taskOrderByList = deleted.size > 0 ? withoutRoots(previous, deleted) : previous.taskOrderByList;
  return { ...previous, access: { ...previous.access, rows: rowsById, visible }, tasks: visible, taskOrderByList };
}

/** Whether a live task has its parent among `deleted`: a look at the children of each, not at every task. */
function leavesLiveChild(tasks: readonly Task[], deleted: ReadonlySet<Id>): boolean {
  const children = childPositions(tasks);
  for (const id of deleted) {
    for (const at of children.get(id) ?? []) if (isLive(tasks[at]!)) return true;
  }
  return false;
}

/**
 * The visible rows with the `replaced` ones in their places and those that stopped showing left out. Visible
 * rows keep the order of the stored tasks, so each replaced row is found by a search on its task's stored
 * position (`storedAt`): a few look-ups per changed row and one copy, not a look-up per row. Null when a row is
 * not where the search leads (the same id twice), for the caller's full pass.
 */
function visibleWithout(rows: readonly TaskRow[], replaced: ReadonlyMap<TaskRow, TaskRow>, storedAt: ReadonlyMap<Id, number>): TaskRow[] | null {
  // 1. where each replaced row stands among the visible ones;
  const found: number[] = [];
  const gone: number[] = [];
  for (const [old, row] of replaced) {
    if (old.visibility !== "visible") continue;
    const target = storedAt.get(old.task.id);
    if (target === undefined) return null;
    let low = 0;
    let high = rows.length - 1;
    let at = -1;
    while (low <= high) {
      const mid = (low + high) >> 1;
      const stored = storedAt.get(rows[mid]!.task.id) ?? -1;
      if (stored < target) low = mid + 1;
      else if (stored > target) high = mid - 1;
      else {
        at = mid;
        break;
      }
    }
    if (at < 0 || rows[at] !== old) return null;
    if (row.visibility === "visible") found.push(at);
    else gone.push(at);
  }
  // 2. one copy: with every row in its place, whoever indexed the rows before reads only the replaced positions;
  if (gone.length === 0) {
    const out = rows.slice();
    for (const at of found) out[at] = replaced.get(rows[at]!)!;
    noteReplaced(rows, out, found);
    return out;
  }
  // 3. else the rows between those that stopped showing, then each replaced one in its place, which moved up by
  // the rows gone before it.
  gone.sort((a, b) => a - b);
  const left: TaskRow[] = new Array(rows.length - gone.length);
  let k = 0;
  let from = 0;
  for (const at of [...gone, rows.length]) {
    for (let i = from; i < at; i++) left[k++] = rows[i]!;
    from = at + 1;
  }
  found.sort((a, b) => a - b);
  let before = 0;
  for (const at of found) {
    while (before < gone.length && gone[before]! < at) before++;
    left[at - before] = replaced.get(rows[at]!)!;
  }
  return left;
}

/** The lists' orders of top-level tasks without the `roots` that were deleted. */
function withoutRoots(previous: ReadModel, roots: ReadonlySet<Id>): ReadonlyMap<Id, ReadonlyMap<Id, number>> {
  const copies = new Map<Id, Map<Id, number>>();
  for (const id of roots) {
    for (const listId of previous.rootLists.get(id) ?? []) {
      const of = copies.get(listId) ?? previous.taskOrderByList.get(listId);
      if (!of?.has(id)) continue;
      let copy = copies.get(listId);
      if (!copy) copies.set(listId, (copy = new Map(of)));
      copy.delete(id);
    }
  }
  if (copies.size === 0) return previous.taskOrderByList;
  const orders = new Map(previous.taskOrderByList);
  for (const [listId, copy] of copies) orders.set(listId, copy);
  return orders;
}

/** What a window knows of a task id; an unknown id reads as a viewer without access. */
export function rowOf(model: ReadModel, taskId: Id): { access: Role; visibility: Visibility; row: TaskRow | null } {
  const row = model.access.rows.get(taskId);
  if (!row) return { access: "viewer", visibility: "noAccess", row: null };
  return { access: row.access, visibility: row.visibility, row };
}

/** A live list the user can see (not hidden behind the lock). */
export function isListVisible(model: ReadModel, listId: Id): boolean {
  return model.taskOrderByList.has(listId);
}

/**
 * The visible top-level tasks of a list in membership order (ties: sibling order).
 *
 * @example
 *   const rows = topLevelRowsOf(model, listId);
 */
export function topLevelRowsOf(model: ReadModel, listId: Id): TaskRow[] {
  const orders = model.taskOrderByList.get(listId);
  if (!orders) return [];
  const kept = topLevelOrders.get(orders);
  if (kept) return kept.map((id) => model.access.rows.get(id)!);
  const rows = [...orders.keys()].map((id) => model.access.rows.get(id)!);
  rows.sort((a, b) => orders.get(a.task.id)! - orders.get(b.task.id)! || compareSiblings(a.task, b.task));
  // Where no two rows share a place, their order is the places' alone, which hold for as long as this map lives
  // (a model updated for some tasks' own fields keeps it): the ids are kept, and the next ask takes the rows.
  for (let i = 1; i < rows.length; i++) if (orders.get(rows[i - 1]!.task.id) === orders.get(rows[i]!.task.id)) return rows;
  topLevelOrders.set(orders, rows.map((row) => row.task.id));
  return rows;
}

/** The top-level ids of a list in their order, per map of the list's places, when no two places are the same. */
const topLevelOrders = new WeakMap<ReadonlyMap<Id, number>, readonly Id[]>();
