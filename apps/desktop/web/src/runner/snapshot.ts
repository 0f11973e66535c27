// A window's snapshot of its data source and how pending writes show in it before the store has them: the
// writes are applied in memory with the same meaning the store gives them (domain/memoryWrites), an
// operation that cannot apply is simply left out, and typed text is laid over the result last.
import type { SnapshotPatch } from "../domain/commandResult";
import { emptyMemoryState, linkKey, membershipKey, type MemoryState, type TaskRecord } from "../domain/memoryState";
import { MapView, noteReplaced, showsRowsAt } from "../domain/layeredMap";
import { childPositions, positionsById } from "../domain/rowIndexes";
import { applyInMemory } from "../domain/memoryWrites";
import { isLive, type Id, type Instant, type List, type ListProject, type Membership, type Project, type Tag, type TagRef, type Task } from "../domain/model";
import type { WriteOp } from "../domain/writeOps";

/** The data a window computes its commands on; deleted rows included. */
export interface Snapshot {
  tasks: Task[];
  memberships: Membership[];
  lists: List[];
  projects: Project[];
  listProjects: ListProject[];
  tags: Tag[];
}

export type SnapshotPart = keyof Snapshot;
export const SNAPSHOT_PARTS: readonly SnapshotPart[] = ["tasks", "memberships", "lists", "projects", "listProjects", "tags"];

export function emptySnapshot(): Snapshot {
  return { tasks: [], memberships: [], lists: [], projects: [], listProjects: [], tags: [] };
}

/** A change waiting for its commit, numbered in call order. */
export interface PendingEntry {
  seq: number;
  patches: readonly SnapshotPatch[];
  writes: readonly WriteOp[];
  now: Instant;
}

/** Typed text kept visible until its commit succeeds. */
export interface TypedValue {
  entity: "task" | "list" | "project";
  entityId: Id;
  field: string;
  value: unknown;
}

export type TypedOverlay = ReadonlyMap<string, { write: TypedValue; seq: number }>;

export function typedKey(write: Pick<TypedValue, "entity" | "entityId" | "field">): string {
  return `${write.entity}:${write.entityId}:${write.field}`;
}

/** The in-memory tables of each snapshot made so far: writes in memory copy a table before they change it. */
const memoryOfSnapshot = new WeakMap<Snapshot, { state: MemoryState; origins: Map<object, Task> }>();

/** The snapshot as in-memory tables, and the task each unchanged task record came from. */
function toMemory(snapshot: Snapshot): { state: MemoryState; origins: Map<object, Task> } {
  let memory = memoryOfSnapshot.get(snapshot);
  if (!memory) memoryOfSnapshot.set(snapshot, (memory = tablesOf(snapshot)));
  return memory;
}

/** The lists as in-memory records. */
function putLists(state: MemoryState, lists: readonly List[]): void {
  for (const list of lists) state.lists.set(list.id, { ...list, dueDate: null });
}

function tablesOf(snapshot: Snapshot): { state: MemoryState; origins: Map<object, Task> } {
  const state = emptyMemoryState();
  const origins = new Map<object, Task>();
  putLists(state, snapshot.lists);
  for (const project of snapshot.projects) state.projects.set(project.id, project);
  for (const tag of snapshot.tags) state.tags.set(tag.id, tag);
  for (const task of snapshot.tasks) {
    // A plain copy whose tags are left undefined costs far less than a copy without the key. Records become
    // tasks again only in fromMemory, which gives every record it turns into a task its tags.
    const record = { ...task, tags: undefined } as TaskRecord;
    state.tasks.set(task.id, record);
    origins.set(record, task);
    for (const tag of task.tags) state.taskTags.set(linkKey(task.id, tag.id), { taskId: task.id, tagId: tag.id });
  }
  for (const m of snapshot.memberships) state.memberships.set(membershipKey(m.taskId, m.listId), m);
  for (const link of snapshot.listProjects) state.listProjects.set(linkKey(link.listId, link.projectId), link);
  return { state, origins };
}

