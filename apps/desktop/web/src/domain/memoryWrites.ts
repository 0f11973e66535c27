// Write operations applied in memory, in plain TypeScript: the same meaning as the write compiler gives them
// in the store, over the tables of ./memoryState.ts. It is the reference the compiler is tested against, and
// the optimistic view of a window applies pending writes with it.
//
// 1. Operations apply in order; each sees what the earlier ones did.
// 2. Strict mode is all or nothing: the first failing operation throws the error the store would raise and
//    the input state is left as it was. Lenient mode skips a failing operation (and only that one).
// 3. The input state is never changed: a table is copied the first time an operation writes it.
//
// The store's triggers are part of the meaning: changing a versioned field of a task keeps its earlier values
// as a task version.
import { kNumber } from "../config/k";
import {
  ConflictError,
  ConstraintError,
  DomainError,
  DuplicateRowError,
  GuardMismatchError,
  InvalidPatchError,
  MembershipError,
  NotFoundError,
  TaskLoopError,
  UnsupportedError,
  type EntityWord,
} from "./errors";
import type { TimerState } from "./localRecords";
import {
  copyMemoryState,
  linkKey,
  membershipKey,
  type ListRecord,
  type MemoryState,
  type MemoryTable,
  type MemoryTables,
  type TaskRecord,
} from "./memoryState";
import { compareSiblings, type Id, type Instant, type VersionedField } from "./model";
import { MAX_TREE_DEPTH } from "./tree";
import {
  assertOperationIds,
  kindPrefix,
  nextUpdatedAt,
  type ApplyContext,
  type ApplyResult,
  type WriteKind,
  type WriteOp,
  type WriteOpOf,
} from "./writeOps";

export interface MemoryApplyOptions {
  /** Skip an operation that fails instead of failing the whole list. */
  lenient?: boolean;
}

export interface MemoryApplyOutcome {
  state: MemoryState;
  result: ApplyResult;
  /** In lenient mode: the operations that were skipped, with their errors. */
  skipped: { index: number; error: unknown }[];
}

const VERSIONED_FIELDS: readonly VersionedField[] = [
  "title",
  "notes",
  "status",
  "dueDate",
  "dueTime",
  "reminderOffsetMin",
  "startDate",
  "importance",
  "urgency",
  "effort",
  "recurrence",
  "autoComplete",
];

/** Rows of these tables carry updatedAt and deletedAt. */
type LifecycleTable = "lists" | "projects" | "tags" | "tasks" | "comments" | "attachments" | "timeEntries" | "templates" | "smartLists" | "dependencies";
type LifecycleRow = { id: Id; updatedAt: Instant; deletedAt: Instant | null; isSample?: boolean };

const FOREIGN_KEY = () => new ConstraintError("foreign_key", "FOREIGN KEY constraint failed");

const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

/** Writing one table: every change goes through here, so a skipped operation can be taken back. */
interface Writable<K, V> {
  set(key: K, value: V): void;
  delete(key: K): boolean;
  clear(): void;
}

type TableOf<T extends MemoryTable> = MemoryTables[T] extends Map<infer K, infer V> ? Writable<K, V> : never;

/** How to take back one operation: the earlier value of every key it wrote, and the key order of tables it deleted from. */
interface UndoLog {
  entries: { table: MemoryTable; key: unknown; had: boolean; previous: unknown }[];
  seen: Set<string>;
  orders: Map<MemoryTable, unknown[]>;
  nextVersionSeq: number;
  rowsAffected: number;
  tombstoned: string;
}

class MemoryApply {
  readonly entities = new Set<string>();
  readonly listIds = new Set<Id>();
  readonly taskIds = new Set<Id>();
  readonly projectIds = new Set<Id>();
  readonly tombstoned: Record<string, Id[]> = {};
  rowsAffected = 0;
  /** Tables this apply has copied (and so may change). */
  private readonly owned = new Set<MemoryTable>();
  /** The undo log of the operation in progress, in lenient mode. */
  private undo: UndoLog | null = null;
  /** The next free position of each place used so far, first read from the state before the apply. */
  private readonly seeds = new Map<string, number>();

  constructor(
    public state: MemoryState,
    private readonly initial: MemoryState,
    readonly now: Instant,
    readonly stamp: Instant,
    readonly system: boolean,
  ) {}

  /** Starts an operation whose writes the returned function takes back. */
  savepoint(): () => void {
    const undo: UndoLog = {
      entries: [],
      seen: new Set(),
      orders: new Map(),
      nextVersionSeq: this.state.nextVersionSeq,
      rowsAffected: this.rowsAffected,
      tombstoned: JSON.stringify(this.tombstoned),
    };
    this.undo = undo;
    return () => {
      for (const { table, key, had, previous } of [...undo.entries].reverse()) {
        const map = this.state[table] as Map<unknown, unknown>;
        if (had) map.set(key, previous);
        else map.delete(key);
      }
      // A key deleted and put back went to the end: tables the operation deleted from get their order back.
      for (const [table, order] of undo.orders) {
        const map = this.state[table] as Map<unknown, unknown>;
        this.state = { ...this.state, [table]: new Map(order.map((key) => [key, map.get(key)])) };
      }
      this.state = { ...this.state, nextVersionSeq: undo.nextVersionSeq };
      this.rowsAffected = undo.rowsAffected;
      for (const key of Object.keys(this.tombstoned)) delete this.tombstoned[key];
      Object.assign(this.tombstoned, JSON.parse(undo.tombstoned) as Record<string, Id[]>);
      this.undo = null;
    };
  }

  read<T extends MemoryTable>(table: T): MemoryTables[T] {
    return this.state[table];
  }

