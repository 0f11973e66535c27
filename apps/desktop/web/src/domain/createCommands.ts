// Creating tasks: from a quick-add phrase (with the presets of the view it was typed in) and as a copy of
// another task with its sub-tasks.
import { appendEvent } from "./activity";
import type { CommandResult } from "./commandResult";
import { StateIndex, type DataState } from "./commandState";
import { defaultReminderOffset } from "./dates";
import { CommandRefusedError } from "./errors";
import type { IdGenerator } from "./ids";
import { levelAt, type Id, type Instant, type Level, type Tag, type Task, type TaskStatus } from "./model";
import { parseQuickAdd, type QuickAddResult } from "./quickAdd";
import { resolveTag } from "./tags";
import { childrenOf, descendants } from "./tree";
import type { WriteOp } from "./writeOps";

export interface QuickAddPresets {
  listId?: Id | null;
  importance?: Level;
  urgency?: Level;
  dueDate?: string | null;
  dueTime?: string | null;
  status?: TaskStatus;
}

export interface CreateInput {
  parse: QuickAddResult;
  presets?: QuickAddPresets;
  listId?: Id | null;
  parentId?: Id | null;
  pickedListId?: Id | null;
  editableListIds?: readonly Id[] | null;
  scopeListIds?: readonly Id[] | null;
}

/**
 * "createTaskFromQuickAdd": a task from a parsed phrase, in the list the view chose.
 *
 * @example
 *   runner.run("createTaskFromQuickAdd", { parse: parseQuickAdd(text, { now }), listId });
 */
export function createFromQuickAdd(state: DataState, input: CreateInput, now: Instant, ids: IdGenerator): CommandResult {
  // 1. title
  const title = input.parse.title.trim();
  if (title === "") throw new CommandRefusedError("name.empty");
  const index = new StateIndex(state);
  const presets = input.presets ?? {};
  // 2. the list
  let listId: Id;
  let parentId: Id | null = null;
  if (input.parentId) {
    const parent = index.liveTask(input.parentId);
    if (!parent) throw new CommandRefusedError("task.notFound");
    parentId = parent.id;
    listId = parent.listId;
  } else if (input.listId) {
    if (!index.isLiveList(input.listId)) throw new CommandRefusedError("list.notFound");
    listId = input.listId;
  } else {
    const scope = input.scopeListIds ? new Set(input.scopeListIds) : null;
    const editable = input.editableListIds ? new Set(input.editableListIds) : null;
    const candidates = index.liveListsInOrder.filter((l) => (!scope || scope.has(l.id)) && (!editable || editable.has(l.id)));
    const picked = input.pickedListId ?? presets.listId ?? null;
    const chosen = candidates.find((l) => l.id === picked) ?? candidates.find((l) => l.isDefault) ?? candidates[0];
    if (!chosen) throw new CommandRefusedError("lists.empty", "qa.noLists");
    listId = chosen.id;
  }
  // 3. priority
  const importance = input.parse.importance > 0 ? levelAt(input.parse.importance) : (presets.importance ?? "none");
  const urgency = input.parse.urgency > 0 ? levelAt(input.parse.urgency) : (presets.urgency ?? "none");
  // 4. due
  const hadDate = input.parse.tokens.some((t) => t.kind === "due");
  const hadTime = input.parse.tokens.some((t) => t.kind === "time");
  let dueDate: string | null;
  let dueTime: string | null;
  if (hadTime && !hadDate && presets.dueDate) [dueDate, dueTime] = [presets.dueDate, input.parse.dueTime];
  else if (hadDate || hadTime) [dueDate, dueTime] = [input.parse.dueDate, input.parse.dueTime];
  else [dueDate, dueTime] = [presets.dueDate ?? null, presets.dueDate ? (presets.dueTime ?? null) : null];
  // 5. tags
  const known: Tag[] = [...state.tags];
  const writes: WriteOp[] = [];
  const tagIds: Id[] = [];
  for (const name of input.parse.tags) {
    const resolution = resolveTag(name, known, { now });
    writes.push(...resolution.ops);
    if (resolution.kind !== "reuse") known.push(resolution.tag);
    if (!tagIds.includes(resolution.tag.id)) tagIds.push(resolution.tag.id);
  }
  // 6. order among the live siblings
  const siblings = parentId !== null ? childrenOf(index.tree, parentId) : [...index.tree.byId.values()].filter((t) => t.parentId === null && t.listId === listId);
  const order = siblings.reduce((max, t) => Math.max(max, t.order + 1), 0);
  // 7. writes
  const id = ids.next("task");
  writes.push({
    kind: "task.insert",
    row: {
      id,
      listId,
      parentId,
      title,
      status: presets.status ?? "todo",
      importance,
      urgency,
      dueDate,
      dueTime,
      reminderOffsetMin: dueTime ? defaultReminderOffset() : null,
      order,
      createdAt: now,
      updatedAt: now,
    },
  });
  if (parentId === null) writes.push({ kind: "task.setLists", taskId: id, listIds: [listId] });
  if (tagIds.length > 0) writes.push({ kind: "taskTag.set", taskId: id, tagIds });
  // 8. the event
  const event = appendEvent(ids, { at: now, entityType: "task", entityId: id, taskId: id, kind: "taskCreated", payload: { taskTitle: title, title } });
  return { writes, events: [event], consequences: { taskId: id, listId, parentId, tagIds } };
}