function byNameThenId(a: TagRef, b: TagRef): number {
  return a.name < b.name ? -1 : a.name > b.name ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/**
 * Back to a snapshot: rows keep the base's order, a new task goes after the last task of its home list, and
 * each task's tags are its live tags by name.
 */
function fromMemory(state: MemoryState, base: Snapshot, origins: Map<object, Task>, changedTags: boolean): Snapshot {
  const tagsOf = new Map<Id, TagRef[]>();
  if (changedTags) {
    for (const link of state.taskTags.values()) {
      const tag = state.tags.get(link.tagId);
      if (!tag || !isLive(tag)) continue;
      let refs = tagsOf.get(link.taskId);
      if (!refs) tagsOf.set(link.taskId, (refs = []));
      refs.push({ id: tag.id, name: tag.name, color: tag.color });
    }
    for (const refs of tagsOf.values()) refs.sort(byNameThenId);
  }
  const baseTasks = new Map(base.tasks.map((task) => [task.id, task]));
  const withTags = (id: Id): Task => {
    const record = state.tasks.get(id)!;
    const unchanged = origins.get(record);
    if (unchanged && !changedTags) return unchanged;
    return { ...record, tags: changedTags ? (tagsOf.get(id) ?? []) : (baseTasks.get(id)?.tags ?? []) };
  };
  const tasks: Task[] = [];
  const added = [...state.tasks.keys()].filter((id) => !baseTasks.has(id));
  for (const task of base.tasks) if (state.tasks.has(task.id)) tasks.push(withTags(task.id));
  return {
    tasks: withNewTasks(tasks, added.map(withTags)),
    memberships: [...state.memberships.values()],
    lists: [...state.lists.values()].map(({ dueDate: _dueDate, ...list }) => list),
    projects: [...state.projects.values()],
    listProjects: [...state.listProjects.values()],
    tags: [...state.tags.values()],
  };
}

/**
 * The kept tasks with the new ones merged in: each after the last kept task of its home list, in the order they
 * were written, and those of a list with no kept task last. One merge of the kept tasks with the new ones sorted
 * by the number of kept tasks they follow.
 */
function withNewTasks(kept: readonly Task[], added: readonly Task[]): Task[] {
  if (added.length === 0) return kept as Task[];
  const lastOfList = new Map<Id, number>();
  for (let i = 0; i < kept.length; i++) lastOfList.set(kept[i]!.listId, i + 1);
  const placed: { at: number; task: Task }[] = added.map((task) => ({ at: lastOfList.get(task.listId) ?? Infinity, task }));
  placed.sort((a, b) => a.at - b.at);
  // Runs of kept tasks and the new tasks between them, joined at once.
  const parts: Task[][] = [];
  let from = 0;
  for (let next = 0; next < placed.length; ) {
    const at = placed[next]!.at;
    const group: Task[] = [];
    while (next < placed.length && placed[next]!.at === at) group.push(placed[next++]!.task);
    // Tasks of a list with no kept task go after every kept one.
    const end = Math.min(at, kept.length);
    parts.push(kept.slice(from, end), group);
    from = end;
  }
  parts.push(kept.slice(from));
  return ([] as Task[]).concat(...parts);
}

function applyPatches(state: MemoryState, patches: readonly SnapshotPatch[]): MemoryState {
  if (patches.length === 0) return state;
  const next = { ...state, tasks: new Map(state.tasks), lists: new Map(state.lists), projects: new Map(state.projects) };
  patchInPlace(next, patches);
  return next;
}

/** Lays the patches over the rows of `state` itself (rows it lacks are left out). */
function patchInPlace(state: MemoryState, patches: readonly SnapshotPatch[]): void {
  for (const { entity, id, patch } of patches) {
    const table = entity === "task" ? state.tasks : entity === "list" ? state.lists : state.projects;
    const row = table.get(id);
    if (row) (table as Map<Id, object>).set(id, { ...row, ...patch });
  }
}

const TAG_KINDS = new Set(["taskTag.set", "taskTag.add", "taskTag.remove", "tag.insert", "tag.untombstone", "tag.tombstone"]);

/**
 * Writes that change only rows of tasks the base holds, or rows outside the snapshot: field updates, and the
 * tombstones of a deletion (its reminders are not in the snapshot).
 */
const IN_PLACE_KINDS: ReadonlySet<WriteOp["kind"]> = new Set(["task.update", "task.tombstoneSubtree", "reminder.remove"]);

/** Entries that change only fields of tasks the base holds (completing, editing, deleting): nothing else moves. */
export function changesTaskFieldsOnly(pending: readonly PendingEntry[]): boolean {
  return pending.every((entry) => entry.patches.every((p) => p.entity === "task") && entry.writes.every((op) => IN_PLACE_KINDS.has(op.kind)));
}

/** Every task below `rootId` (deleted or not, loops cut), as positions in `tasks`. */
function descendantPositions(tasks: readonly Task[], rootId: Id): number[] {
  const children = childPositions(tasks);
  const found: number[] = [];
  const seen = new Set<Id>([rootId]);
  const queue = [rootId];
  while (queue.length > 0) {
    for (const at of children.get(queue.pop()!) ?? []) {
      const id = tasks[at]!.id;
      if (seen.has(id)) continue;
      seen.add(id);
      found.push(at);
      queue.push(id);
    }
  }
  return found;
}

/**
 * The entries of changesTaskFieldsOnly, applied in memory to the rows they name alone: the view is the base with
 * those rows replaced in their places, so its cost follows the change, not the number of tasks.
 */
function fieldChangesInPlace(base: Snapshot, pending: readonly PendingEntry[], shown?: readonly Task[]): Snapshot {
  const index = positionsById(base.tasks);
  let state = emptyMemoryState();
  const origins = new Map<object, Task>();
  const named = (id: Id) => {
    const at = index.get(id);
    if (at === undefined || state.tasks.has(id)) return;
    const { tags: _tags, ...record } = base.tasks[at]!;
    state.tasks.set(id, record);
    origins.set(record, base.tasks[at]!);
  };
  for (const entry of pending) {
    for (const patch of entry.patches) named(patch.id);
    for (const op of entry.writes) {
      if (op.kind === "task.update") named(op.id);
      if (op.kind !== "task.tombstoneSubtree") continue;
      // A subtree's tombstone walks the root's descendants: all of them take part.
      named(op.rootId);
      for (const at of descendantPositions(base.tasks, op.rootId)) named(base.tasks[at]!.id);
    }
  }
  // The state is this function's own: each entry writes it in place, so that a recompute while many entries wait
  // for their commits costs what they change, not a copy of every row they name for each of them.
  for (const entry of pending) {
    patchInPlace(state, entry.patches);
    state = applyInMemory(state, entry.writes, { now: entry.now, origin: "command", stamp: entry.now }, { lenient: true, inPlace: true }).state;
  }
  const replaced: number[] = [];
  const rows: Task[] = [];
  for (const [id, record] of state.tasks) {
    if (origins.has(record)) continue;
    const at = index.get(id)!;
    replaced.push(at);
    rows.push({ ...record, tags: base.tasks[at]!.tags });
  }
  if (replaced.length === 0) return base;
  // The tasks shown before, when they are already this view (the same entries recomputed over a base that took in
  // a confirmed write), are handed out again instead of a copy of every task.
  if (shown !== undefined && showsRowsAt(base.tasks, shown, replaced, rows)) return { ...base, tasks: shown as Task[] };
  const tasks = base.tasks.slice();
  for (let k = 0; k < replaced.length; k++) tasks[replaced[k]!] = rows[k]!;
  noteReplaced(base.tasks, tasks, replaced);
  return { ...base, tasks };
}

/** Entries that only insert tasks: nothing the base holds moves, and only the parents of new sub-tasks change. */
function insertsTasksOnly(pending: readonly PendingEntry[]): boolean {
  return pending.every((entry) => entry.patches.length === 0 && entry.writes.every((op) => op.kind === "task.insert"));
}

/**
 * The rows of an array with the rows of a small table over them, as one read-only map: the rows the table holds
 * in place of the array's, then the table's other rows. Where an apply over the small table counts positions.
 */
class RowsWithChanges<V> extends MapView<string, V> {
  constructor(
    private readonly rows: readonly V[],
    private readonly keyOf: (row: V) => string,
    private readonly changes: ReadonlyMap<string, V>,
    /** Where each key sits among the rows; asked for the first time a key is looked up. */
    private readonly positions: () => ReadonlyMap<string, number>,
  ) {
    super();
  }

  private at(key: string): number | undefined {
    return this.positions().get(key);
  }

  get size(): number {
    let size = this.rows.length;
    for (const key of this.changes.keys()) if (this.at(key) === undefined) size++;
    return size;
  }
  get(key: string): V | undefined {
    const at = this.at(key);
    return this.changes.get(key) ?? (at === undefined ? undefined : this.rows[at]);
  }
  has(key: string): boolean {
    return this.changes.has(key) || this.at(key) !== undefined;
  }
  *entries(): MapIterator<[string, V]> {
    for (const row of this.rows) {
      const key = this.keyOf(row);
      yield [key, this.changes.get(key) ?? row];
    }
    for (const [key, row] of this.changes) if (this.at(key) === undefined) yield [key, row];
  }
  /** The rows without a pair made for each: what a count walks. */
  override values(): MapIterator<V> {
    if (this.changes.size === 0) return this.rows.values();
    const rows = this.rows.slice();
    for (const [key, row] of this.changes) {
      const at = this.at(key);
      if (at === undefined) rows.push(row);
      else rows[at] = row;
    }
    return rows.values();
  }
}

/**
 * The entries of insertsTasksOnly, applied in memory to the rows they read alone (the tasks they name, the lists,
 * the new memberships), while the next free positions are counted in the base with those rows over it: the view
 * is the base with the changed parents replaced in their places and the new tasks merged in, so its cost follows
 * the change and one pass over the rows, not a copy of every task. Null when a membership of the base names a
 * task they insert (the whole apply then decides).
 */
function insertsInPlace(base: Snapshot, pending: readonly PendingEntry[]): Snapshot | null {
  const inserted = new Set<Id>();
  const wanted = new Set<Id>();
  for (const entry of pending) {
    for (const op of entry.writes) {
      if (op.kind !== "task.insert") continue;
      inserted.add(op.row.id);
      wanted.add(op.row.id);
      if (op.row.parentId) wanted.add(op.row.parentId);
    }
  }
  if (base.memberships.some((m) => inserted.has(m.taskId))) return null;
  let state = emptyMemoryState();
  putLists(state, base.lists);
  // The stored rows the inserts name (their parents, and ids that are taken), found through the shared index.
  const taskPositions = positionsById(base.tasks);
  const origins = new Map<object, Task>();
  const positions = new Map<Id, number>();
  for (const id of wanted) {
    const at = taskPositions.get(id);
    if (at === undefined) continue;
    const task = base.tasks[at]!;
    const { tags: _tags, ...record } = task;
    state.tasks.set(task.id, record);
    origins.set(record, task);
    positions.set(task.id, at);
  }
  // The memberships' positions, made once for every entry and only if a count looks a key up.
  let membershipPositions: Map<string, number> | null = null;
  const membershipsAt = () => {
    if (membershipPositions === null) {
      membershipPositions = new Map();
      base.memberships.forEach((m, i) => membershipPositions!.set(membershipKey(m.taskId, m.listId), i));
    }
    return membershipPositions;
  };
  for (const entry of pending) {
    const counting = {
      ...state,
      tasks: new RowsWithChanges<TaskRecord>(base.tasks, (task) => task.id, state.tasks, () => taskPositions),
      memberships: new RowsWithChanges<Membership>(base.memberships, (m) => membershipKey(m.taskId, m.listId), state.memberships, membershipsAt),
    } as unknown as MemoryState;
    state = applyInMemory(state, entry.writes, { now: entry.now, origin: "command", stamp: entry.now }, { lenient: true, counting }).state;
  }
  let tasks = base.tasks;
  const replaced: number[] = [];
  const added: Task[] = [];
  for (const [id, record] of state.tasks) {
    if (origins.has(record)) continue;
    const at = positions.get(id);
    if (at === undefined) {
      // The record of a new task was made by this apply alone: it becomes the task itself, without a copy.
      const task = record as Task;
      task.tags = [];
      added.push(task);
      continue;
    }
    if (tasks === base.tasks) tasks = base.tasks.slice();
    tasks[at] = { ...record, tags: base.tasks[at]!.tags };
    replaced.push(at);
  }
  if (replaced.length > 0) noteReplaced(base.tasks, tasks, replaced);
  const memberships = state.memberships.size === 0 ? base.memberships : base.memberships.concat([...state.memberships.values()]);
  return { ...base, tasks: withNewTasks(tasks, added), memberships };
}

/** The rows with typed fields laid over, each in its place. */
function layTyped<T extends { id: Id }>(rows: T[], typed: ReadonlyMap<Id, Record<string, unknown>>): T[] {
  if (typed.size === 0) return rows;
  const index = positionsById(rows);
  const out = rows.slice();
  const replaced: number[] = [];
  for (const [id, fields] of typed) {
    const at = index.get(id);
    if (at === undefined) continue;
    out[at] = { ...out[at]!, ...fields };
    replaced.push(at);
  }
  noteReplaced(rows, out, replaced);
  return out;
}

/**
 * The base with the pending entries applied in order (patches, then writes) and the typed text laid over,
 * field by field. `shown`, the tasks of an earlier view, is handed out again where it already holds what a
 * change of task fields makes of the base.
 *
 * @example
 *   const view = optimisticSnapshot(base, pending, overlay, previous.tasks);
 */
export function optimisticSnapshot(base: Snapshot, pending: readonly PendingEntry[], overlay: TypedOverlay = new Map(), shown?: readonly Task[]): Snapshot {
  let view: Snapshot | null = null;
  if (pending.length === 0) view = base;
  else if (changesTaskFieldsOnly(pending)) view = fieldChangesInPlace(base, pending, overlay.size === 0 ? shown : undefined);
  else if (insertsTasksOnly(pending)) view = insertsInPlace(base, pending);
  if (view === null) {
    const memory = toMemory(base);
    let state = memory.state;
    let changedTags = false;
    for (const entry of pending) {
      state = applyPatches(state, entry.patches);
      state = applyInMemory(state, entry.writes, { now: entry.now, origin: "command", stamp: entry.now }, { lenient: true }).state;
      changedTags ||= entry.writes.some((op) => TAG_KINDS.has(op.kind));
    }
    view = fromMemory(state, base, memory.origins, changedTags);
  }
  if (overlay.size === 0) return view;
  const typed = { task: new Map<Id, Record<string, unknown>>(), list: new Map<Id, Record<string, unknown>>(), project: new Map<Id, Record<string, unknown>>() };
  for (const { write } of overlay.values()) {
    const fields = typed[write.entity].get(write.entityId) ?? {};
    fields[write.field] = write.value;
    typed[write.entity].set(write.entityId, fields);
  }
  return { ...view, tasks: layTyped(view.tasks, typed.task), lists: layTyped(view.lists, typed.list), projects: layTyped(view.projects, typed.project) };
}

/**
 * The part of a pending entry that shows in the read model before its commit: the tasks it creates, with
 * their own updates, lists and tags, and the tags it creates.
 */
export function taskCreatingPart(entry: PendingEntry): PendingEntry | null {
  const created = new Set<Id>();
  for (const op of entry.writes) if (op.kind === "task.insert") created.add(op.row.id);
  const writes = entry.writes.filter((op) => {
    switch (op.kind) {
      case "task.insert":
      case "tag.insert":
        return true;
      case "task.update":
      case "task.setHome":
        return created.has(op.id);
      case "task.setLists":
      case "taskTag.set":
      case "taskTag.add":
        return created.has(op.taskId);
      default:
        return false;
    }
  });
  if (writes.length === 0) return null;
  const patches = entry.patches.filter((p) => p.entity === "task" && created.has(p.id));
  // An entry that only creates tasks is its own part: the same entry lets the runner share one view for both.
  if (writes.length === entry.writes.length && patches.length === entry.patches.length) return entry;
  return { ...entry, writes, patches };
}

/**
 * The part of a pending entry that the read model shows before its commit: a change to task fields alone (a
 * completion, a priority, a deletion's tombstones) whole, so the rows paint it in the next frame; otherwise the
 * tasks it creates.
 */
export function readBasePart(entry: PendingEntry): PendingEntry | null {
  return changesTaskFieldsOnly([entry]) ? entry : taskCreatingPart(entry);
}
