// Editing a task in place: its title, its plain fields, its tags, its comments and attachments. Title and
// field edits carry what the user typed, so the runner can journal it before the store answers.
import { appendEvent } from "./activity";
import type { CommandResult } from "./commandResult";
import { StateIndex, type DataState } from "./commandState";
import { checkDateRules } from "./dates";
import { CommandRefusedError, CommentRefused } from "./errors";
import type { IdGenerator } from "./ids";
import { acceptsLength, isLive, type Attachment, type Comment, type Id, type Instant, type Tag, type Task } from "./model";
import { resolveTag } from "./tags";
import type { WriteOp } from "./writeOps";
import { kNumber } from "../config/k";

const PATCHABLE = ["status", "notes", "importance", "urgency", "effort", "startDate", "dueDate", "dueTime", "reminderOffsetMin", "recurrence", "estimateSeconds"] as const;

const empty = (): CommandResult => ({ writes: [], events: [] });

function liveTask(state: DataState, taskId: Id): Task {
  const task = new StateIndex(state).liveTask(taskId);
  if (!task) throw new CommandRefusedError("task.notFound");
  return task;
}

/** A value the runner journals as typed text. */
export interface TypedField {
  entity: "task";
  entityId: Id;
  field: string;
  value: unknown;
}

/** "task.edit" {taskId, field "title", value}: a non-blank value, trimmed; no events, no undo. */
export function editTitle(state: DataState, input: { taskId: Id; field: string; value: unknown }): CommandResult {
  if (input.field !== "title") throw new Error(`task.edit edits only the title, not ${String(input.field)}`);
  const task = liveTask(state, input.taskId);
  if (typeof input.value !== "string" || input.value.trim() === "") throw new CommandRefusedError("name.empty", "task.titleRequired");
  const title = input.value.trim();
  if (title === task.title) return empty();
  return { writes: [{ kind: "task.update", id: task.id, patch: { title } }], events: [] };
}

export function typedTitle(input: { taskId: Id; value: unknown }): TypedField[] {
  return typeof input.value === "string" ? [{ entity: "task", entityId: input.taskId, field: "title", value: input.value.trim() }] : [];
}

export interface PatchInput {
  taskId: Id;
  patch: Record<string, unknown>;
  inverse?: Record<string, unknown>;
  journal?: boolean;
}

/**
 * "field.patch": only the patchable fields, within the notes and date rules. A breach is the caller's fault
 * (the editor checks first), so it throws a plain error rather than a refusal.
 */
export function patchFields(state: DataState, input: PatchInput): CommandResult {
  const task = liveTask(state, input.taskId);
  const fields = Object.keys(input.patch);
  if (fields.length === 0 || fields.some((field) => !(PATCHABLE as readonly string[]).includes(field))) throw new Error(`field.patch cannot patch ${fields.join(", ")}`);
  const { effort, estimateSeconds, notes } = input.patch;
  if (effort !== undefined && (!Number.isInteger(effort) || (effort as number) < 0)) throw new Error("field.patch: effort must be a whole number of 0 or more");
  if (estimateSeconds !== undefined && estimateSeconds !== null && (!Number.isInteger(estimateSeconds) || (estimateSeconds as number) < 0)) throw new Error("field.patch: estimateSeconds must be a whole number of 0 or more");
  if (notes !== undefined && notes !== null && typeof notes !== "string") throw new Error("field.patch: notes must be text");
  if (typeof notes === "string" && !acceptsLength(notes, kNumber("taskNotesMaxChars"), task.notes)) throw new Error("field.patch: the notes are too long");
  const merged = { ...task, ...input.patch } as Task;
  if (!checkDateRules(merged).ok) throw new Error("field.patch: the dates break the date rules");
  const writes: WriteOp[] = [{ kind: "task.update", id: task.id, patch: input.patch as never }];
  if (!input.inverse) return { writes, events: [] };
  return {
    writes,
    events: [],
    undo: {
      labelKey: "toast.dueCleared",
      labelParams: { title: task.title },
      inverse: [{ kind: "task.update", id: task.id, patch: input.inverse as never }],
      fieldExpectations: fields.map((field) => ({ entity: "task" as const, id: task.id, field, written: input.patch[field] })),
    },
  };
}

export function typedPatch(input: PatchInput): TypedField[] {
  return input.journal ? Object.entries(input.patch).map(([field, value]) => ({ entity: "task" as const, entityId: input.taskId, field, value })) : [];
}

/** The tags the snapshot knows: those present on any of its tasks, and the tag rows it carries. */
function knownTags(state: DataState): Tag[] {
  const known = new Map<Id, Tag>();
  for (const tag of state.tags) known.set(tag.id, tag);
  for (const task of state.tasks)
    for (const ref of task.tags) if (!known.has(ref.id)) known.set(ref.id, { ...ref, isSample: false, extra: null, updatedAt: task.updatedAt, deletedAt: null });
  return [...known.values()];
}

const unique = (ids: readonly Id[]) => [...new Set(ids)];

/** "field.tags" {taskId, tagIds, create?}: the task's whole tag set, a typed name resolved to its tag first. */
export function setTags(state: DataState, input: { taskId: Id; tagIds: readonly Id[]; create?: string | null }, now: Instant): CommandResult {
  const task = liveTask(state, input.taskId);
  const writes: WriteOp[] = [];
  const tagIds = unique(input.tagIds);
  if (typeof input.create === "string" && input.create.trim() !== "") {
    const resolution = resolveTag(input.create.trim(), knownTags(state), { now });
    writes.push(...resolution.ops);
    if (!tagIds.includes(resolution.tag.id)) tagIds.push(resolution.tag.id);
  }
  writes.push({ kind: "taskTag.set", taskId: task.id, tagIds });
  return { writes, events: [] };
}