  write<T extends MemoryTable>(table: T): TableOf<T> {
    if (!this.owned.has(table)) {
      this.owned.add(table);
      this.state = { ...this.state, [table]: new Map(this.state[table] as Map<unknown, unknown>) };
    }
    const map = this.state[table] as Map<unknown, unknown>;
    const remember = (key: unknown) => {
      const undo = this.undo;
      if (!undo) return;
      const id = `${table}\u0000${String(key)}`;
      if (undo.seen.has(id)) return;
      undo.seen.add(id);
      undo.entries.push({ table, key, had: map.has(key), previous: map.get(key) });
    };
    const rememberOrder = () => {
      if (this.undo && !this.undo.orders.has(table)) this.undo.orders.set(table, [...map.keys()]);
    };
    return {
      set(key: unknown, value: unknown) {
        remember(key);
        map.set(key, value);
      },
      delete(key: unknown) {
        rememberOrder();
        remember(key);
        return map.delete(key);
      },
      clear() {
        rememberOrder();
        for (const key of map.keys()) remember(key);
        map.clear();
      },
    } as TableOf<T>;
  }

  /**
   * The next free position of a place, as the store's compiler hands it out: counted in the state before the
   * apply the first time the place is used, then counted on.
   */
  nextPosition(place: string, count: (state: MemoryState) => number): number {
    const next = this.seeds.get(place) ?? count(this.initial);
    this.seeds.set(place, next + 1);
    return next;
  }

  /** The row with a new updatedAt; a stored value that is not an instant cannot grow (NOT NULL). */
  bumped<R extends { updatedAt: Instant }>(row: R, table: string, changes: Partial<R> = {}): R {
    const updatedAt = nextUpdatedAt(row.updatedAt, this.now);
    if (updatedAt === null) throw new ConstraintError("not_null", `NOT NULL constraint failed: ${table}.updated_at`);
    return { ...row, ...changes, updatedAt };
  }

  /** Writes a changed task; a change of a versioned field keeps the earlier values as a version. */
  updateTask(id: Id, changes: Partial<TaskRecord>): TaskRecord {
    const old = this.read("tasks").get(id)!;
    const next = this.bumped(old, "tasks", changes);
    this.write("tasks").set(id, next);
    if (VERSIONED_FIELDS.some((field) => !same(old[field], next[field]))) {
      const snapshot = {} as Pick<TaskRecord, VersionedField>;
      for (const field of VERSIONED_FIELDS) (snapshot as Record<string, unknown>)[field] = old[field];
      const seq = this.state.nextVersionSeq;
      this.state = { ...this.state, nextVersionSeq: seq + 1 };
      this.write("versions").set(seq, { seq, taskId: id, snapshot, updatedAt: old.updatedAt, capturedAt: next.updatedAt });
    }
    this.rowsAffected += 1;
    return next;
  }

  /** Changes one lifecycle row (never a task: see updateTask). */
  updateRow<T extends Exclude<LifecycleTable, "tasks">>(table: T, id: Id, changes: Record<string, unknown>): void {
    const rows = this.read(table) as unknown as Map<Id, LifecycleRow>;
    const next = this.bumped(rows.get(id)!, table, changes);
    (this.write(table) as unknown as Writable<Id, LifecycleRow>).set(id, next);
    this.rowsAffected += 1;
  }

  change(table: LifecycleTable, id: Id, changes: Record<string, unknown>): void {
    if (table === "tasks") this.updateTask(id, changes as Partial<TaskRecord>);
    else this.updateRow(table, id, changes);
  }

  /** Sets deletedAt to the stamp on a live row; the row is reported as tombstoned. */
  tombstone(table: LifecycleTable, id: Id, report: string): void {
    const row = (this.read(table) as unknown as Map<Id, LifecycleRow>).get(id);
    if (!row || row.deletedAt !== null) return;
    (this.tombstoned[report] ??= []).push(id);
    this.change(table, id, { deletedAt: this.stamp });
  }

  /** Clears deletedAt where it equals `stamp` (any deletedAt when the stamp is null). */
  untombstone(table: LifecycleTable, id: Id, stamp: Instant | null): void {
    const row = (this.read(table) as unknown as Map<Id, LifecycleRow>).get(id);
    if (!row || row.deletedAt === null || (stamp !== null && row.deletedAt !== stamp)) return;
    this.change(table, id, { deletedAt: null });
  }

  /** The guarded update of one row: the guard the caller saw, else a live row. */
  guarded(table: LifecycleTable, entity: EntityWord, id: Id, guard: Instant | undefined): void {
    const row = (this.read(table) as unknown as Map<Id, LifecycleRow>).get(id);
    if (guard === undefined) {
      if (!row || row.deletedAt !== null) throw new NotFoundError(entity, id);
    } else if (!row || row.updatedAt !== guard) {
      throw new GuardMismatchError();
    }
  }

  /** Clears isSample on a row the user touched. */
  adopt(table: "tasks" | "lists" | "projects" | "tags" | "templates" | "smartLists", id: Id): void {
    if (this.system) return;
    const row = (this.read(table) as unknown as Map<Id, LifecycleRow>).get(id);
    if (row?.isSample) this.change(table, id, { isSample: false });
  }

  adoptTag(tagId: Id, taskId: Id): void {
    if (this.system) return;
    if (this.read("tasks").get(taskId)?.isSample) return;
    this.adopt("tags", tagId);
  }

  taskExists(id: Id): boolean {
    return this.read("tasks").has(id);
  }

  isLiveTask(id: Id): boolean {
    const task = this.read("tasks").get(id);
    return task !== undefined && task.deletedAt === null;
  }

  /** The next membership position in a list: one more than its largest, 0 when empty. */
  nextMembershipOrder(listId: Id): number {
    return this.nextPosition(`members:${listId}`, (state) => {
      let max = -1;
      for (const m of state.memberships.values()) if (m.listId === listId && m.order > max) max = m.order;
      return max + 1;
    });
  }

