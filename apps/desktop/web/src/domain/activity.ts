// Activity events: how a command records what happened, how an event reads as a sentence and as an item of
// the activity view or of a task's history, what a hidden task's events may show, and how the feed orders,
// filters, groups and collapses them.
import { kNumber } from "../config/k";
import { localDayOf, type Zone } from "./dates";
import type { ActivityEvent, ActorGender, Id, Instant, Json, Level } from "./model";
import { LEVELS, quadrantOf, type Quadrant } from "./model";
import type { WriteOpOf } from "./writeOps";

// ---- recording ----

export interface EventInput {
  at: Instant;
  entityType: ActivityEvent["entityType"];
  entityId: Id;
  taskId?: Id | null;
  kind: string;
  payload?: { [key: string]: Json };
  actor?: { id: Id; name: string | null; gender: ActorGender | null } | null;
}

/**
 * The "event.append" of one event; a new "evt" id from `ids`.
 *
 * @example
 *   events.push(appendEvent(ids, { at: now, entityType: "task", entityId: id, taskId: id, kind: "taskCreated", payload: { taskTitle, title } }));
 */
export function appendEvent(ids: { next(kind: "evt"): Id }, input: EventInput): WriteOpOf<"event.append"> {
  return {
    kind: "event.append",
    row: {
      id: ids.next("evt"),
      at: input.at,
      entityType: input.entityType,
      entityId: input.entityId,
      taskId: input.taskId ?? null,
      kind: input.kind,
      payload: input.payload ?? {},
      actorId: input.actor?.id ?? null,
      actorName: input.actor?.name ?? null,
      actorGender: input.actor?.gender ?? null,
    },
  };
}

// ---- sentences ----

export type SentenceKind =
  | "created"
  | "deleted"
  | "status"
  | "done"
  | "rolled"
  | "priority"
  | "due"
  | "cleared"
  | "edited"
  | "movedUnder"
  | "movedToTop"
  | "moved"
  | "listsAdded"
  | "listsRemoved"
  | "listsChanged"
  | "projectAdded"
  | "projectRemoved"
  | "projectsChanged"
  | "timerStart"
  | "timerPause"
  | "timerResume"
  | "tracked"
  | "timeAdjusted"
  | "idleTimeKept"
  | "idleTimeDiscarded"
  | "comment"
  | "commentEdited"
  | "commentDeleted"
  | "tagAdded"
  | "tagRemoved"
  | "dependencyLinked"
  | "dependencyUnlinked";

/** Who the sentence names: the user themself, or another person by grammatical gender, or by name only. */
export type SentenceForm = "self" | "m" | "f" | "named";

/** A value of a sentence with the way it is shown. */
export type SentenceValue =
  | { type: "none" }
  | { type: "text" | "date" | "time" | "statusKey" | "quadrantKey" | "level"; value: string }
  | { type: "number" | "minutes" | "duration"; value: number }
  | { type: "boolean"; value: boolean }
  | { type: "rule"; value: { freq: string; interval: number } & Record<string, Json> }
  | { type: "task" | "list"; value: Id | null };

export interface Sentence {
  kind: SentenceKind;
  form: SentenceForm;
  /** The actor's name; empty for the user themself. */
  who: string;
  /** The canonical field of an edit. */
  field?: string;
  from?: SentenceValue;
  to?: SentenceValue;
  seconds?: number;
  tag?: string;
  predecessor?: string;
  added?: Id[];
  removed?: Id[];
  count?: number;
  list?: Id;
  missed?: number;
  reason?: string;
}

const FIELD_NAMES: Readonly<Record<string, string>> = {
  title: "title",
  notes: "notes",
  description: "notes",
  priority: "priority",
  importance: "priority",
  urgency: "priority",
  effort: "effort",
  weight: "effort",
  startDate: "startDate",
  dueDate: "dueDate",
  dueTime: "dueTime",
  reminderOffsetMin: "reminderOffsetMin",
  recurrence: "recurrence",
  estimateSeconds: "estimateSeconds",
  estimate: "estimateSeconds",
  timeEstimateSeconds: "estimateSeconds",
  completionPolicy: "completionPolicy",
  autoComplete: "completionPolicy",
};

/** The field name an edit event stands for, older names included; null for a field nobody knows. */
export function canonicalField(field: unknown): string | null {
  return typeof field === "string" ? (FIELD_NAMES[field] ?? null) : null;
}

const STATUS_KEYS: Readonly<Record<string, string>> = {
  todo: "status.todo",
  open: "status.todo",
  in_progress: "status.wip",
  wip: "status.wip",
  done: "status.done",
};

