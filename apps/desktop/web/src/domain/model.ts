// The records of the task model as pages see them, their value sets, and the small derived facts that
// several features compute the same way (priority quadrant, colour slots, text length states, order).
import type { LocalDate, LocalTime } from "./dates";
import type { RecurrenceRule } from "./recurrence";

export type Id = string;
/** ISO-8601 date-time; written as UTC with milliseconds and "Z". */
export type Instant = string;
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type Extra = { [key: string]: Json } | null;

export type TaskStatus = "todo" | "in_progress" | "done";
export type Level = "none" | "low" | "medium" | "high";
export const LEVELS: readonly Level[] = ["none", "low", "medium", "high"];

export interface TagRef {
  id: Id;
  name: string;
  color: string | null;
}

export interface Task {
  id: Id;
  listId: Id;
  parentId: Id | null;
  title: string;
  notes: string | null;
  status: TaskStatus;
  importance: Level;
  urgency: Level;
  effort: number;
  startDate: LocalDate | null;
  dueDate: LocalDate | null;
  dueTime: LocalTime | null;
  reminderOffsetMin: number | null;
  recurrence: RecurrenceRule | null;
  order: number;
  completedAt: Instant | null;
  autoComplete: boolean;
  estimateSeconds: number | null;
  isSample: boolean;
  extra: Extra;
  createdAt: Instant;
  updatedAt: Instant;
  deletedAt: Instant | null;
  tags: TagRef[];
}

export interface List {
  id: Id;
  title: string;
  color: ColourSlot | null;
  order: number;
  isDefault: boolean;
  isSample: boolean;
  extra: Extra;
  createdAt: Instant;
  updatedAt: Instant;
  deletedAt: Instant | null;
}

export interface Project {
  id: Id;
  name: string;
  color: ColourSlot | null;
  order: number;
  isSample: boolean;
  extra: Extra;
  createdAt: Instant;
  updatedAt: Instant;
  deletedAt: Instant | null;
}

export interface Membership {
  taskId: Id;
  listId: Id;
  order: number;
}

export interface TaskTag {
  taskId: Id;
  tagId: Id;
}

export interface ListProject {
  listId: Id;
  projectId: Id;
}

export interface Tag {
  id: Id;
  name: string;
  color: string | null;
  isSample: boolean;
  extra: Extra;
  updatedAt: Instant;
  deletedAt: Instant | null;
}

/** updatedAt of tag rows written before tags carried one. */
export const TAG_UPDATED_AT_FALLBACK: Instant = "1970-01-01T00:00:00.000Z";

export interface Comment {
  id: Id;
  taskId: Id;
  body: string;
  authorId: Id | null;
  authorName: string | null;
  editedAt: Instant | null;
  extra: Extra;
  createdAt: Instant;
  updatedAt: Instant;
  deletedAt: Instant | null;
}

export interface Attachment {
  id: Id;
  taskId: Id;
  name: string;
  sizeBytes: number | null;
  mime: string | null;
  addedBy: Id | null;
  localPath: string | null;
  extra: Extra;
  createdAt: Instant;
  updatedAt: Instant;
  deletedAt: Instant | null;
}

export type TimeEntryKind = "session" | "adjustment" | "import";

export interface TimeEntry {
  id: Id;
  taskId: Id;
  kind: TimeEntryKind;
  seconds: number;
  startedAt: Instant;
  endedAt: Instant | null;
  deviceId: string;
  authorId: Id | null;
  createdAt: Instant;
  updatedAt: Instant;
  deletedAt: Instant | null;
}

export interface Dependency {
  id: Id;
  predecessorId: Id;
  successorId: Id;
  createdAt: Instant;
  updatedAt: Instant;
  deletedAt: Instant | null;
}

export interface Template {
  id: Id;
  name: string;
  /** The template's tree; its shape belongs to the templates feature. */
  payload: { [key: string]: Json };
  sortOrder: number;
  isSample: boolean;
  createdAt: Instant;
  updatedAt: Instant;
  deletedAt: Instant | null;
}

export interface SmartList {
  id: Id;
  name: string;
  /** The match rules; their shape belongs to the smart-list feature. */
  rules: { [key: string]: Json };
  sortOrder: number;
  isSample: boolean;
  createdAt: Instant;
  updatedAt: Instant;
  deletedAt: Instant | null;
}

export type EventEntityType = "task" | "list" | "project" | "comment";
export type ActorGender = "masculine" | "feminine" | "unspecified";

export interface ActivityEvent {
  id: Id;
  at: Instant;
  entityType: EventEntityType;
  entityId: Id;
  taskId: Id | null;
  kind: string;
  payload: { [key: string]: Json };
  actorId: Id | null;
  actorName: string | null;
  actorGender: ActorGender | null;
}