/** "task.duplicate": a copy with its live sub-tasks, right after the source. */
export function duplicateTask(state: DataState, input: { taskId: Id; title: string }, now: Instant, ids: IdGenerator): CommandResult {
  const index = new StateIndex(state);
  const source = index.liveTask(input.taskId);
  if (!source) throw new CommandRefusedError("task.notFound");
  const title = input.title.trim();
  if (title === "") throw new CommandRefusedError("name.empty");
  const writes: WriteOp[] = [];
  const copyId = ids.next("task");
  // 1. placement among the siblings
  let copyOrder = source.order;
  if (source.parentId !== null) {
    const siblings = childrenOf(index.tree, source.parentId);
    const updates: { id: Id; parentId: Id | null; order: number }[] = [];
    let next = 0;
    for (const sibling of siblings) {
      if (sibling.order !== next) updates.push({ id: sibling.id, parentId: sibling.parentId, order: next });
      if (sibling.id === source.id) {
        copyOrder = next + 1;
        next += 1;
      }
      next += 1;
    }
    if (updates.length > 0) writes.push({ kind: "task.move", updates });
  }
  // 2. the copy and its sub-tasks
  const copyOf = (task: Task, id: Id, parentId: Id | null, rowTitle: string, order: number) => {
    writes.push({
      kind: "task.insert",
      row: {
        id,
        listId: source.listId,
        parentId,
        title: rowTitle,
        notes: task.notes,
        importance: task.importance,
        urgency: task.urgency,
        effort: task.effort,
        startDate: task.startDate,
        dueDate: task.dueDate,
        dueTime: task.dueTime,
        reminderOffsetMin: task.reminderOffsetMin,
        autoComplete: task.autoComplete,
        estimateSeconds: task.estimateSeconds,
        recurrence: task.recurrence && task.dueDate ? { ...task.recurrence, anchor: task.dueDate } : task.recurrence,
        status: "todo",
        completedAt: null,
        isSample: false,
        order,
        createdAt: now,
        updatedAt: now,
      },
    });
    if (task.tags.length > 0) writes.push({ kind: "taskTag.set", taskId: id, tagIds: task.tags.map((t) => t.id) });
  };
  copyOf(source, copyId, source.parentId, title, copyOrder);
  const copies = new Map<Id, Id>([[source.id, copyId]]);
  for (const below of descendants(index.tree, source.id)) {
    const id = ids.next("task");
    copies.set(below.id, id);
    copyOf(below, id, copies.get(below.parentId!)!, below.title, below.order);
  }
  // 3. a top-level copy joins the source's lists, right after it
  if (source.parentId === null) {
    const lists = index.listsOfTask(source.id);
    if (lists.length > 0) writes.push({ kind: "task.setLists", taskId: copyId, listIds: lists });
    for (const listId of lists) {
      const sequence = index.membershipSequence(listId);
      sequence.splice(sequence.indexOf(source.id) + 1, 0, copyId);
      writes.push({ kind: "task.reorderInList", listId, ids: sequence });
    }
  }
  // 4. the event
  const event = appendEvent(ids, { at: now, entityType: "task", entityId: copyId, taskId: copyId, kind: "taskCreated", payload: { taskTitle: title, title } });
  return { writes, events: [event], consequences: { taskId: copyId } };
}

/**
 * "sub.add" {parentId, text, literal}: the text parsed as a quick-add phrase becomes a sub-task of the
 * parent. literal lists the recognised pieces to keep as text; true keeps all of the text as typed.
 */
/** A typed phrase read as quick add does; `literal` true keeps the whole text as the title. */
export function parseTyped(state: Pick<DataState, "zone">, input: { text: string; literal?: readonly string[] | boolean }, now: Instant): QuickAddResult {
  const text = String(input.text ?? "");
  const options = { now, ...(state.zone ? { zone: state.zone } : {}) };
  const parse = parseQuickAdd(text, { ...options, literal: Array.isArray(input.literal) ? input.literal : [] });
  return input.literal === true ? { ...parse, title: text, tokens: [], dueDate: null, dueTime: null, importance: 0, urgency: 0, tags: [] } : parse;
}

export function addSubtask(state: DataState, input: { parentId: Id; text: string; literal?: readonly string[] | boolean }, now: Instant, ids: IdGenerator): CommandResult {
  return createFromQuickAdd(state, { parse: parseTyped(state, input, now), parentId: input.parentId }, now, ids);
}

/**
 * "sticky.add": a top-level task in the list sticky's list, from the typed phrase.
 *
 * @example
 *   runner.run("sticky.add", { listId, text: "Call Sam tomorrow", literal: [] });
 */
export function addToStickyList(state: DataState, input: { listId: Id; text: string; literal?: readonly string[] | boolean }, now: Instant, ids: IdGenerator): CommandResult {
  if (typeof input.listId !== "string" || input.listId === "") throw new CommandRefusedError("list.notFound");
  return createFromQuickAdd(state, { parse: parseTyped(state, input, now), listId: input.listId }, now, ids);
}