const NONE: SentenceValue = { type: "none" };
const isEmpty = (value: unknown) => value === null || value === undefined || value === "";
const isLevel = (value: unknown): value is Level => typeof value === "string" && (LEVELS as readonly string[]).includes(value);

function statusValue(value: unknown): SentenceValue {
  const key = typeof value === "string" ? STATUS_KEYS[value] : undefined;
  return key ? { type: "statusKey", value: key } : NONE;
}

/** A priority value: a quadrant word, an {importance, urgency} pair, or a single level. */
function priorityValue(quadrant: unknown, value: unknown): SentenceValue {
  if (typeof quadrant === "string") return { type: "quadrantKey", value: `prio.${quadrant}` };
  if (value !== null && typeof value === "object") {
    const { importance, urgency } = value as { importance?: unknown; urgency?: unknown };
    if (isLevel(importance) && isLevel(urgency)) return { type: "quadrantKey", value: `prio.${quadrantOf(importance, urgency)}` };
  }
  return isLevel(value) ? { type: "level", value } : NONE;
}

function typedValue(field: string, value: unknown): SentenceValue {
  if (isEmpty(value)) return NONE;
  switch (field) {
    case "title":
    case "notes":
      return typeof value === "string" ? { type: "text", value } : NONE;
    case "effort":
      return typeof value === "number" ? { type: "number", value } : NONE;
    case "startDate":
    case "dueDate":
      return typeof value === "string" ? { type: "date", value } : NONE;
    case "dueTime":
      return typeof value === "string" ? { type: "time", value } : NONE;
    case "reminderOffsetMin":
      return typeof value === "number" ? { type: "minutes", value } : NONE;
    case "estimateSeconds":
      return typeof value === "number" ? { type: "duration", value } : NONE;
    case "recurrence": {
      const rule = value as Record<string, Json>;
      return typeof value === "object" && typeof rule.freq === "string" && typeof rule.interval === "number"
        ? { type: "rule", value: rule as { freq: string; interval: number } }
        : NONE;
    }
    case "completionPolicy":
      return typeof value === "boolean" ? { type: "boolean", value } : NONE;
    default:
      return NONE;
  }
}

const ids = (value: unknown): Id[] => (Array.isArray(value) ? value.filter((v): v is Id => typeof v === "string") : []);
const dateHead = (value: unknown): SentenceValue =>
  typeof value === "string" && value.length >= 10 ? { type: "date", value: value.slice(0, 10) } : NONE;

/** How an event reads; null for a kind with no sentence (it is not shown). */
export function sentenceOf(event: ActivityEvent, currentUserId: Id | null): Sentence | null {
  const p = event.payload as Record<string, unknown>;
  const self = event.actorId === null || event.actorId === currentUserId;
  const form: SentenceForm = self ? "self" : event.actorGender === "masculine" ? "m" : event.actorGender === "feminine" ? "f" : "named";
  const base = { form, who: self ? "" : (event.actorName ?? "") };
  const number = (value: unknown) => (typeof value === "number" ? value : undefined);
  const text = (value: unknown) => (typeof value === "string" ? value : undefined);
  const drop = (s: Sentence): Sentence => Object.fromEntries(Object.entries(s).filter(([, v]) => v !== undefined)) as unknown as Sentence;
  const named = event.kind as SentenceKind;
  switch (event.kind) {
    case "taskCreated":
      return { ...base, kind: "created" };
    case "taskDeleted":
      return { ...base, kind: "deleted" };
    case "statusChanged":
      return { ...base, kind: "status", from: statusValue(p.from), to: statusValue(p.status) };
    case "done":
      return { ...base, kind: "done" };
    case "recurrenceRolled":
      return drop({ ...base, kind: "rolled", from: dateHead(p.from), to: dateHead(p.to), missed: number(p.missed) });
    case "edited": {
      const field = canonicalField(p.field);
      if (field === null) return { ...base, kind: "edited" };
      if (field === "priority") {
        return { ...base, kind: "priority", field, from: priorityValue(p.quadrantFrom, p.from), to: priorityValue(p.quadrantTo, p.to) };
      }
      const from = typedValue(field, p.from);
      const to = typedValue(field, p.to);
      const kind: SentenceKind =
        field === "dueTime" || (field === "dueDate" && to.type !== "none") ? "due" : to.type === "none" ? "cleared" : "edited";
      return { ...base, kind, field, from, to };
    }
    case "moved": {
      const to = text(p.to) ?? null;
      return { ...base, kind: to === null ? "movedToTop" : "movedUnder", from: { type: "task", value: text(p.from) ?? null }, to: { type: "task", value: to } };
    }
    case "listMembershipChanged": {
      const added = ids(p.added);
      const removed = ids(p.removed);
      const kind: SentenceKind =
        added.length === 1 && removed.length === 1 ? "moved" : removed.length === 0 ? "listsAdded" : added.length === 0 ? "listsRemoved" : "listsChanged";
      return { ...base, kind, added, removed, count: added.length + removed.length, from: { type: "list", value: removed[0] ?? null }, to: { type: "list", value: added[0] ?? null } };
    }
    case "projectMembershipChanged": {
      const added = ids(p.added);
      const removed = ids(p.removed);
      const kind: SentenceKind = removed.length === 0 ? "projectAdded" : added.length === 0 ? "projectRemoved" : "projectsChanged";
      return { ...base, kind, added, removed, count: added.length + removed.length, list: event.entityId };
    }
    case "timerStarted":
      return { ...base, kind: "timerStart" };
    case "timerPaused":
      return drop({ ...base, kind: "timerPause", reason: text(p.reason) });
    case "timerResumed":
      return { ...base, kind: "timerResume" };
    case "timerStopped":
      return drop({ ...base, kind: "tracked", seconds: number(p.durationSeconds) });
    case "timeAdjusted":
    case "idleTimeKept":
    case "idleTimeDiscarded":
      return drop({ ...base, kind: named, seconds: number(p.seconds) });
    case "commentAdded":
      return { ...base, kind: "comment" };
    case "commentEdited":
    case "commentDeleted":
      return { ...base, kind: named };
    case "tagAdded":
    case "tagRemoved":
      return drop({ ...base, kind: named, tag: text(p.tag) });
    case "dependencyLinked":
    case "dependencyUnlinked":
      return drop({ ...base, kind: named, predecessor: text(p.predecessorTitle) });
    default:
      return null;
  }
}

