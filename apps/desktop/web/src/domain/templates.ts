// Templates: a task with its sub-tasks saved as an outline (dates become offsets from the day of use) and
// later added to a list as a fresh copy of the whole tree. Payloads arrive from other devices through sync,
// so they are read defensively: a node that is not an object is skipped, missing fields take the blank
// node's values, and the tree is read only to a fixed depth.
import { kNumber } from "../config/k";
import { appendEvent } from "./activity";
import type { CommandResult } from "./commandResult";
import { StateIndex, type DataState } from "./commandState";
import { addDays, dayDiff, isLocalDate, isLocalTime, localDateOf, localTimeOf, localZone, type LocalDate } from "./dates";
import { CommandRefusedError, TemplateRefusedError } from "./errors";
import type { IdGenerator } from "./ids";
import { isLive, LEVELS, type Id, type Instant, type Level, type Tag, type Task, type Template } from "./model";
import { readRecurrenceRule, type RecurrenceRule } from "./recurrence";
import { normaliseTagNameOrEmpty, resolveTag } from "./tags";
import { childrenOf, MAX_TREE_DEPTH, type TaskTree } from "./tree";
import type { JsonObject, WriteOp } from "./writeOps";

export interface TemplateNode {
  title: string;
  notes: string | null;
  tagNames: string[];
  importance: Level;
  urgency: Level;
  effort: number;
  estimateSeconds: number | null;
  autoComplete: boolean;
  recurrence: RecurrenceRule | null;
  reminderOffsetMin: number | null;
  startOffsetDays: number | null;
  dueOffsetDays: number | null;
  dueTime: string | null;
  children: TemplateNode[];
}

export interface TemplatePayload {
  v: number;
  root: TemplateNode;
}

const RULE_KEYS = ["freq", "interval", "byWeekday", "bySetPos", "count", "until"] as const;
const REMINDER_OFFSETS = new Set([0, 5, 15, 30, 60, 1440]);

export function templateSchemaVersion(): number {
  return kNumber("templateSchemaVersion");
}

export function blankNode(title: string, effort = 0): TemplateNode {
  return {
    title,
    notes: null,
    tagNames: [],
    importance: "none",
    urgency: "none",
    effort,
    estimateSeconds: null,
    autoComplete: true,
    recurrence: null,
    reminderOffsetMin: null,
    startOffsetDays: null,
    dueOffsetDays: null,
    dueTime: null,
    children: [],
  };
}

const wholeOrNull = (value: unknown): number | null => (typeof value === "number" && Number.isInteger(value) ? value : null);
const levelOr = (value: unknown): Level => (LEVELS.includes(value as Level) ? (value as Level) : "none");

/** A node of a stored payload; unknown keys are kept. */
function readNode(value: unknown, depth: number): TemplateNode | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  const rule = readRecurrenceRule(raw.recurrence);
  const estimate = wholeOrNull(raw.estimateSeconds);
  const children = depth < MAX_TREE_DEPTH && Array.isArray(raw.children) ? raw.children : [];
  return {
    ...raw,
    title: typeof raw.title === "string" ? raw.title : "",
    notes: typeof raw.notes === "string" ? raw.notes : null,
    tagNames: Array.isArray(raw.tagNames) ? raw.tagNames.filter((n): n is string => typeof n === "string") : [],
    importance: levelOr(raw.importance),
    urgency: levelOr(raw.urgency),
    effort: typeof raw.effort === "number" && Number.isFinite(raw.effort) && raw.effort >= 0 ? raw.effort : 0,
    estimateSeconds: estimate !== null && estimate >= 0 ? estimate : null,
    autoComplete: typeof raw.autoComplete === "boolean" ? raw.autoComplete : true,
    recurrence: rule ? (({ anchor: _anchor, ...rest }) => rest as RecurrenceRule)(rule) : null,
    reminderOffsetMin: typeof raw.reminderOffsetMin === "number" && REMINDER_OFFSETS.has(raw.reminderOffsetMin) ? raw.reminderOffsetMin : null,
    startOffsetDays: wholeOrNull(raw.startOffsetDays),
    dueOffsetDays: wholeOrNull(raw.dueOffsetDays),
    dueTime: isLocalTime(raw.dueTime) ? raw.dueTime : null,
    children: children.map((child) => readNode(child, depth + 1)).filter((n): n is TemplateNode => n !== null),
  };
}

/**
 * The payload of a stored template, or null when it has no readable root. Unknown keys are kept.
 *
 * @example
 *   const payload = readTemplatePayload(template.payload);
 */
