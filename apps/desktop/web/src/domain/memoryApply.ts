// The working state of one in-memory apply: the tables as the operations so far left them, the counts and
// the scope it reports, and the store's own rules that every operation shares (updatedAt only grows, a task
// version is kept when a versioned field changes, tombstones and guards, sample rows the user touches).
// Tables are copied on their first write, so the state an apply started from never changes (unless its caller
// handed the state over to be written in place); in lenient mode an undo log takes back an operation that fails.
import {
  ConflictError,
  ConstraintError,
  GuardMismatchError,
  NotFoundError,
  type EntityWord,
} from "./errors";
import {
  membershipKey,
  type MemoryState,
  type MemoryTable,
  type MemoryTables,
  type TaskRecord,
} from "./memoryState";
import { type Id, type Instant, type VersionedField } from "./model";
import { MAX_TREE_DEPTH } from "./tree";
import { PlacePositions, type PlaceKind } from "./placePositions";
import {
  nextUpdatedAt,
  type WriteKind,
  type WriteOpOf,
} from "./writeOps";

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

export const FOREIGN_KEY = () => new ConstraintError("foreign_key", "FOREIGN KEY constraint failed");

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

/** Writing one table: every change goes through here, so a skipped operation can be taken back. */
export interface Writable<K, V> {
  set(key: K, value: V): void;
  delete(key: K): boolean;
  clear(): void;
}

type TableOf<T extends MemoryTable> = MemoryTables[T] extends Map<infer K, infer V> ? Writable<K, V> : never;

/**
 * How to take back one operation: the earlier value of every key it wrote, and the key order of tables it deleted
 * from. A key written twice has two entries; taken back newest first, the oldest value is the one that stays.
 */
interface UndoLog {
  entries: { table: MemoryTable; key: unknown; had: boolean; previous: unknown }[];
  /** Made by the first delete or clear of the operation. */
  orders: Map<MemoryTable, unknown[]> | null;
  nextVersionSeq: number;
  rowsAffected: number;
  /** Each list of tombstoned ids with its length: an operation only adds to a list or puts a longer copy in its place. */
  tombstoned: (readonly [string, Id[], number])[];
}

export class MemoryApply {
  readonly entities = new Set<string>();
  readonly listIds = new Set<Id>();
  readonly taskIds = new Set<Id>();
  readonly projectIds = new Set<Id>();
  readonly tombstoned: Record<string, Id[]> = {};
  rowsAffected = 0;
  /** Tables this apply has copied (and so may change). */
  private readonly owned = new Set<MemoryTable>();
  /** The writer of each owned table, with the map it writes (a rollback may put another map in its place). */
  private readonly writers = new Map<MemoryTable, { map: Map<unknown, unknown>; writer: Writable<unknown, unknown> }>();
  /** The undo log of the operation in progress, in lenient mode. */
  private undo: UndoLog | null = null;
  /** The next free position of each place used so far (by kind, then id), first read from the state before the apply. */
  private readonly seeds = new PlacePositions();
  /**
   * The ids of each task's children in storage order, deleted ones too, over the tasks map it was made from: kept
   * while no write adds, removes or re-parents a task, so that deleting many subtrees walks the tasks once.
   */
  private children: { tasks: ReadonlyMap<Id, TaskRecord>; of: Map<Id, Id[]> } | null = null;

  /**
   * `initial` is the state positions are counted in; null when `state` is written in place (`inPlace`): its
   * tables then change under a count, so an operation that needs one fails.
   */
  constructor(
    public state: MemoryState,
    private readonly initial: MemoryState | null,
    readonly now: Instant,
    readonly stamp: Instant,
    readonly system: boolean,
    private readonly inPlace = false,
  ) {}

  /** Starts an operation whose writes the returned function takes back. */
  savepoint(): () => void {
    const undo: UndoLog = {
      entries: [],
      orders: null,
      nextVersionSeq: this.state.nextVersionSeq,
      rowsAffected: this.rowsAffected,
      tombstoned: Object.entries(this.tombstoned).map(([report, ids]) => [report, ids, ids.length] as const),
    };
    this.undo = undo;
    return () => {
      this.children = null;
      for (let i = undo.entries.length - 1; i >= 0; i--) {
        const { table, key, had, previous } = undo.entries[i]!;
        const map = this.state[table] as Map<unknown, unknown>;
        if (had) map.set(key, previous);
        else map.delete(key);
      }
      // A key deleted and put back went to the end: tables the operation deleted from get their order back.
      for (const [table, order] of undo.orders ?? []) {
        const map = this.state[table] as Map<unknown, unknown>;
        this.state = { ...this.state, [table]: new Map(order.map((key) => [key, map.get(key)])) };
      }
      this.state = { ...this.state, nextVersionSeq: undo.nextVersionSeq };
      this.rowsAffected = undo.rowsAffected;
      for (const key of Object.keys(this.tombstoned)) delete this.tombstoned[key];
      for (const [report, ids, length] of undo.tombstoned) {
        ids.length = length;
        this.tombstoned[report] = ids;
      }
      this.undo = null;
    };
  }

