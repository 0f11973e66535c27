// Each table's rows as the page's records: column to field, stored words to the page's values, and the
// record's schema. Tasks are read without their tags; the task repository joins them.
import * as v from "valibot";
import { isLocalDate, isLocalTime } from "../../domain/dates";
import { isValidId } from "../../domain/ids";
import { readRecurrenceRule } from "../../domain/recurrence";
import {
  COLOUR_SLOTS,
  LEVELS,
  TAG_UPDATED_AT_FALLBACK,
  statusOfStored,
  type ActivityEvent,
  type Attachment,
  type ColourSlot,
  type Comment,
  type Dependency,
  type Id,
  type Instant,
  type List,
  type LocalLock,
  type Project,
  type SmartList,
  type Tag,
  type Task,
  type TaskVersion,
  type Template,
  type TimeEntry,
} from "../../domain/model";
import type { PendingCommit, ReminderEntry, TimerState } from "../../domain/localRecords";
import {
  checked,
  countSchema,
  isJsonObject,
  isStoredInstant,
  extraSchema,
  idSchema,
  instantSchema,
  integerSchema,
  jsonObjectSchema,
  localDateSchema,
  localTimeSchema,
  columnOf,
  spreadColumn,
  type RecordDecoder,
  type RowReader,
  type SoundColumnsReader,
} from "./rowReading";
import type { ColumnTable } from "../executor";

const nullableInstant = v.nullable(instantSchema);
const nullableText = v.nullable(v.string());
const nullableId = v.nullable(idSchema);

/** A colour that is not one of the slots (an older build's value) reads as no colour. */
function colourOf(value: unknown): ColourSlot | null | unknown {
  if (typeof value === "string" && !(COLOUR_SLOTS as readonly string[]).includes(value)) return null;
  return value;
}
const colourSchema = v.nullable(v.picklist(COLOUR_SLOTS));

// ---- tasks ----

export type TaskRow = Omit<Task, "tags">;

const REMINDER_OFFSETS = [0, 5, 15, 30, 60, 1440] as const;

const taskSchema = v.pipe(
  v.object({
    id: idSchema,
    listId: idSchema,
    parentId: nullableId,
    title: v.string(),
    notes: nullableText,
    status: v.picklist(["todo", "in_progress", "done"]),
    importance: v.picklist(LEVELS),
    urgency: v.picklist(LEVELS),
    effort: countSchema,
    startDate: v.nullable(localDateSchema),
    dueDate: v.nullable(localDateSchema),
    dueTime: v.nullable(localTimeSchema),
    reminderOffsetMin: v.nullable(v.picklist(REMINDER_OFFSETS)),
    recurrence: v.nullable(jsonObjectSchema),
    order: integerSchema,
    completedAt: nullableInstant,
    autoComplete: v.boolean(),
    estimateSeconds: v.nullable(countSchema),
    isSample: v.boolean(),
    extra: extraSchema,
    createdAt: instantSchema,
    updatedAt: instantSchema,
    deletedAt: nullableInstant,
  }),
  v.check((t) => t.dueTime === null || t.dueDate !== null, "dueTime requires dueDate"),
  v.check((t) => t.reminderOffsetMin === null || t.dueTime !== null, "reminder requires dueTime"),
  v.check((t) => t.parentId !== t.id, "a task cannot be its own parent"),
);

const TASK_STATUSES: ReadonlySet<unknown> = new Set(["todo", "in_progress", "done"]);
const LEVEL_SET: ReadonlySet<unknown> = new Set(LEVELS);
const REMINDER_OFFSET_SET: ReadonlySet<unknown> = new Set(REMINDER_OFFSETS);
const isCount = (value: unknown) => typeof value === "number" && Number.isInteger(value) && value >= 0;
const orNull = (value: unknown, test: (value: unknown) => boolean) => value === null || test(value);

/**
 * The task schema's checks written out, for the common case of a sound row: a record that passes is the
 * schema's output as it stands, and any other goes through the schema for its issues.
 */