export function readTemplatePayload(payload: unknown): TemplatePayload | null {
  if (payload === null || typeof payload !== "object" || Array.isArray(payload)) return null;
  const raw = payload as Record<string, unknown>;
  const root = readNode(raw.root, 0);
  if (!root || typeof raw.v !== "number" || !Number.isInteger(raw.v) || raw.v < 1) return null;
  return { ...raw, v: raw.v, root };
}

function liveTemplate(state: DataState, id: Id): Template | null {
  return state.templates?.find((t) => t.id === id && isLive(t)) ?? null;
}

function nextSortOrder(state: DataState): number {
  const live = (state.templates ?? []).filter(isLive);
  return live.length === 0 ? 0 : Math.max(...live.map((t) => t.sortOrder)) + 1;
}

function nodeOf(tree: TaskTree<Task>, task: Task, today: LocalDate, depth: number): TemplateNode {
  const offset = (date: string | null) => (date && isLocalDate(date) ? Math.max(0, dayDiff(today, date)) : null);
  let recurrence: RecurrenceRule | null = null;
  if (task.recurrence) {
    const reduced: Record<string, unknown> = {};
    for (const key of RULE_KEYS) if (task.recurrence[key] !== undefined) reduced[key] = task.recurrence[key];
    recurrence = reduced as unknown as RecurrenceRule;
  }
  return {
    title: task.title,
    notes: task.notes,
    tagNames: task.tags.map((t) => t.name),
    importance: task.importance,
    urgency: task.urgency,
    effort: task.effort,
    estimateSeconds: task.estimateSeconds,
    autoComplete: task.autoComplete,
    recurrence,
    reminderOffsetMin: task.reminderOffsetMin,
    startOffsetDays: offset(task.startDate),
    dueOffsetDays: offset(task.dueDate),
    dueTime: task.dueDate ? task.dueTime : null,
    children: depth < MAX_TREE_DEPTH ? childrenOf(tree, task.id).map((child) => nodeOf(tree, child, today, depth + 1)) : [],
  };
}

/** "template.save": the task and its live sub-tasks as a new template. */
export function saveTemplate(state: DataState, input: { taskId: Id; name: string }, now: Instant, ids: IdGenerator): CommandResult {
  const name = input.name.trim();
  if (name === "") throw new CommandRefusedError("name.empty", "tplSave.nameError");
  const index = new StateIndex(state);
  const task = index.liveTask(input.taskId);
  if (!task) throw new CommandRefusedError("task.notFound");
  const today = localDateOf(now, state.zone ?? localZone);
  const payload = { v: templateSchemaVersion(), root: nodeOf(index.tree, task, today, 0) };
  const id = ids.next("tpl");
  return {
    writes: [{ kind: "template.insert", row: { id, name, payload: payload as unknown as JsonObject, sortOrder: nextSortOrder(state), isSample: false } }],
    events: [],
    consequences: { templateId: id, payload },
  };
}

export interface ApplyTemplateInput {
  templateId: Id;
  listId: Id;
  from: "list" | "page";
}

/**
 * "template.apply": a fresh copy of the template's tree at the place of the list where new tasks go (after
 * its last open top-level task). Its undo removes the copy and the tags this apply created or revived.
 */