// ---- display items ----

export type TaskState = "ok" | "deleted" | "locked";

/** What the read model tells about the things an event names. */
export interface ActivityContext {
  currentUserId: Id | null;
  /** The task's state and title; "locked" also for a task the viewer cannot see. */
  task(id: Id): { state: TaskState; title: string };
  /** A visible list's name and colour slot; null when it is hidden, locked or gone. */
  visibleList(id: Id): { name: string; color: string | null } | null;
  /** The first list of a task (its root's home list first), when visible. */
  firstList(taskId: Id): { name: string; color: string | null } | null;
  /** The current body of a comment, or null. */
  commentBody(id: Id): string | null;
}

export interface DisplayItem {
  id: Id;
  type: string;
  who: { id: string; name: string; form: SentenceForm };
  task: { id: Id; title: string; state: TaskState } | null;
  from?: string | null;
  to?: string | null;
  lists?: string[];
  text?: string;
  list?: { name: string; color: string };
  at: Instant;
  locked: boolean;
}

/** Payload members a hidden task's events never show. */
const PRIVATE_MEMBERS = ["taskTitle", "title", "tag", "predecessorTitle"];

/**
 * The event as a hidden task's viewer may see it: no titles, no tag or predecessor names, no old or new
 * title or notes.
 */
export function redactedEvent(event: ActivityEvent): ActivityEvent {
  const payload: Record<string, Json> = { ...event.payload };
  for (const member of PRIVATE_MEMBERS) delete payload[member];
  if (event.kind === "edited" && ["title", "notes", "description"].includes(String(payload.field))) {
    payload.from = null;
    payload.to = null;
  }
  return { ...event, payload };
}

const QUADRANT_WORDS = new Set<Quadrant>(["do", "schedule", "delegate", "drop", "none"]);
const quadrantWord = (value: SentenceValue | undefined): string | null =>
  value?.type === "quadrantKey" && QUADRANT_WORDS.has(value.value.slice(5) as Quadrant) ? value.value.slice(5) : null;
const statusWord = (value: SentenceValue | undefined): string | null =>
  value?.type === "statusKey" ? value.value.slice("status.".length) : null;
const dateOf = (value: SentenceValue | undefined): string | null => (value?.type === "date" ? value.value : null);

/**
 * The event as an item of the activity view ("activity") or of a task's history ("history"); null when
 * it has no sentence.
 */