function soundTask(t: Record<keyof TaskRow, unknown>): boolean {
  return (
    isValidId(t.id) &&
    isValidId(t.listId) &&
    orNull(t.parentId, isValidId) &&
    t.parentId !== t.id &&
    typeof t.title === "string" &&
    (t.notes === null || typeof t.notes === "string") &&
    TASK_STATUSES.has(t.status) &&
    LEVEL_SET.has(t.importance) &&
    LEVEL_SET.has(t.urgency) &&
    isCount(t.effort) &&
    orNull(t.startDate, isLocalDate) &&
    orNull(t.dueDate, isLocalDate) &&
    orNull(t.dueTime, isLocalTime) &&
    (t.reminderOffsetMin === null || REMINDER_OFFSET_SET.has(t.reminderOffsetMin)) &&
    orNull(t.recurrence, isJsonObject) &&
    typeof t.order === "number" &&
    Number.isInteger(t.order) &&
    orNull(t.completedAt, isStoredInstant) &&
    typeof t.autoComplete === "boolean" &&
    orNull(t.estimateSeconds, isCount) &&
    typeof t.isSample === "boolean" &&
    orNull(t.extra, isJsonObject) &&
    isStoredInstant(t.createdAt) &&
    isStoredInstant(t.updatedAt) &&
    orNull(t.deletedAt, isStoredInstant) &&
    (t.dueTime === null || t.dueDate !== null) &&
    (t.reminderOffsetMin === null || t.dueTime !== null)
  );
}

export const decodeTask: RecordDecoder<TaskRow> = (r) => {
  const status = r.value("status");
  let recurrence: unknown = r.json("recurrence");
  if (recurrence !== null) {
    const rule = readRecurrenceRule(recurrence);
    if (rule === undefined) r.issues.push("recurrence: not a repeat rule");
    recurrence = rule;
  }
  const task: Record<keyof TaskRow, unknown> = {
    id: r.value("id"),
    listId: r.value("list_id"),
    parentId: r.value("parent_id"),
    title: r.value("title"),
    notes: r.value("description"),
    status: typeof status === "string" ? statusOfStored(status).status : status,
    importance: r.value("importance"),
    urgency: r.value("urgency"),
    effort: r.value("weight"),
    startDate: r.value("start_date"),
    dueDate: r.value("due_date"),
    dueTime: r.value("due_time"),
    reminderOffsetMin: r.value("reminder_offset_min"),
    recurrence,
    order: r.value("order"),
    completedAt: r.value("completed_at"),
    autoComplete: r.flag("auto_complete"),
    estimateSeconds: r.value("time_estimate_seconds"),
    isSample: r.flag("is_sample"),
    extra: r.json("extra_json"),
    createdAt: r.value("created_at"),
    updatedAt: r.value("updated_at"),
    deletedAt: r.value("deleted_at"),
  };
  if (r.issues.length === 0 && soundTask(task)) return task as TaskRow;
  return checked(taskSchema, r, task) as TaskRow | null;
};

type Column = ReturnType<typeof columnOf>;

const cellOf = (column: Column, at: number): unknown => (column.cells === null ? column.value : column.cells[at]);

/** Marks the rows whose cell of `column` fails `test`: tested once for a column every row shares, once per run of equal cells otherwise. */
function markUnsound(unsound: Uint8Array, column: Column, test: (value: unknown) => boolean): void {
  if (column.cells === null) {
    if (!test(column.value)) unsound.fill(1);
    return;
  }
  const cells = column.cells;
  let last: unknown;
  let lastSound = false;
  for (let at = 0; at < unsound.length; at++) {
    const cell = cells[at];
    if (at === 0 || cell !== last) {
      last = cell;
      lastSound = test(cell);
    }
    if (!lastSound) unsound[at] = 1;
  }
}

const FLAGS: ReadonlySet<unknown> = new Set<unknown>([1, "1", true, 0, "0", false]);
/** A flag cell that FLAGS holds, as RowReader.flag reads it. */
const flagOf = (value: unknown): boolean => value === 1 || value === "1" || value === true;
const isText = (value: unknown) => typeof value === "string";
const isInteger = (value: unknown) => typeof value === "number" && Number.isInteger(value);

/**
 * A JSON column's value at a row, as decodeTask reads it: null for no text, else the parsed text passed through
 * `read`; undefined when the cell is not JSON text or `read` refuses it.
 */
function jsonCell(column: Column, at: number, read: (parsed: unknown) => unknown): unknown {
  const text = cellOf(column, at);
  if (text === null || text === undefined) return null;
  if (typeof text !== "string") return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return undefined;
  }
  return read(parsed);
}