/** "bulk.tags" {taskIds, tagIds}: adds the tags to every task; undone task by task. */
export function bulkTags(state: DataState, input: { taskIds: readonly Id[]; tagIds: readonly Id[] }): CommandResult {
  if (input.tagIds.length === 0) throw new CommandRefusedError("name.empty", "bulk.tagsNone");
  const tasks = unique(input.taskIds).map((id) => liveTask(state, id));
  const writes: WriteOp[] = [];
  const inverse: WriteOp[] = [];
  for (const task of tasks) {
    const before = task.tags.map((t) => t.id);
    writes.push({ kind: "taskTag.set", taskId: task.id, tagIds: unique([...before, ...input.tagIds]) });
    inverse.push({ kind: "taskTag.set", taskId: task.id, tagIds: before });
  }
  return { writes, events: [], undo: { labelKey: "toast.bulkTagged", labelParams: { n: tasks.length }, inverse, fieldExpectations: [] } };
}

/** Who acts on a comment: the signed-in user's id, and whether this device holds the local author. */
export interface CommentViewer {
  userId: Id | null;
  localAuthor: boolean;
}

function checkAuthor(comment: Comment, viewer: CommentViewer): void {
  if (comment.deletedAt) throw new CommentRefused("deleted");
  const own = comment.authorId === null ? viewer.localAuthor : viewer.userId !== null && comment.authorId === viewer.userId;
  if (!own) throw new CommentRefused("notAuthor");
}

const actorOf = (viewer: CommentViewer) => (viewer.userId ? { id: viewer.userId, name: "", gender: null } : null);

/** "comment.add" {taskId, body}. */
export function addComment(state: DataState, input: { taskId: Id; body: string }, now: Instant, ids: IdGenerator): CommandResult {
  const task = liveTask(state, input.taskId);
  const body = String(input.body ?? "").trim();
  if (body === "") throw new CommentRefused("empty");
  if (!acceptsLength(body, kNumber("commentBodyMaxChars"), null)) throw new CommentRefused("tooLong");
  const id = ids.next("cmt");
  return {
    writes: [{ kind: "comment.insert", row: { id, taskId: task.id, body, authorId: null, authorName: null, createdAt: now, updatedAt: now } }],
    events: [appendEvent(ids, { at: now, entityType: "comment", entityId: id, taskId: task.id, kind: "commentAdded", payload: { taskTitle: task.title } })],
    consequences: { commentId: id },
  };
}

const taskTitleOf = (state: DataState, taskId: Id) => state.tasks.find((t) => t.id === taskId)?.title ?? "";

/** "comment.edit" {comment, body, viewer}: only its author edits it, guarded by its last change. */
export function editComment(state: DataState, input: { comment: Comment; body: string; viewer: CommentViewer }, now: Instant, ids: IdGenerator): CommandResult {
  const { comment, viewer } = input;
  checkAuthor(comment, viewer);
  const body = String(input.body ?? "").trim();
  if (body === "") throw new CommentRefused("empty");
  if (body === comment.body) return empty();
  if (!acceptsLength(body, kNumber("commentBodyMaxChars"), comment.body)) throw new CommentRefused("tooLong");
  return {
    writes: [{ kind: "comment.update", id: comment.id, body, guard: comment.updatedAt }],
    events: [appendEvent(ids, { at: now, entityType: "comment", entityId: comment.id, taskId: comment.taskId, kind: "commentEdited", payload: { taskTitle: taskTitleOf(state, comment.taskId) }, actor: actorOf(viewer) })],
  };
}

/** "comment.delete" {comment, viewer}: undone with the comment back and its event gone. */
export function deleteComment(state: DataState, input: { comment: Comment; viewer: CommentViewer }, now: Instant, ids: IdGenerator): CommandResult {
  const { comment, viewer } = input;
  checkAuthor(comment, viewer);
  const event = appendEvent(ids, { at: now, entityType: "comment", entityId: comment.id, taskId: comment.taskId, kind: "commentDeleted", payload: { taskTitle: taskTitleOf(state, comment.taskId) }, actor: actorOf(viewer) });
  return {
    writes: [{ kind: "comment.tombstone", id: comment.id }],
    events: [event],
    undo: { labelKey: "toast.commentDeleted", inverse: [{ kind: "comment.untombstone", id: comment.id, stamp: now }, { kind: "event.retract", ids: [event.row.id] }], fieldExpectations: [] },
  };
}

/** "attachment.remove" {attachment}: the row goes (its file stays until the tombstone is kept), undoable. */
export function removeAttachment(_state: DataState, input: { attachment: Attachment }, now: Instant): CommandResult {
  const { attachment } = input;
  if (!isLive(attachment)) return empty();
  return {
    writes: [{ kind: "attachment.tombstone", id: attachment.id }],
    events: [],
    undo: { labelKey: "toast.attachmentRemoved", labelParams: { name: attachment.name }, inverse: [{ kind: "attachment.untombstone", id: attachment.id, stamp: now }], fieldExpectations: [] },
  };
}
