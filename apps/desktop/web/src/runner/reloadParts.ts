// Which parts of a window's snapshot a committed change makes stale, by the entity words of its scope, and
// when re-reading just the touched tasks is enough.
import type { Id } from "../domain/model";
import type { WriteOp } from "../domain/writeOps";
import { SNAPSHOT_PARTS, type SnapshotPart } from "./snapshot";

const PARTS_BY_ENTITY: Readonly<Record<string, readonly SnapshotPart[]>> = {
  task: ["tasks", "memberships"],
  task_list: ["memberships"],
  task_tag: ["tasks"],
  taskTag: ["tasks"],
  tag: ["tasks", "tags"],
  list: ["lists", "listProjects"],
  project: ["projects", "listProjects"],
  list_project: ["listProjects"],
  listProject: ["listProjects"],
  membership: ["memberships", "tasks"],
  version: ["tasks", "memberships", "tags"],
  restore: SNAPSHOT_PARTS,
};

/** Words whose rows are not part of the snapshot. */
const OUTSIDE_THE_SNAPSHOT = new Set([
  "comment",
  "attachment",
  "attachmentFile",
  "time_entry",
  "timeEntry",
  "dependency",
  "task_dependency",
  "template",
  "smart_list",
  "smartList",
  "event",
  "timer",
  "timer_state",
  "lock",
  "local_lock",
  "reminder",
  "reminder_ledger",
  "deviceMeta",
  "device_meta",
  "pendingCommit",
  "pending_commit",
]);

/** The snapshot parts to read again after a change to `entities`; a word nobody knows reloads everything. */
export function partsToReload(entities: Iterable<string>): Set<SnapshotPart> {
  const parts = new Set<SnapshotPart>();
  for (const entity of entities) {
    if (OUTSIDE_THE_SNAPSHOT.has(entity)) continue;
    for (const part of PARTS_BY_ENTITY[entity] ?? SNAPSHOT_PARTS) parts.add(part);
  }
  return parts;
}

/** Above this many touched tasks a change reloads whole parts. */
export const PARTIAL_RELOAD_MAX_TASKS = 200;

/**
 * Above this many tasks a deletion reloads whole parts. A deletion leaves every other row and every membership
 * as it was, so re-reading its own rows stays cheaper than the whole parts for much larger numbers.
 */
export const PARTIAL_RELOAD_MAX_DELETED = 5_000;

/**
 * Whether re-reading the touched tasks alone brings the snapshot up to date after `writes`: every write is
 * one whose effect stays inside the rows of those tasks (new root tasks at the end of their list, field
 * updates that move nothing, tag links, events, deletions: the tasks a deletion tombstoned are among those
 * touched).
 */
export function allowsPartialReload(writes: readonly WriteOp[], liveRootOrders: (listId: Id) => number[], taskIds: readonly Id[]): boolean {
  const deletion = writes.some((op) => op.kind === "task.tombstoneSubtree");
  if (taskIds.length > (deletion ? PARTIAL_RELOAD_MAX_DELETED : PARTIAL_RELOAD_MAX_TASKS)) return false;
  const inserted = new Map<Id, Id>();
  for (const op of writes) {
    if (op.kind === "task.insert" && (op.row.parentId ?? null) === null) inserted.set(op.row.id, op.row.listId);
  }
  return writes.every((op) => {
    switch (op.kind) {
      case "task.insert": {
        if ((op.row.parentId ?? null) !== null || op.row.order === undefined) return false;
        const order = op.row.order;
        return liveRootOrders(op.row.listId).every((other) => order > other);
      }
      case "task.update":
        return !Object.hasOwn(op.patch, "order") && !Object.hasOwn(op.patch, "listId");
      case "task.tombstoneSubtree":
      case "reminder.remove":
      case "taskTag.set":
      case "taskTag.add":
      case "taskTag.remove":
      case "tag.insert":
      case "event.append":
      case "event.coalesce":
        return true;
      case "task.setLists":
        return inserted.has(op.taskId) && op.listIds.length === 1 && op.listIds[0] === inserted.get(op.taskId);
      default:
        return false;
    }
  });
}