const recurrenceOf = (parsed: unknown): unknown => {
  const rule = parsed === null ? null : readRecurrenceRule(parsed);
  return rule === undefined || !orNull(rule, isJsonObject) ? undefined : rule;
};
const extraOf = (parsed: unknown): unknown => (orNull(parsed, isJsonObject) ? parsed : undefined);

/**
 * The tasks of a table by column read straight from its column arrays: each column is checked as a whole (a
 * column every row shares once), and a sound row's record is what decodeTask makes of it, field for field. A row
 * that fails a check is null, left to decodeTask, which tells its issues.
 */
export const soundTaskColumns: SoundColumnsReader<TaskRow> = (rows: ColumnTable): (TaskRow | null)[] => {
  const column = (name: string) => columnOf(rows, name);
  const [id, listId, parentId, title, notes, status, importance, urgency, effort, startDate, dueDate, dueTime, reminder, recurrence, order] = [
    "id", "list_id", "parent_id", "title", "description", "status", "importance", "urgency", "weight", "start_date", "due_date", "due_time", "reminder_offset_min", "recurrence", "order",
  ].map(column) as [Column, Column, Column, Column, Column, Column, Column, Column, Column, Column, Column, Column, Column, Column, Column];
  const [completedAt, autoComplete, estimate, isSample, extra, createdAt, updatedAt, deletedAt] = [
    "completed_at", "auto_complete", "time_estimate_seconds", "is_sample", "extra_json", "created_at", "updated_at", "deleted_at",
  ].map(column) as [Column, Column, Column, Column, Column, Column, Column, Column];
  const unsound = new Uint8Array(rows.count);
  const checks: [Column, (value: unknown) => boolean][] = [
    [id, isValidId],
    [listId, isValidId],
    [parentId, (value) => orNull(value, isValidId)],
    [title, isText],
    [notes, (value) => orNull(value, isText)],
    // Any stored word reads as a status (an unknown one as "todo").
    [status, isText],
    [importance, (value) => LEVEL_SET.has(value)],
    [urgency, (value) => LEVEL_SET.has(value)],
    [effort, isCount],
    [startDate, (value) => orNull(value, isLocalDate)],
    [dueDate, (value) => orNull(value, isLocalDate)],
    [dueTime, (value) => orNull(value, isLocalTime)],
    [reminder, (value) => value === null || REMINDER_OFFSET_SET.has(value)],
    [order, isInteger],
    [completedAt, (value) => orNull(value, isStoredInstant)],
    [autoComplete, (value) => FLAGS.has(value)],
    [estimate, (value) => orNull(value, isCount)],
    [isSample, (value) => FLAGS.has(value)],
    [createdAt, isStoredInstant],
    [updatedAt, isStoredInstant],
    [deletedAt, (value) => orNull(value, isStoredInstant)],
  ];
  for (const [cells, test] of checks) markUnsound(unsound, cells, test);
  // Every column as one array by row, read in one loop: a column every row shares is spread out, which costs less
  // than telling the two kinds apart at every cell.
  const cellsOf = (column: Column) => spreadColumn(rows, column);
  const [ids, listIds, parentIds, titles, notesCells, statuses, importances, urgencies, efforts, startDates, dueDates, dueTimes, reminders, orders] = [
    id, listId, parentId, title, notes, status, importance, urgency, effort, startDate, dueDate, dueTime, reminder, order,
  ].map(cellsOf);
  const [completedAts, autoCompletes, estimates, isSamples, createdAts, updatedAts, deletedAts] = [
    completedAt, autoComplete, estimate, isSample, createdAt, updatedAt, deletedAt,
  ].map(cellsOf);
  const noRule = recurrence.cells === null && (recurrence.value === null || recurrence.value === undefined);
  const noExtra = extra.cells === null && (extra.value === null || extra.value === undefined);
  const records = new Array<TaskRow | null>(rows.count);
  for (let at = 0; at < rows.count; at++) {
    const rule = noRule ? null : jsonCell(recurrence, at, recurrenceOf);
    const extraValue = noExtra ? null : jsonCell(extra, at, extraOf);
    const parent = parentIds![at] as Id | null;
    const taskId = ids![at] as Id;
    const due = dueDates![at] as TaskRow["dueDate"];
    const time = dueTimes![at] as TaskRow["dueTime"];
    const offset = reminders![at] as number | null;
    const sound =
      unsound[at] === 0 && rule !== undefined && extraValue !== undefined && parent !== taskId && (time === null || due !== null) && (offset === null || time !== null);
    records[at] = sound
      ? {
          id: taskId,
          listId: listIds![at] as Id,
          parentId: parent,
          title: titles![at] as string,
          notes: notesCells![at] as string | null,
          status: statusOfStored(statuses![at] as string).status,
          importance: importances![at] as TaskRow["importance"],
          urgency: urgencies![at] as TaskRow["urgency"],
          effort: efforts![at] as number,
          startDate: startDates![at] as TaskRow["startDate"],
          dueDate: due,
          dueTime: time,
          reminderOffsetMin: offset,
          recurrence: rule as TaskRow["recurrence"],
          order: orders![at] as number,
          completedAt: completedAts![at] as Instant | null,
          autoComplete: flagOf(autoCompletes![at]),
          estimateSeconds: estimates![at] as number | null,
          isSample: flagOf(isSamples![at]),
          extra: extraValue as TaskRow["extra"],
          createdAt: createdAts![at] as Instant,
          updatedAt: updatedAts![at] as Instant,
          deletedAt: deletedAts![at] as Instant | null,
        }
      : null;
  }
  return records;
};