export function displayItemOf(event: ActivityEvent, context: ActivityContext, view: "activity" | "history"): DisplayItem | null {
  const task = event.taskId === null ? null : context.task(event.taskId);
  const locked = task?.state === "locked";
  const shown = locked ? redactedEvent(event) : event;
  const sentence = sentenceOf(shown, context.currentUserId);
  if (!sentence) return null;
  const p = shown.payload as Record<string, unknown>;
  const item: DisplayItem = {
    id: event.id,
    type: "updated",
    who: { id: sentence.form === "self" ? "me" : (event.actorId ?? ""), name: sentence.who, form: sentence.form },
    task:
      event.taskId === null
        ? null
        : locked
          ? { id: event.taskId, title: "", state: "locked" }
          : task!.state === "deleted"
            ? { id: event.taskId, title: typeof p.taskTitle === "string" ? p.taskTitle : typeof p.title === "string" ? p.title : task!.title, state: "deleted" }
            : { id: event.taskId, title: task!.title, state: "ok" },
    at: event.at,
    locked,
  };
  switch (sentence.kind) {
    case "created":
    case "deleted":
    case "done":
    case "timerStart":
    case "comment":
      item.type = sentence.kind;
      break;
    case "status": {
      const [from, to] = [statusWord(sentence.from), statusWord(sentence.to)];
      if (from && to) Object.assign(item, { type: "status", from, to });
      break;
    }
    case "priority": {
      const to = quadrantWord(sentence.to);
      if (to) Object.assign(item, { type: "priority", to, ...(quadrantWord(sentence.from) ? { from: quadrantWord(sentence.from) } : {}) });
      break;
    }
    case "due": {
      const [from, to] = [dateOf(sentence.from), dateOf(sentence.to)];
      if (sentence.field === "dueDate" && from && to) Object.assign(item, { type: "due", from, to });
      break;
    }
    case "rolled": {
      const to = dateOf(sentence.to);
      if (to) Object.assign(item, { type: "rolled", to });
      break;
    }
    case "moved": {
      const from = sentence.removed?.[0] ? context.visibleList(sentence.removed[0]) : null;
      const to = sentence.added?.[0] ? context.visibleList(sentence.added[0]) : null;
      if (from && to && !locked) Object.assign(item, { type: "moved", from: from.name, to: to.name });
      break;
    }
    case "listsAdded":
    case "listsRemoved": {
      if (view !== "history") break;
      const names = [...(sentence.added ?? []), ...(sentence.removed ?? [])]
        .map((id) => context.visibleList(id)?.name)
        .filter((name): name is string => name !== undefined);
      if (names.length > 0) Object.assign(item, { type: sentence.kind, lists: names });
      break;
    }
    case "timerPause":
      item.type = sentence.reason === "idle" ? "timerPauseIdle" : sentence.reason === "focus_end" ? "timerPauseFocus" : "timerPause";
      break;
    case "timerResume":
      item.type = "timerResume";
      break;
    case "commentEdited":
      item.type = "commentEdit";
      break;
    case "commentDeleted":
      item.type = "commentDelete";
      break;
    case "movedToTop":
      item.type = "unnested";
      break;
    default:
      break;
  }
  if (!locked && event.entityType === "comment" && ["comment", "commentEdit", "commentDelete"].includes(item.type)) {
    const text = typeof p.text === "string" ? p.text : context.commentBody(event.entityId);
    if (text !== null) item.text = text;
  }
  if (view === "activity" && !locked && event.taskId !== null) {
    const list = context.firstList(event.taskId);
    if (list) item.list = { name: list.name, color: list.color ?? "gray" };
  }
  return item;
}

// ---- the feed ----

export type ActivityChip = "status" | "time" | "edits" | "lists" | "lifecycle" | "comments";

const CHIP_KINDS: Readonly<Record<ActivityChip, readonly string[]>> = {
  status: ["statusChanged", "done", "recurrenceRolled"],
  time: ["timerStarted", "timerStopped", "timerPaused", "timerResumed", "idleTimeKept", "idleTimeDiscarded", "timeAdjusted"],
  edits: ["edited", "tagAdded", "tagRemoved", "dependencyLinked", "dependencyUnlinked"],
  lists: ["moved", "listMembershipChanged", "projectMembershipChanged"],
  lifecycle: ["taskCreated", "taskDeleted"],
  comments: ["commentAdded", "commentEdited", "commentDeleted"],
};

/** An event read from the store with its storage order. */
export type StoredEvent = ActivityEvent & { seq: number };

export interface FeedScope {
  projectId: Id;
  /** The projects a list belongs to. */
  projectsOfList(listId: Id): readonly Id[];
  /** The lists of a task's root, from the read model; null when the read model does not have the task. */
  rootListsOfTask(taskId: Id): readonly Id[] | null;
}

export interface FeedGroup {
  /** Days from today: 0 today, -1 yesterday, and so on. */
  dayOffset: number;
  items: (DisplayItem | CollapsedItem)[];
}