  /** The next position among the live rows of a table. */
  nextRowPosition(table: "lists" | "projects" | "templates" | "smartLists"): number {
    return this.nextPosition(`rows:${table}`, (state) => liveCount((state[table] as Map<Id, { deletedAt: Instant | null }>).values()));
  }

  insertMembership(taskId: Id, listId: Id, order: number): void {
    if (!this.read("tasks").has(taskId) || !this.read("lists").has(listId)) throw FOREIGN_KEY();
    this.write("memberships").set(membershipKey(taskId, listId), { taskId, listId, order });
    this.rowsAffected += 1;
  }

  /**
   * The tasks below a root, the root first, depth first with children in storage order, at most 256 levels
   * below the root; each task once even when parent links loop.
   */
  subtree(rootId: Id, liveOnly: boolean): TaskRecord[] {
    const tasks = this.read("tasks");
    const root = tasks.get(rootId);
    if (!root || (liveOnly && root.deletedAt !== null)) return [];
    const children = new Map<Id, TaskRecord[]>();
    for (const task of tasks.values()) {
      if (task.parentId === null || (liveOnly && task.deletedAt !== null)) continue;
      let list = children.get(task.parentId);
      if (!list) children.set(task.parentId, (list = []));
      list.push(task);
    }
    const found: TaskRecord[] = [];
    const seen = new Set<Id>();
    const visit = (task: TaskRecord, depth: number) => {
      if (seen.has(task.id)) return;
      seen.add(task.id);
      found.push(task);
      if (depth >= MAX_TREE_DEPTH) return;
      for (const child of children.get(task.id) ?? []) visit(child, depth + 1);
    };
    visit(root, 0);
    return found;
  }

  /** Deletes the link rows of `table` that `drop` names; counts them. */
  deleteWhere<T extends "memberships" | "taskTags" | "listProjects" | "locks">(
    table: T,
    drop: (row: MemoryTables[T] extends Map<string, infer R> ? R : never) => boolean,
  ): void {
    const rows = this.read(table) as Map<string, unknown>;
    const keys = [...rows].filter(([, row]) => drop(row as never)).map(([key]) => key);
    if (keys.length === 0) return;
    const writable = this.write(table) as unknown as Writable<string, unknown>;
    for (const key of keys) writable.delete(key);
    this.rowsAffected += keys.length;
  }
}

type Handler<K extends WriteKind> = (op: WriteOpOf<K>, m: MemoryApply) => void;
type HandlerTable = { [K in WriteKind]?: Handler<K> };

function refuseExisting(m: MemoryApply, table: MemoryTable, entity: EntityWord, id: Id): void {
  if ((m.read(table) as Map<Id, unknown>).has(id)) throw new ConflictError(entity, id);
}

function liveCount(rows: Iterable<{ deletedAt: Instant | null }>): number {
  let n = 0;
  for (const row of rows) if (row.deletedAt === null) n++;
  return n;
}