export function applyTemplate(state: DataState, input: ApplyTemplateInput, now: Instant, ids: IdGenerator): CommandResult {
  // 1. the template, its version and the list
  const template = liveTemplate(state, input.templateId);
  if (!template) throw new TemplateRefusedError("template.notFound");
  const payload = readTemplatePayload(template.payload);
  if (!payload || payload.v !== templateSchemaVersion()) throw new TemplateRefusedError("template.version");
  const index = new StateIndex(state);
  const list = index.lists.get(input.listId);
  if (!list || !index.isLiveList(list.id)) throw new CommandRefusedError("list.notFound");
  // 2. the day and time of use
  const zone = state.zone ?? localZone;
  const today = localDateOf(now, zone);
  const time = localTimeOf(now, zone);

  // 3. tags
  const known: Tag[] = [...state.tags];
  const tagWrites: WriteOp[] = [];
  const madeTags: Id[] = [];
  const tagIdsOf = (names: readonly string[]): Id[] => {
    const result: Id[] = [];
    for (const name of names) {
      if (normaliseTagNameOrEmpty(name) === "") continue;
      const resolution = resolveTag(name, known, { now });
      if (resolution.kind !== "reuse") {
        tagWrites.push(...resolution.ops);
        madeTags.push(resolution.tag.id);
        const at = known.findIndex((t) => t.id === resolution.tag.id);
        if (at >= 0) known[at] = resolution.tag;
        else known.push(resolution.tag);
      }
      if (!result.includes(resolution.tag.id)) result.push(resolution.tag.id);
    }
    return result;
  };

  // 4. tasks, depth first
  const taskWrites: WriteOp[] = [];
  const taskIds: Id[] = [];
  const rootTitle = template.name.trim() !== "" ? template.name : payload.root.title;
  const visit = (node: TemplateNode, parentId: Id | null, order: number, depth: number) => {
    const id = ids.next("task");
    taskIds.push(id);
    let dueDate: LocalDate | null = null;
    if (node.dueOffsetDays !== null) {
      const late = node.dueOffsetDays === 0 && node.dueTime !== null && node.dueTime <= time;
      dueDate = addDays(today, late ? 1 : node.dueOffsetDays);
    }
    const dueTime = dueDate ? node.dueTime : null;
    // A repeat rule needs a due date: without one the rule is dropped.
    const recurrence = dueDate && node.recurrence ? { ...node.recurrence, anchor: dueDate } : null;
    const tagIds = tagIdsOf(node.tagNames);
    taskWrites.push({
      kind: "task.insert",
      row: {
        id,
        listId: list.id,
        parentId,
        title: parentId === null ? rootTitle : node.title,
        notes: node.notes,
        status: "todo",
        importance: node.importance,
        urgency: node.urgency,
        effort: node.effort,
        startDate: node.startOffsetDays !== null ? addDays(today, node.startOffsetDays) : null,
        dueDate,
        dueTime,
        reminderOffsetMin: dueTime ? node.reminderOffsetMin : null,
        recurrence,
        order,
        completedAt: null,
        autoComplete: node.autoComplete,
        estimateSeconds: node.estimateSeconds,
        isSample: false,
        createdAt: now,
        updatedAt: now,
      },
    });
    if (tagIds.length > 0) taskWrites.push({ kind: "taskTag.set", taskId: id, tagIds });
    if (depth < MAX_TREE_DEPTH) node.children.forEach((child, i) => visit(child, id, i, depth + 1));
  };
  visit(payload.root, null, 0, 0);
  const rootId = taskIds[0]!;

  // 5. the new root goes after the last open top-level task of the list
  const sequence = index.membershipSequence(list.id);
  let lastOpen = -1;
  sequence.forEach((id, i) => {
    if (index.liveTask(id)?.status !== "done") lastOpen = i;
  });
  const at = lastOpen < 0 ? sequence.length : lastOpen + 1;
  const placed = [...sequence.slice(0, at), rootId, ...sequence.slice(at)];

  // 6-7. event and undo
  const event = appendEvent(ids, { at: now, entityType: "task", entityId: rootId, taskId: rootId, kind: "taskCreated", payload: { taskTitle: rootTitle, title: rootTitle } });
  return {
    writes: [...tagWrites, ...taskWrites, { kind: "task.reorderInList", listId: list.id, ids: placed }],
    events: [event],
    commitStamp: now,
    undo: {
      labelKey: input.from === "list" ? "toast.added" : null,
      labelParams: { title: template.name, list: list.title },
      inverse: [{ kind: "task.tombstoneSubtree", rootId }, ...madeTags.map((id): WriteOp => ({ kind: "tag.tombstone", id }))],
      fieldExpectations: [],
    },
    consequences: { rootId, taskIds },
  };
}

/** "template.delete": undone with the same stamp. */
export function deleteTemplate(state: DataState, input: { templateId: Id }, now: Instant): CommandResult {
  const template = liveTemplate(state, input.templateId);
  if (!template) throw new CommandRefusedError("nav.notFound");
  return {
    writes: [{ kind: "template.tombstone", id: template.id }],
    events: [],
    commitStamp: now,
    undo: { labelKey: "tpl.deleted", labelParams: { name: template.name }, inverse: [{ kind: "template.untombstone", id: template.id, stamp: now }], fieldExpectations: [] },
  };
}

/**
 * "template.editSubtasks": the root's children become the given titles; each reuses the first remaining
 * child with exactly that title (settings and sub-tree included), else a blank node.
 */
export function editTemplateSubtasks(state: DataState, input: { templateId: Id; children: string[] }): CommandResult {
  const template = liveTemplate(state, input.templateId);
  if (!template) throw new CommandRefusedError("nav.notFound");
  const payload = readTemplatePayload(template.payload);
  if (!payload) throw new TemplateRefusedError("template.version");
  const remaining = [...payload.root.children];
  const children = input.children
    .map((title) => title.trim())
    .filter((title) => title !== "")
    .map((title) => {
      const at = remaining.findIndex((child) => child.title === title);
      return at >= 0 ? remaining.splice(at, 1)[0]! : blankNode(title);
    });
  const next = { ...payload, root: { ...payload.root, children } };
  return { writes: [{ kind: "template.update", id: template.id, patch: { payload: next as unknown as JsonObject } }], events: [] };
}
