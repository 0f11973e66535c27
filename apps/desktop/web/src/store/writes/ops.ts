// The vocabulary of writes: every change to a data source is an ordered list of these operations, applied
// atomically (see ./compiler.ts). Undo uses the same vocabulary.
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
} from "../../domain/model";
import type { RecurrenceRule } from "../../domain/recurrence";
import type { ReminderEntry, TimerState } from "../repositories/records";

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

type JsonObject = { [key: string]: unknown };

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
  | { kind: "pendingCommit.insert"; row: { id: Id; kind: string; payload: JsonObject; commitAt: Instant; createdAt: Instant } }
  | { kind: "pendingCommit.remove"; id: Id }
  | { kind: "restore.upsert"; entity: string; row: JsonObject; stamp: Instant };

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