// ---- lists and projects ----

const listSchema = v.object({
  id: idSchema,
  title: v.string(),
  color: colourSchema,
  order: integerSchema,
  isDefault: v.boolean(),
  isSample: v.boolean(),
  extra: extraSchema,
  createdAt: instantSchema,
  updatedAt: instantSchema,
  deletedAt: nullableInstant,
});

export const decodeList: RecordDecoder<List> = (r) =>
  checked(listSchema, r, {
    id: r.value("id"),
    title: r.value("title"),
    color: colourOf(r.value("color")),
    order: r.value("order"),
    isDefault: r.flag("is_default"),
    isSample: r.flag("is_sample"),
    extra: r.json("extra_json"),
    createdAt: r.value("created_at"),
    updatedAt: r.value("updated_at"),
    deletedAt: r.value("deleted_at"),
  });

const projectSchema = v.object({
  id: idSchema,
  name: v.pipe(v.string(), v.minLength(1)),
  color: colourSchema,
  order: integerSchema,
  isSample: v.boolean(),
  extra: extraSchema,
  createdAt: instantSchema,
  updatedAt: instantSchema,
  deletedAt: nullableInstant,
});

export const decodeProject: RecordDecoder<Project> = (r) =>
  checked(projectSchema, r, {
    id: r.value("id"),
    name: r.value("name"),
    color: colourOf(r.value("color")),
    order: r.value("order"),
    isSample: r.flag("is_sample"),
    extra: r.json("extra_json"),
    createdAt: r.value("created_at"),
    updatedAt: r.value("updated_at"),
    deletedAt: r.value("deleted_at"),
  });

// ---- tags ----

const tagSchema = v.object({
  id: idSchema,
  name: v.pipe(v.string(), v.minLength(1)),
  color: nullableText,
  isSample: v.boolean(),
  extra: extraSchema,
  updatedAt: instantSchema,
  deletedAt: nullableInstant,
});

export const decodeTag: RecordDecoder<Tag> = (r) =>
  checked(tagSchema, r, {
    id: r.value("id"),
    name: r.value("name"),
    color: r.value("color"),
    isSample: r.flag("is_sample"),
    extra: r.json("extra_json"),
    updatedAt: r.value("updated_at") ?? TAG_UPDATED_AT_FALLBACK,
    deletedAt: r.value("deleted_at"),
  });

// ---- comments, attachments, time entries, dependencies ----

const commentSchema = v.object({
  id: idSchema,
  taskId: idSchema,
  body: v.pipe(v.string(), v.check((s) => s.trim() !== "", "empty body")),
  authorId: nullableId,
  authorName: nullableText,
  editedAt: nullableInstant,
  extra: extraSchema,
  createdAt: instantSchema,
  updatedAt: instantSchema,
  deletedAt: nullableInstant,
});

