// The vocabulary of writes: every change to a data source is an ordered list of these operations, applied
// atomically: by the write compiler against the store (store/writes), and in memory by ./memoryWrites.ts for
// the optimistic view. Undo uses the same vocabulary.
//
// Rules every applier keeps:
// 1. Operations apply in list order inside one transaction; a later operation sees what the earlier ones did.
// 2. Any failing operation aborts the whole list; nothing of it is stored.
// 3. Every row an operation changes gets a new updatedAt (see nextUpdatedAt), except memberships, tag links,
//    list-project links, activity events and device-local rows.
// 4. Tombstones set deletedAt to the apply's stamp and touch live rows only; an untombstone with a stamp
//    clears deletedAt only where it equals that stamp, so an undo brings back exactly one deletion.
// 5. Unless the write is a system write, the rows a user touches stop being sample rows.
import type {
  ActivityEvent,
  Extra,
  Id,
  Instant,
  Level,
  List,
  Project,
  Tag,
  Task,
  TaskStatus,
  TimeEntry,
} from "./model";
import { assertId } from "./ids";
import type { PendingCommit, ReminderEntry, TimerState } from "./localRecords";
import type { RecurrenceRule } from "./recurrence";

export interface TaskInsertRow {
  id: Id;
  listId: Id;
  parentId?: Id | null;
  title: string;
  notes?: string | null;
  status?: TaskStatus;
  importance?: Level;
  urgency?: Level;
  effort?: number;
  startDate?: string | null;
  dueDate?: string | null;
  dueTime?: string | null;
  reminderOffsetMin?: number | null;
  recurrence?: RecurrenceRule | null;
  order?: number;
  completedAt?: Instant | null;
  autoComplete?: boolean;
  estimateSeconds?: number | null;
  isSample?: boolean;
  extra?: Extra;
  createdAt?: Instant;
  updatedAt?: Instant;
}

export type TaskPatch = Partial<
  Pick<
    Task,
    | "title"
    | "notes"
    | "status"
    | "importance"
    | "urgency"
    | "effort"
    | "startDate"
    | "dueDate"
    | "dueTime"
    | "reminderOffsetMin"
    | "recurrence"
    | "completedAt"
    | "autoComplete"
    | "estimateSeconds"
    | "order"
  >
>;

export type ListInsertRow = Pick<List, "id" | "title"> &
  Partial<Pick<List, "color" | "order" | "isDefault" | "isSample" | "extra" | "createdAt" | "updatedAt">> & {
    dueDate?: string | null;
  };
export type ListPatch = Partial<Pick<List, "title" | "color" | "order" | "isDefault">>;
export type ProjectInsertRow = Pick<Project, "id" | "name"> &
  Partial<Pick<Project, "color" | "order" | "isSample" | "extra" | "createdAt" | "updatedAt">>;
export type ProjectPatch = Partial<Pick<Project, "name" | "color" | "order">>;
export type TagInsertRow = Pick<Tag, "id" | "name" | "color" | "isSample" | "extra" | "updatedAt" | "deletedAt">;

export interface CommentInsertRow {
  id: Id;
  taskId: Id;
  body: string;
  authorId?: Id | null;
  authorName?: string | null;
  createdAt?: Instant;
  updatedAt?: Instant;
}

export interface AttachmentInsertRow {
  id: Id;
  taskId: Id;
  name: string;
  sizeBytes?: number | null;
  mime?: string | null;
  addedBy?: Id | null;
  localPath?: string | null;
  createdAt?: Instant;
}

export interface NamedInsertRow<P> {
  id: Id;
  name: string;
  payload: P;
  sortOrder?: number;
  isSample?: boolean;
}

export type JsonObject = { [key: string]: unknown };

/** The arrays of a backup file: what "restore.upsert" writes one row of. */
export type RestoreEntity =
  | "lists"
  | "projects"
  | "tags"
  | "tasks"
  | "comments"
  | "taskLists"
  | "taskTags"
  | "listProjects"
  | "attachments"
  | "timeEntries"
  | "templates"
  | "smartLists"
  | "dependencies"
  | "events"
  | "taskVersions";

