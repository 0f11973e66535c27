// Write operations on tasks and their memberships, in memory (see ./memoryWrites.ts).
import { kNumber } from "../config/k";
import {
  GuardMismatchError,
  InvalidPatchError,
  MembershipError,
  NotFoundError,
  TaskLoopError,
} from "./errors";
import { FOREIGN_KEY, refuseExisting, type HandlerTable } from "./memoryApply";
import {
  membershipKey,
  type ListRecord,
  type MemoryState,
  type TaskRecord,
} from "./memoryState";
import { compareSiblings, type Id, type Instant } from "./model";
import { MAX_TREE_DEPTH } from "./tree";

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


/** The live top-level tasks of a list. */
function liveRoots(state: MemoryState, listId: Id): number {
  let count = 0;
  for (const task of state.tasks.values()) if (task.deletedAt === null && task.listId === listId && task.parentId === null) count++;
  return count;
}

/** The live sub-tasks of a task. */
function liveChildren(state: MemoryState, parentId: Id): number {
  let count = 0;
  for (const task of state.tasks.values()) if (task.deletedAt === null && task.parentId === parentId) count++;
  return count;
}

export const TASK_WRITES: HandlerTable = {
  "task.insert"(op, m) {
    const row = op.row;
    refuseExisting(m, "tasks", "task", row.id);
    if (!m.read("lists").has(row.listId)) throw new NotFoundError("list", row.listId);
    const parentId = row.parentId ?? null;
    if (parentId !== null && !m.taskExists(parentId)) throw new NotFoundError("task", parentId);
    if ((row.dueTime ?? null) !== null && (row.dueDate ?? null) === null) throw new InvalidPatchError("dueTime");
    const order = row.order ?? (parentId === null ? m.nextPosition("roots", row.listId, liveRoots) : m.nextPosition("children", parentId, liveChildren));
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

};