export const decodeComment: RecordDecoder<Comment> = (r) =>
  checked(commentSchema, r, {
    id: r.value("id"),
    taskId: r.value("task_id"),
    body: r.value("body"),
    authorId: r.value("author_id"),
    authorName: r.value("author_name"),
    editedAt: r.value("edited_at"),
    extra: r.json("extra_json"),
    createdAt: r.value("created_at"),
    updatedAt: r.value("updated_at"),
    deletedAt: r.value("deleted_at"),
  });

const ATTACHMENT_MAX_BYTES = 25 * 1024 * 1024;

const attachmentSchema = v.object({
  id: idSchema,
  taskId: idSchema,
  name: v.string(),
  sizeBytes: v.nullable(v.pipe(countSchema, v.maxValue(ATTACHMENT_MAX_BYTES))),
  mime: nullableText,
  addedBy: nullableId,
  localPath: v.nullable(v.pipe(v.string(), v.minLength(1))),
  extra: extraSchema,
  createdAt: instantSchema,
  updatedAt: instantSchema,
  deletedAt: nullableInstant,
});

/** Reads a row of "SELECT a.*, f.local_path FROM attachments a LEFT JOIN attachment_files f ...". */
export const decodeAttachment: RecordDecoder<Attachment> = (r) =>
  checked(attachmentSchema, r, {
    id: r.value("id"),
    taskId: r.value("task_id"),
    name: r.value("name"),
    sizeBytes: r.value("size_bytes") ?? r.value("size") ?? null,
    mime: r.value("mime"),
    addedBy: r.value("added_by"),
    localPath: r.value("local_path") ?? null,
    extra: r.json("extra_json"),
    createdAt: r.value("created_at"),
    updatedAt: r.value("updated_at") ?? r.value("created_at"),
    deletedAt: r.value("deleted_at"),
  });

const timeEntrySchema = v.pipe(
  v.object({
    id: idSchema,
    taskId: idSchema,
    kind: v.picklist(["session", "adjustment", "import"]),
    seconds: integerSchema,
    startedAt: instantSchema,
    endedAt: nullableInstant,
    deviceId: v.pipe(v.string(), v.minLength(1)),
    authorId: nullableId,
    createdAt: instantSchema,
    updatedAt: instantSchema,
    deletedAt: nullableInstant,
  }),
  v.check((e) => e.seconds >= 0 || e.kind === "adjustment", "negative seconds only for adjustments"),
  v.check((e) => e.kind !== "session" || e.endedAt !== null, "a session has an end"),
);

export const decodeTimeEntry: RecordDecoder<TimeEntry> = (r) =>
  checked(timeEntrySchema, r, {
    id: r.value("id"),
    taskId: r.value("task_id"),
    kind: r.value("kind"),
    seconds: r.value("seconds"),
    startedAt: r.value("started_at"),
    endedAt: r.value("ended_at"),
    deviceId: r.value("device_id"),
    authorId: r.value("author_id"),
    createdAt: r.value("created_at"),
    updatedAt: r.value("updated_at"),
    deletedAt: r.value("deleted_at"),
  });

const dependencySchema = v.pipe(
  v.object({
    id: idSchema,
    predecessorId: idSchema,
    successorId: idSchema,
    createdAt: instantSchema,
    updatedAt: instantSchema,
    deletedAt: nullableInstant,
  }),
  v.check((d) => d.predecessorId !== d.successorId, "a task cannot depend on itself"),
);

export const decodeDependency: RecordDecoder<Dependency> = (r) =>
  checked(dependencySchema, r, {
    id: r.value("id"),
    predecessorId: r.value("predecessor_id"),
    successorId: r.value("successor_id"),
    createdAt: r.value("created_at"),
    updatedAt: r.value("updated_at"),
    deletedAt: r.value("deleted_at"),
  });

// ---- templates and smart lists ----

const namedSchema = {
  id: idSchema,
  name: v.pipe(v.string(), v.check((s) => s.trim() !== "", "empty name")),
  sortOrder: integerSchema,
  isSample: v.boolean(),
  createdAt: instantSchema,
  updatedAt: instantSchema,
  deletedAt: nullableInstant,
};

const templateSchema = v.object({ ...namedSchema, payload: jsonObjectSchema });
const smartListSchema = v.object({ ...namedSchema, rules: jsonObjectSchema });