export type WriteOp =
  | { kind: "task.insert"; row: TaskInsertRow; listOrder?: number }
  | { kind: "task.update"; id: Id; patch: TaskPatch & Record<string, unknown>; guard?: Instant }
  | { kind: "task.setHome"; id: Id; listId: Id }
  | { kind: "task.move"; updates: { id: Id; parentId: Id | null; order: number }[] }
  | { kind: "task.setLists"; taskId: Id; listIds: Id[] }
  | { kind: "task.reorderInList"; listId: Id; ids: Id[] }
  | { kind: "membership.remove"; taskId: Id; listId: Id }
  | { kind: "task.tombstoneSubtree"; rootId: Id }
  | { kind: "task.untombstoneSubtree"; rootId: Id; stamp: Instant }
  | { kind: "tag.insert"; row: TagInsertRow }
  | { kind: "tag.tombstone"; id: Id }
  | { kind: "tag.untombstone"; id: Id; stamp: Instant | null }
  | { kind: "taskTag.set"; taskId: Id; tagIds: Id[] }
  | { kind: "taskTag.add"; taskId: Id; tagId: Id }
  | { kind: "taskTag.remove"; taskId: Id; tagId: Id }
  | { kind: "list.insert"; row: ListInsertRow }
  | { kind: "list.update"; id: Id; patch: ListPatch; guard?: Instant }
  | { kind: "list.tombstone"; id: Id }
  | { kind: "list.untombstone"; id: Id; stamp: Instant | null }
  | { kind: "list.reorder"; ids: Id[] }
  | { kind: "project.insert"; row: ProjectInsertRow }
  | { kind: "project.update"; id: Id; patch: ProjectPatch; guard?: Instant }
  | { kind: "project.tombstone"; id: Id }
  | { kind: "project.untombstone"; id: Id; stamp: Instant | null }
  | { kind: "project.reorder"; ids: Id[] }
  | { kind: "listProject.set"; listId: Id; projectIds: Id[] }
  | { kind: "listProject.add"; listId: Id; projectId: Id }
  | { kind: "listProject.remove"; listId: Id; projectId: Id }
  | { kind: "comment.insert"; row: CommentInsertRow }
  | { kind: "comment.update"; id: Id; body: string; guard?: Instant }
  | { kind: "comment.tombstone"; id: Id }
  | { kind: "comment.untombstone"; id: Id; stamp: Instant | null }
  | { kind: "attachment.insert"; row: AttachmentInsertRow }
  | { kind: "attachment.tombstone"; id: Id }
  | { kind: "attachment.untombstone"; id: Id; stamp: Instant | null }
  | { kind: "attachmentFile.set"; attachmentId: Id; localPath: string }
  | { kind: "attachmentFile.remove"; attachmentId: Id }
  | { kind: "timeEntry.insert"; row: Omit<TimeEntry, "createdAt" | "updatedAt" | "deletedAt"> & Partial<TimeEntry> }
  | { kind: "template.insert"; row: { id: Id; name: string; payload: JsonObject; sortOrder?: number; isSample?: boolean } }
  | { kind: "template.update"; id: Id; patch: { name?: string; payload?: JsonObject } }
  | { kind: "template.tombstone"; id: Id }
  | { kind: "template.untombstone"; id: Id; stamp: Instant | null }
  | { kind: "template.reorder"; ids: Id[] }
  | { kind: "smartList.insert"; row: { id: Id; name: string; rules: JsonObject; sortOrder?: number; isSample?: boolean } }
  | { kind: "smartList.update"; id: Id; patch: { name?: string; rules?: JsonObject } }
  | { kind: "smartList.tombstone"; id: Id }
  | { kind: "smartList.untombstone"; id: Id; stamp: Instant | null }
  | { kind: "smartList.reorder"; ids: Id[] }
  | { kind: "dependency.link"; row: { id: Id; predecessorId: Id; successorId: Id } }
  | { kind: "dependency.tombstone"; id: Id }
  | { kind: "dependency.untombstone"; id: Id; stamp: Instant | null }
  | { kind: "event.append"; row: Omit<ActivityEvent, "taskId" | "actorId" | "actorName" | "actorGender" | "payload"> & Partial<ActivityEvent> }
  | { kind: "event.coalesce"; id: Id; payload: JsonObject; at: Instant }
  | { kind: "event.retract"; ids: Id[] }
  | { kind: "version.restore"; taskId: Id; seq: number }
  | { kind: "lock.set"; entityType: "list" | "project"; entityId: Id }
  | { kind: "lock.clear"; entityType: "list" | "project"; entityId: Id }
  | { kind: "lock.clearAll" }
  | { kind: "deviceMeta.set"; key: string; value: string }
  | { kind: "timer.set"; state: TimerState }
  | { kind: "timer.clear" }
  | { kind: "timer.heartbeat"; at: Instant }
  | { kind: "reminder.upsert"; entry: ReminderEntry }
  | { kind: "reminder.remove"; taskId: Id }
  | { kind: "pendingCommit.insert"; row: Omit<PendingCommit, "attempts"> }
  | { kind: "pendingCommit.remove"; id: Id }
  | { kind: "restore.upsert"; entity: RestoreEntity; row: JsonObject; stamp: Instant | null };

export type WriteKind = WriteOp["kind"];

export interface ApplyContext {
  /** The instant of the write. */
  now: Instant;
  /** The caller's label: "command", "undo", "firstRun", "sample" and the like. */
  origin: string;
  /** deleted_at of the rows this apply tombstones; defaults to now. */
  stamp?: Instant;
  /** A write made by the application itself: it leaves the sample flags alone. */
  system?: boolean;
}