/** Renumbers the live rows: the given ids first in the given order, then the rest in their current order. */
function reorder<R extends { id: Id; deletedAt: Instant | null; createdAt: Instant }>(
  m: MemoryApply,
  table: "lists" | "projects" | "templates" | "smartLists",
  ids: readonly Id[],
  orderOf: (row: R) => number,
  field: "order" | "sortOrder",
): void {
  const position = new Map<Id, number>();
  ids.forEach((id, index) => {
    if (!position.has(id)) position.set(id, index);
  });
  const live = [...(m.read(table) as unknown as Map<Id, R>).values()].filter((row) => row.deletedAt === null);
  live.sort(
    (a, b) =>
      (position.get(a.id) ?? Infinity) - (position.get(b.id) ?? Infinity) ||
      orderOf(a) - orderOf(b) ||
      (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0) ||
      (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
  live.forEach((row, index) => {
    if (orderOf(row) !== index) m.change(table, row.id, { [field]: index });
  });
}

/** Replaces one side's links: drops the links to ids not named, adds the missing ones. */
function setLinks(
  m: MemoryApply,
  table: "taskTags" | "listProjects",
  owner: Id,
  ids: readonly Id[],
  make: (id: Id) => { key: string; row: never; valid: boolean },
  ownerOf: (row: never) => Id,
  otherOf: (row: never) => Id,
): void {
  const keep = new Set(ids);
  m.deleteWhere(table, (row) => ownerOf(row as never) === owner && !keep.has(otherOf(row as never)));
  for (const id of keep) addLink(m, table, make(id));
}

function addLink(m: MemoryApply, table: "taskTags" | "listProjects", link: { key: string; row: never; valid: boolean }): void {
  if ((m.read(table) as Map<string, unknown>).has(link.key)) return;
  if (!link.valid) throw FOREIGN_KEY();
  (m.write(table) as unknown as Writable<string, unknown>).set(link.key, link.row);
  m.rowsAffected += 1;
}

const taskTagLink = (m: MemoryApply, taskId: Id) => (tagId: Id) => ({
  key: linkKey(taskId, tagId),
  row: { taskId, tagId } as never,
  valid: m.read("tasks").has(taskId) && m.read("tags").has(tagId),
});

const listProjectLink = (m: MemoryApply, listId: Id) => (projectId: Id) => ({
  key: linkKey(listId, projectId),
  row: { listId, projectId } as never,
  valid: m.read("lists").has(listId) && m.read("projects").has(projectId),
});

/** Tombstones a list or a project and deletes all its list-project links. */
function tombstoneLinked(m: MemoryApply, entity: "list" | "project", id: Id): void {
  const isOwn = (link: { listId: Id; projectId: Id }) => (entity === "list" ? link.listId === id : link.projectId === id);
  for (const link of m.read("listProjects").values()) {
    if (!isOwn(link)) continue;
    if (entity === "list") m.projectIds.add(link.projectId);
    else m.listIds.add(link.listId);
  }
  if (entity === "list") {
    m.tombstone("lists", id, "lists");
    m.listIds.add(id);
  } else {
    m.tombstone("projects", id, "projects");
    m.projectIds.add(id);
  }
  m.deleteWhere("listProjects", (link) => isOwn(link));
}

function namedHandlers(kind: "template" | "smartList", table: "templates" | "smartLists", body: "payload" | "rules"): HandlerTable {
  return {
    [`${kind}.insert`](op: { row: { id: Id; name: string; sortOrder?: number; isSample?: boolean } & Record<string, unknown> }, m: MemoryApply) {
      refuseExisting(m, table, kind, op.row.id);
      (m.write(table) as unknown as Writable<Id, unknown>).set(op.row.id, {
        id: op.row.id,
        name: op.row.name,
        [body]: op.row[body] ?? {},
        sortOrder: op.row.sortOrder ?? m.nextRowPosition(table),
        isSample: op.row.isSample ?? false,
        createdAt: m.now,
        updatedAt: m.now,
        deletedAt: null,
      });
      m.rowsAffected += 1;
    },
    [`${kind}.update`](op: { id: Id; patch: Record<string, unknown> }, m: MemoryApply) {
      m.guarded(table, kind, op.id, undefined);
      const changes: Record<string, unknown> = {};
      if (op.patch.name !== undefined) changes.name = op.patch.name;
      if (op.patch[body] !== undefined) changes[body] = op.patch[body];
      m.change(table, op.id, changes);
      m.adopt(table, op.id);
    },
    [`${kind}.tombstone`](op: { id: Id }, m: MemoryApply) {
      m.tombstone(table, op.id, table === "templates" ? "templates" : "smart_lists");
    },
    [`${kind}.untombstone`](op: { id: Id; stamp: Instant | null }, m: MemoryApply) {
      m.untombstone(table, op.id, op.stamp);
    },
    [`${kind}.reorder`](op: { ids: Id[] }, m: MemoryApply) {
      reorder<{ id: Id; deletedAt: Instant | null; createdAt: Instant; sortOrder: number }>(m, table, op.ids, (row) => row.sortOrder, "sortOrder");
    },
  } as HandlerTable;
}

/** "list.update" and "project.update": the fields of the patch that are present, on a guarded row. */
function updateOrderedRow(
  m: MemoryApply,
  table: "lists" | "projects",
  entity: "list" | "project",
  op: { id: Id; patch: Record<string, unknown>; guard?: Instant },
  fields: readonly string[],
): void {
  m.guarded(table, entity, op.id, op.guard);
  const changes: Record<string, unknown> = {};
  for (const field of fields) if (op.patch[field] !== undefined) changes[field] = op.patch[field];
  m.change(table, op.id, changes);
  m.adopt(table, op.id);
}

function has(patch: object, field: string): boolean {
  return Object.hasOwn(patch, field) && (patch as Record<string, unknown>)[field] !== undefined;
}

const PATCHABLE_TASK_FIELDS = [
  "title",
  "notes",
  "status",
  "importance",
  "urgency",
  "effort",
  "startDate",
  "dueDate",
  "dueTime",
  "reminderOffsetMin",
  "recurrence",
  "completedAt",
  "autoComplete",
  "estimateSeconds",
  "order",
] as const;

const HANDLERS: HandlerTable = {
  "task.insert"(op, m) {
    const row = op.row;
    refuseExisting(m, "tasks", "task", row.id);
    if (!m.read("lists").has(row.listId)) throw new NotFoundError("list", row.listId);
    const parentId = row.parentId ?? null;
    if (parentId !== null && !m.taskExists(parentId)) throw new NotFoundError("task", parentId);
    if ((row.dueTime ?? null) !== null && (row.dueDate ?? null) === null) throw new InvalidPatchError("dueTime");
    const order =
      row.order ??
      m.nextPosition(parentId === null ? `roots:${row.listId}` : `children:${parentId}`, (state) => {
        let count = 0;
        for (const task of state.tasks.values()) {
          if (task.deletedAt !== null) continue;
          if (parentId === null ? task.listId === row.listId && task.parentId === null : task.parentId === parentId) count++;
        }
        return count;
      });
    const status = row.status ?? "todo";
    const createdAt = row.createdAt ?? m.now;
    const task: TaskRecord = {
      id: row.id,
      listId: row.listId,
      parentId,
      title: row.title,
      notes: row.notes ?? null,
      status,
      importance: row.importance ?? "none",
      urgency: row.urgency ?? "none",
      effort: row.effort ?? kNumber("effortDefault"),
      startDate: row.startDate ?? null,
      dueDate: row.dueDate ?? null,
      dueTime: row.dueTime ?? null,
      reminderOffsetMin: row.reminderOffsetMin ?? null,
      recurrence: row.recurrence ?? null,
      order,
      completedAt: row.completedAt !== undefined ? row.completedAt : status === "done" ? m.now : null,
      autoComplete: row.autoComplete ?? true,
      estimateSeconds: row.estimateSeconds ?? null,
      isSample: row.isSample ?? false,
      extra: row.extra ?? null,
      createdAt,
      updatedAt: row.updatedAt ?? createdAt,
      deletedAt: null,
    };
    m.write("tasks").set(task.id, task);
    m.rowsAffected += 1;
    if (parentId === null) {
      m.insertMembership(task.id, task.listId, op.listOrder ?? row.order ?? m.nextMembershipOrder(task.listId));
    } else {
      m.adopt("tasks", parentId);
    }
    m.taskIds.add(task.id);
    m.listIds.add(task.listId);
  },

  "task.update"(op, m) {
    const patch = op.patch as Record<string, unknown>;
    const task = m.read("tasks").get(op.id);
    const refused = (["listId", "parentId", "tags"] as const).find((field) => Object.hasOwn(patch, field));
    if (refused !== undefined) {
      if (op.guard !== undefined) {
        if (task?.updatedAt !== op.guard) throw new GuardMismatchError(0);
      } else if (!task || task.deletedAt !== null) {
        throw new NotFoundError("task", op.id);
      }
      throw new InvalidPatchError(refused);
    }
    if (!task || (op.guard === undefined && task.deletedAt !== null)) throw new NotFoundError("task", op.id);
    const dueDate = has(patch, "dueDate") ? patch.dueDate : task.dueDate;
    const dueTime = has(patch, "dueTime") ? patch.dueTime : task.dueTime;
    if (dueTime !== null && dueTime !== undefined && (dueDate === null || dueDate === undefined)) throw new InvalidPatchError("dueTime");
    if (op.guard !== undefined && task.updatedAt !== op.guard) throw new GuardMismatchError();
    const changes: Record<string, unknown> = {};
    for (const field of PATCHABLE_TASK_FIELDS) if (has(patch, field)) changes[field] = patch[field];
    m.updateTask(op.id, changes as Partial<TaskRecord>);
    m.adopt("tasks", op.id);
    m.taskIds.add(op.id);
  },

  "task.setHome"(op, m) {
    if (!m.taskExists(op.id)) throw new NotFoundError("task", op.id);
    if (!m.read("lists").has(op.listId)) throw FOREIGN_KEY();
    m.updateTask(op.id, { listId: op.listId });
    m.adopt("tasks", op.id);
    m.taskIds.add(op.id);
    m.listIds.add(op.listId);
  },

  "task.move"(op, m) {
    for (const update of op.updates) {
      if (!m.isLiveTask(update.id)) throw new NotFoundError("task", update.id);
      if (update.parentId !== null) {
        const seen = new Set<Id>();
        let current: Id | null = update.parentId;
        for (let depth = 0; current !== null && depth <= MAX_TREE_DEPTH && !seen.has(current); depth++) {
          if (current === update.id) throw new TaskLoopError(update.id, update.parentId);
          seen.add(current);
          current = m.read("tasks").get(current)?.parentId ?? null;
        }
        m.rowsAffected += 1; // the store checks the same inside its batch, on its control row
      }
      const task = m.updateTask(update.id, { parentId: update.parentId, order: update.order });
      if (update.parentId === null) {
        const position = m.nextMembershipOrder(task.listId);
        if (![...m.read("memberships").values()].some((ms) => ms.taskId === update.id)) m.insertMembership(update.id, task.listId, position);
      }
      m.adopt("tasks", update.id);
      m.taskIds.add(update.id);
    }
  },

  "task.setLists"(op, m) {
    if (op.listIds.length === 0) throw new MembershipError();
    const task = m.read("tasks").get(op.taskId);
    if (!task || task.parentId !== null) return;
    const listIds = [...new Set(op.listIds)];
    const named = new Set(listIds);
    m.deleteWhere("memberships", (ms) => ms.taskId === op.taskId && !named.has(ms.listId));
    for (const listId of listIds) {
      const position = m.nextMembershipOrder(listId);
      if (!m.read("memberships").has(membershipKey(op.taskId, listId))) m.insertMembership(op.taskId, listId, position);
      m.listIds.add(listId);
    }
    if (!named.has(task.listId)) {
      const live = listIds
        .map((id) => m.read("lists").get(id))
        .filter((list): list is ListRecord => list !== undefined && list.deletedAt === null)
        .sort(compareSiblings);
      m.updateTask(op.taskId, { listId: live[0]?.id ?? listIds[0]! });
    }
    m.adopt("tasks", op.taskId);
    m.taskIds.add(op.taskId);
  },

  "task.reorderInList"(op, m) {
    const position = new Map<Id, number>();
    op.ids.forEach((id, index) => {
      if (!position.has(id)) position.set(id, index);
    });
    const members = [...m.read("memberships").values()]
      .map((ms, storage) => ({ ms, storage }))
      .filter(({ ms }) => ms.listId === op.listId);
    members.sort(
      (a, b) =>
        (position.get(a.ms.taskId) ?? Infinity) - (position.get(b.ms.taskId) ?? Infinity) || a.ms.order - b.ms.order || a.storage - b.storage,
    );
    const rows = m.write("memberships");
    members.forEach(({ ms }, index) => rows.set(membershipKey(ms.taskId, ms.listId), { ...ms, order: index }));
    m.rowsAffected += members.length;
    m.listIds.add(op.listId);
  },

  "membership.remove"(op, m) {
    m.deleteWhere("memberships", (ms) => ms.taskId === op.taskId && ms.listId === op.listId);
    m.taskIds.add(op.taskId);
    m.listIds.add(op.listId);
  },

  "task.tombstoneSubtree"(op, m) {
    const subtree = m.subtree(op.rootId, true);
    const ids = new Set(subtree.map((t) => t.id));
    if (subtree.length > 0) m.tombstoned.tasks = [...(m.tombstoned.tasks ?? []), ...subtree.map((t) => t.id).filter((id) => !m.tombstoned.tasks?.includes(id))];
    for (const [table, report] of [["comments", "comments"], ["attachments", "attachments"], ["timeEntries", "time_entries"]] as const) {
      for (const row of [...(m.read(table) as Map<Id, { id: Id; taskId: Id; deletedAt: Instant | null }>).values()]) {
        if (row.deletedAt === null && ids.has(row.taskId)) m.tombstone(table, row.id, report);
      }
    }
    for (const dependency of [...m.read("dependencies").values()]) {
      if (dependency.deletedAt === null && (ids.has(dependency.predecessorId) || ids.has(dependency.successorId))) {
        m.tombstone("dependencies", dependency.id, "task_dependencies");
      }
    }
    for (const task of subtree) m.updateTask(task.id, { deletedAt: m.stamp });
    m.taskIds.add(op.rootId);
  },

  "task.untombstoneSubtree"(op, m) {
    const ids = new Set(m.subtree(op.rootId, false).map((t) => t.id));
    for (const table of ["comments", "attachments", "timeEntries"] as const) {
      for (const row of [...(m.read(table) as Map<Id, { id: Id; taskId: Id; deletedAt: Instant | null }>).values()]) {
        if (ids.has(row.taskId)) m.untombstone(table, row.id, op.stamp);
      }
    }
    for (const dependency of [...m.read("dependencies").values()]) {
      if (ids.has(dependency.predecessorId) || ids.has(dependency.successorId)) m.untombstone("dependencies", dependency.id, op.stamp);
    }
    for (const id of ids) m.untombstone("tasks", id, op.stamp);
    m.taskIds.add(op.rootId);
  },

  "tag.insert"(op, m) {
    refuseExisting(m, "tags", "tag", op.row.id);
    if ([...m.read("tags").values()].some((tag) => tag.name === op.row.name)) {
      throw new ConstraintError("unique", "UNIQUE constraint failed: tags.name");
    }
    m.write("tags").set(op.row.id, {
      id: op.row.id,
      name: op.row.name,
      color: op.row.color ?? null,
      isSample: op.row.isSample ?? false,
      extra: op.row.extra ?? null,
      updatedAt: op.row.updatedAt ?? m.now,
      deletedAt: op.row.deletedAt ?? null,
    });
    m.rowsAffected += 1;
  },

  "tag.tombstone"(op, m) {
    m.tombstone("tags", op.id, "tags");
  },

  "tag.untombstone"(op, m) {
    m.untombstone("tags", op.id, op.stamp);
  },

  "taskTag.set"(op, m) {
    setLinks(m, "taskTags", op.taskId, op.tagIds, taskTagLink(m, op.taskId), (row: { taskId: Id }) => row.taskId, (row: { tagId: Id }) => row.tagId);
    for (const tagId of new Set(op.tagIds)) m.adoptTag(tagId, op.taskId);
    m.adopt("tasks", op.taskId);
    m.taskIds.add(op.taskId);
  },

  "taskTag.add"(op, m) {
    addLink(m, "taskTags", taskTagLink(m, op.taskId)(op.tagId));
    m.adoptTag(op.tagId, op.taskId);
    m.adopt("tasks", op.taskId);
    m.taskIds.add(op.taskId);
  },

  "taskTag.remove"(op, m) {
    m.deleteWhere("taskTags", (link) => link.taskId === op.taskId && link.tagId === op.tagId);
    m.taskIds.add(op.taskId);
  },

  "list.insert"(op, m) {
    const row = op.row;
    refuseExisting(m, "lists", "list", row.id);
    const createdAt = row.createdAt ?? m.now;
    m.write("lists").set(row.id, {
      id: row.id,
      title: row.title,
      color: row.color ?? null,
      order: row.order ?? m.nextRowPosition("lists"),
      isDefault: row.isDefault ?? false,
      isSample: row.isSample ?? false,
      extra: row.extra ?? null,
      createdAt,
      updatedAt: row.updatedAt ?? createdAt,
      deletedAt: null,
      dueDate: row.dueDate ?? null,
    });
    m.rowsAffected += 1;
    m.listIds.add(row.id);
  },

  "list.update"(op, m) {
    updateOrderedRow(m, "lists", "list", op, ["title", "color", "order", "isDefault"]);
    m.listIds.add(op.id);
  },

  "list.tombstone"(op, m) {
    tombstoneLinked(m, "list", op.id);
  },

  "list.untombstone"(op, m) {
    m.untombstone("lists", op.id, op.stamp);
    m.listIds.add(op.id);
  },

  "list.reorder"(op, m) {
    reorder<ListRecord>(m, "lists", op.ids, (row) => row.order, "order");
    for (const id of op.ids) m.listIds.add(id);
  },

  "project.insert"(op, m) {
    const row = op.row;
    refuseExisting(m, "projects", "project", row.id);
    const createdAt = row.createdAt ?? m.now;
    m.write("projects").set(row.id, {
      id: row.id,
      name: row.name,
      color: row.color ?? null,
      order: row.order ?? m.nextRowPosition("projects"),
      isSample: row.isSample ?? false,
      extra: row.extra ?? null,
      createdAt,
      updatedAt: row.updatedAt ?? createdAt,
      deletedAt: null,
    });
    m.rowsAffected += 1;
    m.projectIds.add(row.id);
  },

  "project.update"(op, m) {
    updateOrderedRow(m, "projects", "project", op, ["name", "color", "order"]);
    m.projectIds.add(op.id);
  },

  "project.tombstone"(op, m) {
    tombstoneLinked(m, "project", op.id);
  },

  "project.untombstone"(op, m) {
    m.untombstone("projects", op.id, op.stamp);
    m.projectIds.add(op.id);
  },

  "project.reorder"(op, m) {
    reorder<{ id: Id; deletedAt: Instant | null; createdAt: Instant; order: number }>(m, "projects", op.ids, (row) => row.order, "order");
    for (const id of op.ids) m.projectIds.add(id);
  },

  "listProject.set"(op, m) {
    setLinks(m, "listProjects", op.listId, op.projectIds, listProjectLink(m, op.listId), (row: { listId: Id }) => row.listId, (row: { projectId: Id }) => row.projectId);
    m.listIds.add(op.listId);
    for (const id of op.projectIds) m.projectIds.add(id);
  },

  "listProject.add"(op, m) {
    addLink(m, "listProjects", listProjectLink(m, op.listId)(op.projectId));
    m.listIds.add(op.listId);
    m.projectIds.add(op.projectId);
  },

  "listProject.remove"(op, m) {
    m.deleteWhere("listProjects", (link) => link.listId === op.listId && link.projectId === op.projectId);
    m.listIds.add(op.listId);
    m.projectIds.add(op.projectId);
  },

  "comment.insert"(op, m) {
    const row = op.row;
    refuseExisting(m, "comments", "comment", row.id);
    if (!m.taskExists(row.taskId)) throw FOREIGN_KEY();
    const createdAt = row.createdAt ?? m.now;
    m.write("comments").set(row.id, {
      id: row.id,
      taskId: row.taskId,
      body: row.body,
      authorId: row.authorId ?? null,
      authorName: row.authorName ?? null,
      editedAt: null,
      extra: null,
      createdAt,
      updatedAt: row.updatedAt ?? createdAt,
      deletedAt: null,
    });
    m.rowsAffected += 1;
    m.adopt("tasks", row.taskId);
    m.taskIds.add(row.taskId);
  },

  "comment.update"(op, m) {
    m.guarded("comments", "comment", op.id, op.guard);
    m.change("comments", op.id, { body: op.body, editedAt: m.now });
  },

  "comment.tombstone"(op, m) {
    m.tombstone("comments", op.id, "comments");
  },

  "comment.untombstone"(op, m) {
    m.untombstone("comments", op.id, op.stamp);
  },

  "attachment.insert"(op, m) {
    const row = op.row;
    refuseExisting(m, "attachments", "attachment", row.id);
    if (!m.taskExists(row.taskId)) throw FOREIGN_KEY();
    const createdAt = row.createdAt ?? m.now;
    m.write("attachments").set(row.id, {
      id: row.id,
      taskId: row.taskId,
      name: row.name,
      sizeBytes: row.sizeBytes ?? null,
      mime: row.mime ?? null,
      addedBy: row.addedBy ?? null,
      extra: null,
      createdAt,
      updatedAt: createdAt,
      deletedAt: null,
    });
    m.rowsAffected += 1;
    if (row.localPath !== undefined && row.localPath !== null) {
      m.write("attachmentFiles").set(row.id, row.localPath);
      m.rowsAffected += 1;
    }
    m.adopt("tasks", row.taskId);
    m.taskIds.add(row.taskId);
  },

  "attachment.tombstone"(op, m) {
    m.tombstone("attachments", op.id, "attachments");
  },

  "attachment.untombstone"(op, m) {
    m.untombstone("attachments", op.id, op.stamp);
  },

  "attachmentFile.set"(op, m) {
    if (!m.read("attachments").has(op.attachmentId)) throw FOREIGN_KEY();
    m.write("attachmentFiles").set(op.attachmentId, op.localPath);
    m.rowsAffected += 1;
  },

  "attachmentFile.remove"(op, m) {
    if (!m.read("attachmentFiles").has(op.attachmentId)) return;
    m.write("attachmentFiles").delete(op.attachmentId);
    m.rowsAffected += 1;
  },

  "timeEntry.insert"(op, m) {
    const row = op.row;
    if (!m.read("timeEntries").has(row.id)) {
      if (!m.taskExists(row.taskId)) throw FOREIGN_KEY();
      const createdAt = row.createdAt ?? m.now;
      m.write("timeEntries").set(row.id, {
        id: row.id,
        taskId: row.taskId,
        kind: row.kind,
        seconds: row.seconds,
        startedAt: row.startedAt,
        endedAt: row.endedAt ?? null,
        deviceId: row.deviceId,
        authorId: row.authorId ?? null,
        createdAt,
        updatedAt: row.updatedAt ?? createdAt,
        deletedAt: row.deletedAt ?? null,
      });
      m.rowsAffected += 1;
    }
    m.adopt("tasks", row.taskId);
    m.taskIds.add(row.taskId);
  },

  ...namedHandlers("template", "templates", "payload"),
  ...namedHandlers("smartList", "smartLists", "rules"),

  "dependency.link"(op, m) {
    const row = op.row;
    const dependencies = m.read("dependencies");
    const existing =
      dependencies.get(row.id) ??
      [...dependencies.values()].find((d) => d.predecessorId === row.predecessorId && d.successorId === row.successorId);
    if (existing && existing.deletedAt === null) throw new DuplicateRowError();
    if (existing) {
      m.untombstone("dependencies", existing.id, null);
    } else {
      if (!m.taskExists(row.predecessorId) || !m.taskExists(row.successorId)) throw FOREIGN_KEY();
      m.write("dependencies").set(row.id, {
        id: row.id,
        predecessorId: row.predecessorId,
        successorId: row.successorId,
        createdAt: m.now,
        updatedAt: m.now,
        deletedAt: null,
      });
      m.rowsAffected += 1;
    }
    m.adopt("tasks", row.predecessorId);
    m.adopt("tasks", row.successorId);
    m.taskIds.add(row.predecessorId);
    m.taskIds.add(row.successorId);
  },

  "dependency.tombstone"(op, m) {
    m.tombstone("dependencies", op.id, "task_dependencies");
    dependencyEnds(m, op.id);
  },

  "dependency.untombstone"(op, m) {
    m.untombstone("dependencies", op.id, op.stamp);
    dependencyEnds(m, op.id);
  },

  "event.append"(op, m) {
    const row = op.row;
    if (m.read("events").has(row.id)) return;
    m.write("events").set(row.id, {
      id: row.id,
      at: row.at,
      entityType: row.entityType,
      entityId: row.entityId,
      taskId: row.taskId ?? null,
      kind: row.kind,
      payload: row.payload ?? {},
      actorId: row.actorId ?? null,
      actorName: row.actorName ?? null,
      actorGender: row.actorGender ?? null,
    });
    m.rowsAffected += 1;
  },

  "event.coalesce"(op, m) {
    const event = m.read("events").get(op.id);
    if (!event) throw new NotFoundError("event", op.id);
    m.write("events").set(op.id, { ...event, payload: op.payload as never, at: op.at });
    m.rowsAffected += 1;
  },

  "event.retract"(op, m) {
    for (const id of new Set(op.ids)) {
      if (!m.read("events").has(id)) continue;
      m.write("events").delete(id);
      m.rowsAffected += 1;
    }
  },

  "version.restore"(op, m) {
    const version = m.read("versions").get(op.seq);
    if (!version || version.taskId !== op.taskId) throw new NotFoundError("version", String(op.seq));
    if (!m.isLiveTask(op.taskId)) throw new NotFoundError("task", op.taskId);
    m.updateTask(op.taskId, { ...version.snapshot });
    m.taskIds.add(op.taskId);
  },

  "lock.set"(op, m) {
    const key = linkKey(op.entityType, op.entityId);
    if (!m.read("locks").has(key)) {
      m.write("locks").set(key, { entityType: op.entityType, entityId: op.entityId });
      m.rowsAffected += 1;
    }
    (op.entityType === "list" ? m.listIds : m.projectIds).add(op.entityId);
  },

  "lock.clear"(op, m) {
    m.deleteWhere("locks", (lock) => lock.entityType === op.entityType && lock.entityId === op.entityId);
    (op.entityType === "list" ? m.listIds : m.projectIds).add(op.entityId);
  },

  "lock.clearAll"(_op, m) {
    for (const lock of m.read("locks").values()) (lock.entityType === "list" ? m.listIds : m.projectIds).add(lock.entityId);
    m.deleteWhere("locks", () => true);
  },

  "deviceMeta.set"(op, m) {
    m.write("deviceMeta").set(op.key, op.value);
    m.rowsAffected += 1;
  },

  "timer.set"(op, m) {
    m.rowsAffected += m.read("timer").size;
    m.write("timer").clear();
    if (!m.taskExists(op.state.taskId)) throw FOREIGN_KEY();
    m.write("timer").set(op.state.taskId, { ...op.state });
    m.rowsAffected += 1;
    m.taskIds.add(op.state.taskId);
  },

  "timer.clear"(_op, m) {
    m.rowsAffected += m.read("timer").size;
    if (m.read("timer").size > 0) m.write("timer").clear();
  },

  "timer.heartbeat"(op, m) {
    const running = [...m.read("timer").values()].filter((timer: TimerState) => timer.state === "running");
    for (const timer of running) m.write("timer").set(timer.taskId, { ...timer, lastAliveAt: op.at });
    m.rowsAffected += running.length;
  },

  "reminder.upsert"(op, m) {
    if (m.read("reminders").has(op.entry.taskId)) {
      m.write("reminders").delete(op.entry.taskId);
      m.rowsAffected += 1;
    }
    if (!m.taskExists(op.entry.taskId)) throw new NotFoundError("task", op.entry.taskId);
    m.write("reminders").set(op.entry.taskId, { ...op.entry });
    m.rowsAffected += 1;
  },

  "reminder.remove"(op, m) {
    if (!m.read("reminders").has(op.taskId)) return;
    m.write("reminders").delete(op.taskId);
    m.rowsAffected += 1;
  },

  "pendingCommit.insert"(op, m) {
    if (m.read("pendingCommits").has(op.row.id)) return;
    m.write("pendingCommits").set(op.row.id, { ...op.row, attempts: 0 });
    m.rowsAffected += 1;
  },

  "pendingCommit.remove"(op, m) {
    if (!m.read("pendingCommits").has(op.id)) return;
    m.write("pendingCommits").delete(op.id);
    m.rowsAffected += 1;
  },

  "restore.upsert"() {
    throw new UnsupportedError("restore.upsert in memory");
  },
};

function dependencyEnds(m: MemoryApply, id: Id): void {
  const dependency = m.read("dependencies").get(id);
  if (!dependency) return;
  m.taskIds.add(dependency.predecessorId);
  m.taskIds.add(dependency.successorId);
}

/**
 * Applies `ops` to a copy of `state` with the meaning the store gives them; `state` itself never changes.
 *
 * @example
 *   const { state: next, result } = applyInMemory(state, [{ kind: "list.tombstone", id }], { now, origin: "command" });
 */
export function applyInMemory(
  state: MemoryState,
  ops: readonly WriteOp[],
  context: ApplyContext,
  options: MemoryApplyOptions = {},
): MemoryApplyOutcome {
  const stamp = context.stamp ?? context.now;
  const m = new MemoryApply(state, state, context.now, stamp, context.system ?? false);
  const skipped: MemoryApplyOutcome["skipped"] = [];
  // Strict mode needs no scope per operation: a failure throws and the caller keeps its own state.
  const undo = options.lenient ? () => m.savepoint() : () => () => undefined;
  for (const [index, op] of ops.entries()) {
    const rollback = undo();
    try {
      const handler = HANDLERS[op.kind] as Handler<WriteKind> | undefined;
      if (!handler) throw new DomainError("InternalError", "internal", "not implemented: WP-I1-12");
      assertOperationIds(op);
      handler(op as never, m);
      m.entities.add(kindPrefix(op.kind));
    } catch (error) {
      if (!options.lenient) throw error;
      rollback();
      skipped.push({ index, error });
    }
  }
  return {
    state: m.state,
    skipped,
    result: {
      scope: { entities: [...m.entities], listIds: [...m.listIds], taskIds: [...m.taskIds], projectIds: [...m.projectIds] },
      stamp,
      rowsAffected: m.rowsAffected,
      tombstoned: m.tombstoned,
    },
  };
}

export { copyMemoryState };