function namedFields(r: RowReader) {
  return {
    id: r.value("id"),
    name: r.value("name"),
    sortOrder: r.value("sort_order"),
    isSample: r.flag("is_sample"),
    createdAt: r.value("created_at"),
    updatedAt: r.value("updated_at"),
    deletedAt: r.value("deleted_at"),
  };
}

export const decodeTemplate: RecordDecoder<Template> = (r) =>
  checked(templateSchema, r, { ...namedFields(r), payload: r.json("payload_json") });

export const decodeSmartList: RecordDecoder<SmartList> = (r) =>
  checked(smartListSchema, r, { ...namedFields(r), rules: r.json("rules_json") });

// ---- activity and versions ----

const eventSchema = v.object({
  id: idSchema,
  at: instantSchema,
  entityType: v.picklist(["task", "list", "project", "comment"]),
  entityId: idSchema,
  taskId: nullableId,
  kind: v.pipe(v.string(), v.minLength(1)),
  payload: jsonObjectSchema,
  actorId: nullableId,
  actorName: nullableText,
  actorGender: v.nullable(v.picklist(["masculine", "feminine", "unspecified"])),
});

export interface ActivityRow extends ActivityEvent {
  /** The row number: ties of `at` are ordered by it. */
  seq: number;
}

export const decodeEvent: RecordDecoder<ActivityRow> = (r) => {
  const event = checked(eventSchema, r, {
    id: r.value("id"),
    at: r.value("at"),
    entityType: r.value("entity_type"),
    entityId: r.value("entity_id"),
    taskId: r.value("task_id"),
    kind: r.value("kind"),
    payload: r.json("payload"),
    actorId: r.value("actor_id"),
    actorName: r.value("actor_name"),
    actorGender: r.value("actor_gender"),
  });
  const seq = r.value("seq");
  if (typeof seq !== "number") r.issues.push("seq: not a number");
  return event && typeof seq === "number" ? { ...event, seq } : null;
};

/** Snapshot keys (column names) to the page's field names. */
const SNAPSHOT_FIELDS: Readonly<Record<string, string>> = {
  title: "title",
  description: "notes",
  status: "status",
  due_date: "dueDate",
  due_time: "dueTime",
  reminder_offset_min: "reminderOffsetMin",
  start_date: "startDate",
  importance: "importance",
  urgency: "urgency",
  weight: "effort",
  recurrence: "recurrence",
  auto_complete: "autoComplete",
};

const versionSchema = v.object({
  seq: integerSchema,
  id: v.pipe(v.string(), v.minLength(1)),
  taskId: idSchema,
  snapshot: jsonObjectSchema,
  updatedAt: instantSchema,
  capturedAt: instantSchema,
});

export const decodeVersion: RecordDecoder<TaskVersion> = (r) => {
  const stored = r.json("snapshot");
  let snapshot: unknown = stored;
  if (stored !== null && typeof stored === "object" && !Array.isArray(stored)) {
    const fields: Record<string, unknown> = {};
    for (const [column, value] of Object.entries(stored)) {
      const field = SNAPSHOT_FIELDS[column];
      if (!field) continue;
      if (field === "status") fields.status = typeof value === "string" ? statusOfStored(value).status : value;
      else if (field === "autoComplete") fields.autoComplete = value === 1 || value === true;
      else if (field === "recurrence") fields.recurrence = readRecurrenceRule(value) ?? null;
      else fields[field] = value;
    }
    snapshot = fields;
  }
  return checked(versionSchema, r, {
    seq: r.value("seq"),
    id: r.value("id") ?? `${String(r.value("task_id"))}:${String(r.value("seq"))}`,
    taskId: r.value("task_id"),
    snapshot,
    updatedAt: r.value("updated_at"),
    capturedAt: r.value("captured_at"),
  }) as TaskVersion | null;
};

// ---- device-local rows ----

export type { PendingCommit, ReminderEntry, TimerState };

export const decodeLock: RecordDecoder<LocalLock> = (r) =>
  checked(v.object({ entityType: v.picklist(["list", "project"]), entityId: idSchema }), r, {
    entityType: r.value("entity_type"),
    entityId: r.value("entity_id"),
  });