export interface CollapsedItem {
  id: string;
  count: number;
  taskId: Id;
  taskTitle: string;
  whoId: string;
  at: Instant;
  items: DisplayItem[];
}

function inScope(event: StoredEvent, scope: FeedScope, deletedLists: ReadonlyMap<Id, readonly Id[]>): boolean {
  const p = event.payload as Record<string, unknown>;
  if (event.kind === "projectMembershipChanged" || event.entityType === "list") {
    if ([...ids(p.added), ...ids(p.removed)].includes(scope.projectId)) return true;
    return scope.projectsOfList(event.entityId).includes(scope.projectId);
  }
  if (event.taskId === null) return false;
  const lists = scope.rootListsOfTask(event.taskId) ?? deletedLists.get(event.taskId) ?? [];
  return lists.some((list) => scope.projectsOfList(list).includes(scope.projectId));
}

/**
 * The activity view's feed: the shown events, newest first, grouped by local day, with runs about one
 * task by one person collapsed.
 *
 * 1. Events with a task, a sentence and no seed flag. 2. Inside the project scope, when there is one.
 * 3. Of a selected chip's kinds (no chip: all). 4. Newest first; equal times, the later stored first.
 * 5. Grouped by local day. 6. Runs of at least `collapseMin` items collapsed (1 or less: never).
 */
export function activityFeed(
  events: readonly StoredEvent[],
  context: ActivityContext,
  options: { chips?: readonly ActivityChip[]; scope?: FeedScope | null; now: Instant; zone?: Zone; collapseMin?: number },
): FeedGroup[] {
  const chipKinds = new Set((options.chips ?? []).flatMap((chip) => CHIP_KINDS[chip]));
  const deletedLists = new Map<Id, Id[]>();
  for (const event of events) {
    if (event.kind === "taskDeleted" && event.taskId !== null) deletedLists.set(event.taskId, ids((event.payload as Record<string, unknown>).lists));
  }
  const shown = events
    .filter((e) => e.taskId !== null && sentenceOf(e, context.currentUserId) !== null && (e.payload as Record<string, unknown>).seed !== true)
    .filter((e) => !options.scope || inScope(e, options.scope, deletedLists))
    .filter((e) => chipKinds.size === 0 || chipKinds.has(e.kind))
    .sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : b.seq - a.seq));
  const today = localDayOf(options.now, options.zone);
  const groups: FeedGroup[] = [];
  for (const event of shown) {
    const item = displayItemOf(event, context, "activity");
    if (!item) continue;
    const dayOffset = localDayOf(event.at, options.zone) - today;
    let group = groups.at(-1);
    if (!group || group.dayOffset !== dayOffset) groups.push((group = { dayOffset, items: [] }));
    group.items.push(item);
  }
  const collapseMin = options.collapseMin ?? kNumber("activityCollapseMin");
  return collapseMin <= 1 ? groups : groups.map((group) => ({ ...group, items: collapseRuns(group.items as DisplayItem[], collapseMin) }));
}

/** Runs of at least `min` consecutive items about one visible task by one person become one entry. */
export function collapseRuns(items: readonly DisplayItem[], min: number): (DisplayItem | CollapsedItem)[] {
  const out: (DisplayItem | CollapsedItem)[] = [];
  const sameRun = (a: DisplayItem, b: DisplayItem) =>
    a.task !== null && b.task !== null && a.task.state === "ok" && b.task.state === "ok" && a.task.id === b.task.id && a.who.id === b.who.id;
  for (let i = 0; i < items.length; ) {
    let j = i + 1;
    while (j < items.length && sameRun(items[i]!, items[j]!)) j++;
    const run = items.slice(i, j);
    if (run.length >= min && min > 1) {
      const first = run[0]!;
      out.push({ id: `collapsed-${first.id}`, count: run.length, taskId: first.task!.id, taskTitle: first.task!.title, whoId: first.who.id, at: first.at, items: run });
    } else {
      out.push(...run);
    }
    i = j;
  }
  return out;
}

const COMMENT_KINDS = new Set(CHIP_KINDS.comments);

/** A task's history in the editor: its events as items, comments only, or everything else. */
export function taskHistory(
  events: readonly StoredEvent[],
  context: ActivityContext,
  filter: "all" | "comments" | "changes" = "all",
): DisplayItem[] {
  return [...events]
    .filter((e) => filter === "all" || (filter === "comments") === COMMENT_KINDS.has(e.kind))
    .sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : b.seq - a.seq))
    .map((e) => displayItemOf(e, context, "history"))
    .filter((item): item is DisplayItem => item !== null);
}
