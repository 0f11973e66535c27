// The data of one source held in memory, table by table, in storage order: what ./memoryWrites.ts applies
// write operations to. Each table keeps the order in which its rows were first stored (a row that is
// replaced keeps its place; a row deleted and stored again goes to the end), as the store does.
import type { PendingCommit, ReminderEntry, TimerState } from "./localRecords";
import type {
  ActivityEvent,
  Attachment,
  Comment,
  Dependency,
  Id,
  Instant,
  List,
  ListProject,
  LocalLock,
  Membership,
  Project,
  SmartList,
  Tag,
  Task,
  TaskTag,
  Template,
  TimeEntry,
  VersionedField,
} from "./model";

/** A task as stored: its tags are links of their own. */
export type TaskRecord = Omit<Task, "tags">;
/** A list as stored: it may still carry the date of an older generation. */
export type ListRecord = List & { dueDate: string | null };
/** An attachment as stored: the local file is a device row of its own. */
export type AttachmentRecord = Omit<Attachment, "localPath">;

/** A task version: the earlier values of the versioned fields, by their page names. */
export interface VersionRecord {
  seq: number;
  taskId: Id;
  snapshot: Pick<TaskRecord, VersionedField>;
  updatedAt: Instant;
  capturedAt: Instant;
}

export interface MemoryTables {
  lists: Map<Id, ListRecord>;
  projects: Map<Id, Project>;
  tags: Map<Id, Tag>;
  tasks: Map<Id, TaskRecord>;
  /** Keyed by membershipKey(taskId, listId). */
  memberships: Map<string, Membership>;
  /** Keyed by linkKey(taskId, tagId). */
  taskTags: Map<string, TaskTag>;
  /** Keyed by linkKey(listId, projectId). */
  listProjects: Map<string, ListProject>;
  comments: Map<Id, Comment>;
  attachments: Map<Id, AttachmentRecord>;
  /** Attachment id to the local path of its bytes on this device. */
  attachmentFiles: Map<Id, string>;
  timeEntries: Map<Id, TimeEntry>;
  templates: Map<Id, Template>;
  smartLists: Map<Id, SmartList>;
  dependencies: Map<Id, Dependency>;
  events: Map<Id, ActivityEvent>;
  /** Keyed by seq. */
  versions: Map<number, VersionRecord>;
  /** Keyed by linkKey(entityType, entityId). */
  locks: Map<string, LocalLock>;
  deviceMeta: Map<string, string>;
  /** At most one row, keyed by its task. */
  timer: Map<Id, TimerState>;
  reminders: Map<Id, ReminderEntry>;
  pendingCommits: Map<Id, PendingCommit>;
}

export type MemoryTable = keyof MemoryTables;

export interface MemoryState extends MemoryTables {
  /** The seq the next task version gets. */
  nextVersionSeq: number;
}

export const MEMORY_TABLES: readonly MemoryTable[] = [
  "lists",
  "projects",
  "tags",
  "tasks",
  "memberships",
  "taskTags",
  "listProjects",
  "comments",
  "attachments",
  "attachmentFiles",
  "timeEntries",
  "templates",
  "smartLists",
  "dependencies",
  "events",
  "versions",
  "locks",
  "deviceMeta",
  "timer",
  "reminders",
  "pendingCommits",
];

/** The key of a pair of ids (a link row). */
export function linkKey(a: string, b: string): string {
  return `${a}\u0000${b}`;
}

export const membershipKey = linkKey;

export function emptyMemoryState(): MemoryState {
  const state = { nextVersionSeq: 1 } as MemoryState;
  for (const table of MEMORY_TABLES) (state as unknown as Record<string, Map<unknown, unknown>>)[table] = new Map();
  return state;
}

/** A copy whose tables can change without touching `state`; the rows themselves are shared. */
export function copyMemoryState(state: MemoryState): MemoryState {
  const copy = { nextVersionSeq: state.nextVersionSeq } as MemoryState;
  for (const table of MEMORY_TABLES) {
    (copy as unknown as Record<string, Map<unknown, unknown>>)[table] = new Map(state[table] as Map<unknown, unknown>);
  }
  return copy;
}