export const timerStateSchema = v.object({
  taskId: idSchema,
  state: v.picklist(["running", "paused", "paused_idle"]),
  sessionStartedAt: instantSchema,
  segmentStartedAt: nullableInstant,
  bankedS: countSchema,
  pausedAt: nullableInstant,
  pauseReason: v.nullable(v.picklist(["user", "idle", "focus_end"])),
  idlePendingS: countSchema,
  focusStartedAt: nullableInstant,
  focusLengthMin: v.nullable(v.pipe(integerSchema, v.minValue(1))),
  focusState: v.nullable(v.picklist(["running", "ended"])),
  lastAliveAt: nullableInstant,
});

export const decodeTimer: RecordDecoder<TimerState> = (r) =>
  checked(timerStateSchema, r, {
    taskId: r.value("task_id"),
    state: r.value("state"),
    sessionStartedAt: r.value("session_started_at"),
    segmentStartedAt: r.value("segment_started_at"),
    bankedS: r.value("banked_s"),
    pausedAt: r.value("paused_at"),
    pauseReason: r.value("pause_reason"),
    idlePendingS: r.value("idle_pending_s"),
    focusStartedAt: r.value("focus_started_at"),
    focusLengthMin: r.value("focus_length_min"),
    focusState: r.value("focus_state"),
    lastAliveAt: r.value("last_alive_at"),
  });

export const reminderEntrySchema = v.object({
  taskId: idSchema,
  fireSignature: v.pipe(v.string(), v.minLength(1)),
  firedAt: nullableInstant,
  snoozedUntil: nullableInstant,
});

export const decodeReminder: RecordDecoder<ReminderEntry> = (r) =>
  checked(reminderEntrySchema, r, {
    taskId: r.value("task_id"),
    fireSignature: r.value("fire_signature"),
    firedAt: r.value("fired_at"),
    snoozedUntil: r.value("snoozed_until"),
  });

export const decodePendingCommit: RecordDecoder<PendingCommit> = (r) =>
  checked(
    v.object({
      id: idSchema,
      kind: v.string(),
      payload: jsonObjectSchema,
      commitAt: instantSchema,
      createdAt: instantSchema,
      attempts: countSchema,
    }),
    r,
    {
      id: r.value("id"),
      kind: r.value("kind"),
      payload: r.json("payload"),
      commitAt: r.value("commit_at"),
      createdAt: r.value("created_at"),
      attempts: r.value("attempts"),
    },
  );

export interface Share {
  id: Id;
  entity: "list" | "project";
  entityId: Id;
  title: string;
  role: "owner" | "editor" | "viewer";
  status: "active" | "ended";
  ownerUserId: string | null;
  updatedAt: Instant;
}

export const decodeShare: RecordDecoder<Share> = (r) =>
  checked(
    v.object({
      id: idSchema,
      entity: v.picklist(["list", "project"]),
      entityId: idSchema,
      title: v.string(),
      role: v.picklist(["owner", "editor", "viewer"]),
      status: v.picklist(["active", "ended"]),
      ownerUserId: nullableText,
      updatedAt: instantSchema,
    }),
    r,
    {
      id: r.value("id"),
      entity: r.value("entity"),
      entityId: r.value("entity_id"),
      title: r.value("title"),
      role: r.value("role"),
      status: r.value("status"),
      ownerUserId: r.value("owner_user_id"),
      updatedAt: r.value("updated_at"),
    },
  );

export interface RowShare {
  entity: string;
  id: Id;
  shareId: Id;
}

export const decodeRowShare: RecordDecoder<RowShare> = (r) =>
  checked(v.object({ entity: v.string(), id: v.string(), shareId: v.string() }), r, {
    entity: r.value("entity"),
    id: r.value("id"),
    shareId: r.value("share_id"),
  });

/** The schema of each table's record, for checking records that come from elsewhere than the store. */
export const RECORD_SCHEMAS = {
  tasks: taskSchema,
  lists: listSchema,
  projects: projectSchema,
  tags: tagSchema,
  comments: commentSchema,
  attachments: attachmentSchema,
  timeEntries: timeEntrySchema,
  dependencies: dependencySchema,
  templates: templateSchema,
  smartLists: smartListSchema,
  events: eventSchema,
  taskVersions: versionSchema,
} as const;