export interface ApplyScope {
  entities: string[];
  listIds: Id[];
  taskIds: Id[];
  projectIds: Id[];
}

export interface ApplyResult {
  scope: ApplyScope;
  stamp: Instant;
  rowsAffected: number;
  /** For each table, the ids this apply tombstoned, in order. */
  tombstoned: Record<string, Id[]>;
}

/** Applies one operation list atomically: the write compiler over an executor. */
export type ApplyWrites = (ops: readonly WriteOp[], context: ApplyContext) => Promise<ApplyResult>;

export type WriteOpOf<K extends WriteKind> = Extract<WriteOp, { kind: K }>;

/** The word before the first full stop of a kind: what enters the scope's entities. */
export function kindPrefix(kind: string): string {
  const dot = kind.indexOf(".");
  return dot < 0 ? kind : kind.slice(0, dot);
}

/**
 * The updatedAt a write gives a row: the write's time, unless the stored value is already at or after it,
 * in which case one millisecond after the stored value, so updatedAt only ever grows. Texts compare as
 * texts, as the store compares them. Null when the stored value is not an instant at all.
 */
export function nextUpdatedAt(stored: string | null | undefined, now: Instant): Instant | null {
  if (stored === null || stored === undefined || stored === "" || stored < now) return now;
  const time = Date.parse(stored);
  return Number.isFinite(time) ? new Date(time + 1).toISOString() : null;
}

export function emptyScope(): ApplyScope {
  return { entities: [], listIds: [], taskIds: [], projectIds: [] };
}

/** Every record id an operation names (not device-meta keys, not the lock's entity type). */
export function idsOf(op: WriteOp): unknown[] {
  switch (op.kind) {
    case "task.insert":
      return [op.row.id, op.row.listId, ...(op.row.parentId === null || op.row.parentId === undefined ? [] : [op.row.parentId])];
    case "task.update":
    case "list.update":
    case "list.tombstone":
    case "list.untombstone":
    case "project.update":
    case "project.tombstone":
    case "project.untombstone":
    case "tag.tombstone":
    case "tag.untombstone":
    case "comment.update":
    case "comment.tombstone":
    case "comment.untombstone":
    case "attachment.tombstone":
    case "attachment.untombstone":
    case "template.update":
    case "template.tombstone":
    case "template.untombstone":
    case "smartList.update":
    case "smartList.tombstone":
    case "smartList.untombstone":
    case "dependency.tombstone":
    case "dependency.untombstone":
    case "event.coalesce":
    case "pendingCommit.remove":
      return [op.id];
    case "task.setHome":
      return [op.id, op.listId];
    case "task.move":
      return op.updates.flatMap((u) => (u.parentId === null ? [u.id] : [u.id, u.parentId]));
    case "task.setLists":
      return [op.taskId, ...op.listIds];
    case "task.reorderInList":
      return [op.listId, ...op.ids];
    case "membership.remove":
      return [op.taskId, op.listId];
    case "task.tombstoneSubtree":
    case "task.untombstoneSubtree":
      return [op.rootId];
    case "taskTag.set":
      return [op.taskId, ...op.tagIds];
    case "taskTag.add":
    case "taskTag.remove":
      return [op.taskId, op.tagId];
    case "list.reorder":
    case "project.reorder":
    case "template.reorder":
    case "smartList.reorder":
    case "event.retract":
      return op.ids;
    case "listProject.set":
      return [op.listId, ...op.projectIds];
    case "listProject.add":
    case "listProject.remove":
      return [op.listId, op.projectId];
    case "tag.insert":
    case "list.insert":
    case "project.insert":
    case "template.insert":
    case "smartList.insert":
    case "pendingCommit.insert":
      return [op.row.id];
    case "comment.insert":
    case "attachment.insert":
    case "timeEntry.insert":
      return [op.row.id, op.row.taskId];
    case "attachmentFile.set":
    case "attachmentFile.remove":
      return [op.attachmentId];
    case "dependency.link":
      return [op.row.id, op.row.predecessorId, op.row.successorId];
    case "event.append":
      return [op.row.id, op.row.entityId, ...(op.row.taskId ? [op.row.taskId] : [])];
    case "version.restore":
    case "reminder.remove":
      return [op.taskId];
    case "lock.set":
    case "lock.clear":
      return [op.entityId];
    case "timer.set":
      return [op.state.taskId];
    case "reminder.upsert":
      return [op.entry.taskId];
    case "lock.clearAll":
    case "deviceMeta.set":
    case "timer.clear":
    case "timer.heartbeat":
    case "restore.upsert":
    default:
      return [];
  }
}

/** Refuses an operation that names anything but a record id where an id belongs (InvalidIdError). */
export function assertOperationIds(op: WriteOp): void {
  for (const id of idsOf(op)) assertId(id);
}