export type VersionedField =
  | "title"
  | "notes"
  | "status"
  | "dueDate"
  | "dueTime"
  | "reminderOffsetMin"
  | "startDate"
  | "importance"
  | "urgency"
  | "effort"
  | "recurrence"
  | "autoComplete";

export interface TaskVersion {
  seq: number;
  id: string;
  taskId: Id;
  snapshot: Partial<Pick<Task, VersionedField>>;
  updatedAt: Instant;
  capturedAt: Instant;
}

export interface LocalLock {
  entityType: "list" | "project";
  entityId: Id;
}

export type DeviceMetaKey = "store_initialised_at" | "sync_bound_at" | "last_purge_at";

export interface DeviceMeta {
  key: DeviceMetaKey;
  value: string;
}

export function isLive(row: { deletedAt?: Instant | null }): boolean {
  return row.deletedAt === null || row.deletedAt === undefined;
}

// ---- status words in the store ----

const STORED_STATUS: Readonly<Record<TaskStatus, string>> = { todo: "open", in_progress: "wip", done: "done" };

export function storedStatusOf(status: TaskStatus): string {
  return STORED_STATUS[status];
}

/** The page's status of a stored word; unknown words read as todo (the caller keeps the word in extra). */
export function statusOfStored(word: string): { status: TaskStatus; known: boolean } {
  if (word === "open") return { status: "todo", known: true };
  if (word === "wip") return { status: "in_progress", known: true };
  if (word === "done") return { status: "done", known: true };
  return { status: "todo", known: false };
}

// ---- levels and the priority quadrant ----

export function levelIndex(level: Level): number {
  return LEVELS.indexOf(level);
}

export function levelAt(index: number): Level {
  const level = Number.isInteger(index) ? LEVELS[index] : undefined;
  if (level === undefined) throw new RangeError(`level index out of range: ${index}`);
  return level;
}

export type Quadrant = "do" | "schedule" | "delegate" | "drop" | "none";

export function quadrantOf(importance: Level, urgency: Level): Quadrant {
  if (importance === "none" && urgency === "none") return "none";
  const important = levelIndex(importance) >= 2;
  const urgent = levelIndex(urgency) >= 2;
  if (important && urgent) return "do";
  if (important) return "schedule";
  if (urgent) return "delegate";
  return "drop";
}

const QUADRANT_RANK: Readonly<Record<Quadrant, number>> = { do: 4, schedule: 3, delegate: 2, drop: 1, none: 0 };

export function quadrantRank(quadrant: Quadrant): number {
  return QUADRANT_RANK[quadrant];
}

/** Message key of a quadrant's name. */
export function quadrantKey(quadrant: Quadrant): string {
  return `prio.${quadrant}`;
}

// ---- colour slots ----

export const COLOUR_SLOTS = [
  "red",
  "orange",
  "yellow",
  "lime",
  "green",
  "teal",
  "cyan",
  "blue",
  "indigo",
  "purple",
  "pink",
  "gray",
] as const;
export type ColourSlot = (typeof COLOUR_SLOTS)[number];

/**
 * The colour of a new list (or project), given the live rows of that kind in their order: the first
 * unused slot; when all are used, the slot after the last row's colour, wrapping round.
 */
export function nextColourSlot(liveRowsInOrder: readonly { color: string | null }[]): ColourSlot {
  const used = new Set(liveRowsInOrder.map((r) => r.color));
  const free = COLOUR_SLOTS.find((slot) => !used.has(slot));
  if (free) return free;
  const last = liveRowsInOrder[liveRowsInOrder.length - 1];
  const index = last ? COLOUR_SLOTS.indexOf(last.color as ColourSlot) : -1;
  if (index < 0) return "gray";
  return COLOUR_SLOTS[(index + 1) % COLOUR_SLOTS.length]!;
}

// ---- length of notes and comment bodies ----

/** A written text is accepted up to the maximum, or up to the length of the text it replaces. */
export function acceptsLength(value: string, max: number, replaced: string | null | undefined): boolean {
  return value.length <= max || value.length <= (replaced?.length ?? 0);
}

export type LengthState = "over" | "legacy" | "near" | "quiet";

export function lengthState(value: string, max: number, replaced: string | null | undefined): LengthState {
  if (!acceptsLength(value, max, replaced)) return "over";
  if (value.length > max) return "legacy";
  if (value.length >= Math.ceil(max * 0.9)) return "near";
  return "quiet";
}

// ---- order of siblings ----

export interface Ordered {
  readonly id: Id;
  readonly order: number;
  readonly createdAt: Instant;
}

/** Sort key of siblings: order, then createdAt, then id. */
export function compareSiblings(a: Ordered, b: Ordered): number {
  if (a.order !== b.order) return a.order - b.order;
  if (a.createdAt !== b.createdAt) return a.createdAt < b.createdAt ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}