  read<T extends MemoryTable>(table: T): MemoryTables[T] {
    return this.state[table];
  }

  write<T extends MemoryTable>(table: T): TableOf<T> {
    if (!this.inPlace && !this.owned.has(table)) {
      this.owned.add(table);
      const copied = this.state[table];
      this.state = { ...this.state, [table]: new Map(copied as Map<unknown, unknown>) };
      // The copy holds the same rows in the same order.
      if (this.children?.tasks === copied) this.children = { ...this.children, tasks: this.state.tasks };
    }
    const map = this.state[table] as Map<unknown, unknown>;
    // One writer per table map: every operation writes through it, and it reads the undo log of the moment.
    const known = this.writers.get(table);
    if (known?.map === map) return known.writer as TableOf<T>;
    const writer = this.writerOf(table, map);
    this.writers.set(table, { map, writer });
    return writer as TableOf<T>;
  }

  private writerOf(table: MemoryTable, map: Map<unknown, unknown>): Writable<unknown, unknown> {
    const remember = (key: unknown) => {
      this.undo?.entries.push({ table, key, had: map.has(key), previous: map.get(key) });
    };
    const rememberOrder = () => {
      const undo = this.undo;
      if (!undo) return;
      undo.orders ??= new Map();
      if (!undo.orders.has(table)) undo.orders.set(table, [...map.keys()]);
    };
    const tasks = table === "tasks";
    return {
      set: (key: unknown, value: unknown) => {
        remember(key);
        if (tasks && (!map.has(key) || (map.get(key) as TaskRecord).parentId !== (value as TaskRecord).parentId)) this.children = null;
        map.set(key, value);
      },
      delete: (key: unknown) => {
        rememberOrder();
        remember(key);
        if (tasks) this.children = null;
        return map.delete(key);
      },
      clear: () => {
        rememberOrder();
        for (const key of map.keys()) remember(key);
        if (tasks) this.children = null;
        map.clear();
      },
    };
  }

  /**
   * The next free position of a place, as the store's compiler hands it out: counted in the state before the
   * apply the first time the place is used, then counted on.
   */
  nextPosition(kind: PlaceKind, id: string, count: (state: MemoryState, id: string) => number): number {
    let next = this.seeds.get(kind, id);
    if (next === undefined) {
      if (this.initial === null) throw new Error("positions cannot be counted in a state written in place");
      next = count(this.initial, id);
    }
    this.seeds.set(kind, id, next + 1);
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
    return this.nextPosition("members", listId, nextMemberPosition);
  }

  /** The next position among the live rows of a table. */
  nextRowPosition(table: "lists" | "projects" | "templates" | "smartLists"): number {
    return this.nextPosition("rows", table, liveRowCount);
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
    const children = this.childrenOf(tasks);
    const found: TaskRecord[] = [];
    const seen = new Set<Id>();
    const visit = (task: TaskRecord, depth: number) => {
      if (seen.has(task.id)) return;
      seen.add(task.id);
      found.push(task);
      if (depth >= MAX_TREE_DEPTH) return;
      for (const id of children.get(task.id) ?? []) {
        const child = tasks.get(id)!;
        // A deleted child, and what lies below it, is not part of a live subtree.
        if (!liveOnly || child.deletedAt === null) visit(child, depth + 1);
      }
    };
    visit(root, 0);
    return found;
  }

  private childrenOf(tasks: ReadonlyMap<Id, TaskRecord>): ReadonlyMap<Id, readonly Id[]> {
    if (this.children?.tasks === tasks) return this.children.of;
    const of = new Map<Id, Id[]>();
    for (const task of tasks.values()) {
      if (task.parentId === null) continue;
      const list = of.get(task.parentId);
      if (list) list.push(task.id);
      else of.set(task.parentId, [task.id]);
    }
    this.children = { tasks, of };
    return of;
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

export type Handler<K extends WriteKind> = (op: WriteOpOf<K>, m: MemoryApply) => void;
export type HandlerTable = { [K in WriteKind]?: Handler<K> };

export function refuseExisting(m: MemoryApply, table: MemoryTable, entity: EntityWord, id: Id): void {
  if ((m.read(table) as Map<Id, unknown>).has(id)) throw new ConflictError(entity, id);
}

/** The position after the last membership of a list. */
function nextMemberPosition(state: MemoryState, listId: Id): number {
  let max = -1;
  for (const m of state.memberships.values()) if (m.listId === listId && m.order > max) max = m.order;
  return max + 1;
}

/** The live rows of a table (by name). */
function liveRowCount(state: MemoryState, table: string): number {
  return liveCount((state[table as "lists" | "projects" | "templates" | "smartLists"] as Map<Id, { deletedAt: Instant | null }>).values());
}

export function liveCount(rows: Iterable<{ deletedAt: Instant | null }>): number {
  let n = 0;
  for (const row of rows) if (row.deletedAt === null) n++;
  return n;
}

