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
import {
  ConstraintError,
  DomainError,
  DuplicateRowError,
  NotFoundError,
  UnsupportedError,
} from "./errors";
import type { TimerState } from "./localRecords";
import { FOREIGN_KEY, MemoryApply, refuseExisting, type Handler, type HandlerTable, type Writable } from "./memoryApply";
import { TASK_WRITES } from "./memoryTaskWrites";
import {
  copyMemoryState,
  linkKey,
  type ListRecord,
  type MemoryState,
} from "./memoryState";
import { type Id, type Instant } from "./model";
import {
  assertOperationIds,
  kindPrefix,
  type ApplyContext,
  type ApplyResult,
  type WriteKind,
  type WriteOp,
} from "./writeOps";

export interface MemoryApplyOptions {
  /** Skip an operation that fails instead of failing the whole list. */
  lenient?: boolean;
  /**
   * The state the next free positions are counted in, when `state` holds only the rows the operations read
   * (it must hold the same rows as `state` would, read-only); `state` itself when left out.
   */
  counting?: MemoryState;
  /**
   * `state` is the caller's working copy, handed over: its tables are written in place instead of being copied
   * first, so that a run of applies over one growing state costs what the operations touch. Positions are then
   * counted only in `counting` (an operation that needs them fails without it).
   */
  inPlace?: boolean;
}

export interface MemoryApplyOutcome {
  state: MemoryState;
  result: ApplyResult;
  /** In lenient mode: the operations that were skipped, with their errors. */
  skipped: { index: number; error: unknown }[];
}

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

const HANDLERS: HandlerTable = {
  ...TASK_WRITES,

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
 * Applies `ops` to a copy of `state` with the meaning the store gives them; `state` itself never changes (unless
 * handed over with `inPlace`).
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
  const counting = options.counting ?? (options.inPlace ? null : state);
  const m = new MemoryApply(state, counting, context.now, stamp, context.system ?? false, options.inPlace ?? false);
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

