// The commands that apply what the assistant suggested: sub-tasks added to a task, a priority, and a reviewed
// plan of projects, lists and tasks. Each is one command with its undo; nothing is written before the user applies.
import { appendEvent } from "../domain/activity";
import type { CommandResult, FieldExpectation } from "../domain/commandResult";
import { StateIndex, type DataState } from "../domain/commandState";
import type { DomainCommandDef } from "../domain/commandDefs";
import { CommandRefusedError } from "../domain/errors";
import type { IdGenerator } from "../domain/ids";
import { isLive, nextColourSlot, quadrantOf, type ColourSlot, type Id, type Instant, type Level, type Task, type TaskStatus } from "../domain/model";
import { ancestors, buildTaskTree, childrenOf, derivedStatus, isLeaf } from "../domain/tree";
import type { WriteOp, WriteOpOf } from "../domain/writeOps";

type Event = WriteOpOf<"event.append">;

/** A task row as quick add makes it, with no parsing: the plain title and the given presets. */
function quickRow(input: { id: Id; listId: Id; parentId: Id | null; title: string; order: number; now: Instant; importance?: Level; urgency?: Level; dueDate?: string | null }) {
  return {
    id: input.id,
    listId: input.listId,
    parentId: input.parentId,
    title: input.title,
    status: "todo" as TaskStatus,
    importance: input.importance ?? "none",
    urgency: input.urgency ?? "none",
    dueDate: input.dueDate ?? null,
    dueTime: null,
    reminderOffsetMin: null,
    order: input.order,
    createdAt: input.now,
    updatedAt: input.now,
  };
}

const created = (ids: IdGenerator, now: Instant, id: Id, title: string) =>
  appendEvent(ids, { at: now, entityType: "task", entityId: id, taskId: id, kind: "taskCreated", payload: { taskTitle: title, title } });

const nextOrder = (rows: readonly { order: number }[]) => rows.reduce((max, r) => Math.max(max, r.order + 1), 0);

/**
 * "ai.addSubtasks" {parentId, titles}: each title a sub-task, in order; the auto-completing parents whose derived
 * status changes follow (their status events marked auto). The undo removes the sub-tasks and restores the statuses.
 */
export function addSubtasks(state: DataState, input: { parentId: Id; titles: readonly string[] }, now: Instant, ids: IdGenerator): CommandResult {
  const index = new StateIndex(state);
  const parent = index.liveTask(input.parentId);
  if (!parent) throw new CommandRefusedError("task.notFound");
  const titles = (Array.isArray(input.titles) ? input.titles : []).filter((t): t is string => typeof t === "string").map((t) => t.trim()).filter((t) => t !== "");
  if (titles.length === 0) throw new CommandRefusedError("name.empty");
  const writes: WriteOp[] = [];
  const events: Event[] = [];
  const made: Task[] = [];
  let order = nextOrder(childrenOf(index.tree, parent.id));
  for (const title of titles) {
    const row = quickRow({ id: ids.next("task"), listId: parent.listId, parentId: parent.id, title, order: order++, now });
    writes.push({ kind: "task.insert", row });
    events.push(created(ids, now, row.id, title));
    made.push({ ...parent, ...row, notes: null, effort: 0, startDate: null, recurrence: null, completedAt: null, autoComplete: true, estimateSeconds: null, isSample: false, extra: null, deletedAt: null, tags: [] } as Task);
  }
  // The parents above, with the new leaves in their tree.
  const tree = buildTaskTree([...index.tree.byId.values(), ...made]);
  const inverse: WriteOp[] = made.map((t): WriteOp => ({ kind: "task.tombstoneSubtree", rootId: t.id }));
  const fieldExpectations: FieldExpectation[] = [];
  for (const above of [parent, ...ancestors(tree, parent.id)]) {
    if (!above.autoComplete || isLeaf(tree, above.id)) continue;
    const to = derivedStatus(tree, above.id);
    if (to === null || to === above.status) continue;
    const patch = { status: to, completedAt: to === "done" ? now : null };
    writes.push({ kind: "task.update", id: above.id, patch });
    inverse.push({ kind: "task.update", id: above.id, patch: { status: above.status, completedAt: above.completedAt } });
    fieldExpectations.push({ entity: "task", id: above.id, field: "status", written: to });
    events.push(appendEvent(ids, { at: now, entityType: "task", entityId: above.id, taskId: above.id, kind: "statusChanged", payload: { taskTitle: above.title, status: to, from: above.status, auto: true } }));
  }
  inverse.push({ kind: "event.retract", ids: events.map((e) => e.row.id) });
  return {
    writes,
    events,
    commitStamp: now,
    undo: { labelKey: "ai.added", labelParams: { n: made.length }, inverse, fieldExpectations },
    consequences: { taskIds: made.map((t) => t.id) },
  };
}

const LEVEL_SET: readonly string[] = ["none", "low", "medium", "high"];

/** "ai.applyPriority" {taskId, importance, urgency, label}: one guarded update and one "edited" event. */
export function applyPriority(state: DataState, input: { taskId: Id; importance: Level; urgency: Level; label: string }, now: Instant, ids: IdGenerator): CommandResult {
  const task = new StateIndex(state).liveTask(input.taskId);
  if (!task) throw new CommandRefusedError("task.notFound");
  if (!LEVEL_SET.includes(input.importance) || !LEVEL_SET.includes(input.urgency)) throw new Error("ai.applyPriority: unknown level");
  if (task.importance === input.importance && task.urgency === input.urgency) return { writes: [], events: [] };
  const from = { importance: task.importance, urgency: task.urgency };
  const to = { importance: input.importance, urgency: input.urgency };
  const event = appendEvent(ids, {
    at: now,
    entityType: "task",
    entityId: task.id,
    taskId: task.id,
    kind: "edited",
    payload: { taskTitle: task.title, field: "priority", from, to, quadrantFrom: quadrantOf(from.importance, from.urgency), quadrantTo: quadrantOf(to.importance, to.urgency) },
  });
  return {
    writes: [{ kind: "task.update", id: task.id, patch: to, guard: task.updatedAt }],
    events: [event],
    undo: {
      labelKey: "ai.applied",
      labelParams: { q: String(input.label ?? "") },
      inverse: [
        { kind: "task.update", id: task.id, patch: from },
        { kind: "event.retract", ids: [event.row.id] },
      ],
      fieldExpectations: [
        { entity: "task", id: task.id, field: "importance", written: to.importance },
        { entity: "task", id: task.id, field: "urgency", written: to.urgency },
      ],
    },
  };
}

/** The reviewed plan: every row refers to the others by key. */
export interface PlanDraft {
  projects: { key: string; name: string }[];
  lists: ({ key: string; id: Id } | { key: string; name: string; projectKey?: string | null; projectId?: Id | null })[];
  tasks: {
    key: string;
    title: string;
    notes?: string | null;
    importance?: Level;
    urgency?: Level;
    due?: string | null;
    start?: string | null;
    estimateMinutes?: number | null;
    listKey?: string | null;
    parentKey?: string | null;
  }[];
}

const isDate = (v: unknown): v is string => typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v);
const level = (v: unknown): Level => (LEVEL_SET.includes(v as string) ? (v as Level) : "none");

/** "ai.savePlan" {draft}: the new projects, the lists and the tasks of a plan in one command. */
export function savePlan(state: DataState, input: { draft: PlanDraft }, now: Instant, ids: IdGenerator): CommandResult {
  const draft = input.draft;
  const index = new StateIndex(state);
  const writes: WriteOp[] = [];
  const events: Event[] = [];
  const inverse: WriteOp[] = [];
  // 1. new projects
  const liveProjects = state.projects.filter(isLive).sort((a, b) => a.order - b.order);
  const projectColours: { color: string | null }[] = [...liveProjects];
  let projectOrder = nextOrder(liveProjects);
  const projectByKey = new Map<string, Id>();
  for (const p of draft.projects ?? []) {
    const name = String(p.name ?? "").trim();
    if (name === "") throw new CommandRefusedError("name.empty");
    const id = ids.next("project");
    const color: ColourSlot = nextColourSlot(projectColours);
    projectColours.push({ color });
    writes.push({ kind: "project.insert", row: { id, name, color, order: projectOrder++, createdAt: now, updatedAt: now } });
    projectByKey.set(p.key, id);
  }
  // 2. lists: existing ones by id, new ones made
  const liveLists = state.lists.filter(isLive).sort((a, b) => a.order - b.order);
  const listColours: { color: string | null }[] = [...liveLists];
  let listOrder = nextOrder(liveLists);
  const listByKey = new Map<string, Id>();
  const newLists: Id[] = [];
  for (const l of draft.lists ?? []) {
    if ("id" in l) {
      if (!index.isLiveList(l.id)) throw new CommandRefusedError("list.notFound");
      listByKey.set(l.key, l.id);
      continue;
    }
    const title = String(l.name ?? "").trim();
    if (title === "") throw new CommandRefusedError("name.empty");
    let projectId: Id | null = null;
    if (l.projectKey) {
      projectId = projectByKey.get(l.projectKey) ?? null;
      if (!projectId) throw new CommandRefusedError("project.notFound");
    } else if (l.projectId) {
      if (!liveProjects.some((p) => p.id === l.projectId)) throw new CommandRefusedError("project.notFound");
      projectId = l.projectId;
    }
    const id = ids.next("list");
    const color: ColourSlot = nextColourSlot(listColours);
    listColours.push({ color });
    writes.push({ kind: "list.insert", row: { id, title, color, order: listOrder++, createdAt: now, updatedAt: now } });
    if (projectId) writes.push({ kind: "listProject.add", listId: id, projectId });
    listByKey.set(l.key, id);
    newLists.push(id);
  }
  // 3. tasks, in order
  const taskByKey = new Map<string, { id: Id; listId: Id; children: number }>();
  const topOrder = new Map<Id, number>();
  const roots: Id[] = [];
  for (const t of draft.tasks ?? []) {
    const title = String(t.title ?? "").trim();
    if (title === "") throw new CommandRefusedError("name.empty");
    let listId: Id;
    let parentId: Id | null = null;
    let order: number;
    if (t.parentKey) {
      const parent = taskByKey.get(t.parentKey);
      if (!parent) throw new CommandRefusedError("task.notFound");
      parentId = parent.id;
      listId = parent.listId;
      order = parent.children++;
    } else {
      const found = t.listKey ? listByKey.get(t.listKey) : undefined;
      if (!found) throw new CommandRefusedError("list.notFound");
      listId = found;
      if (!topOrder.has(listId)) topOrder.set(listId, nextOrder([...index.tree.byId.values()].filter((x) => x.parentId === null && x.listId === listId)));
      order = topOrder.get(listId)!;
      topOrder.set(listId, order + 1);
    }
    const id = ids.next("task");
    const due = isDate(t.due) ? t.due : null;
    const start = isDate(t.start) && (due === null || t.start <= due) ? t.start : null;
    const minutes = Number.isInteger(t.estimateMinutes) && (t.estimateMinutes as number) > 0 ? (t.estimateMinutes as number) : null;
    const notes = typeof t.notes === "string" && t.notes.trim() !== "" ? t.notes : null;
    writes.push({
      kind: "task.insert",
      row: { ...quickRow({ id, listId, parentId, title, order, now, importance: level(t.importance), urgency: level(t.urgency), dueDate: due }), notes, startDate: start, estimateSeconds: minutes === null ? null : minutes * 60 },
    });
    if (parentId === null) {
      writes.push({ kind: "task.setLists", taskId: id, listIds: [listId] });
      roots.push(id);
    }
    events.push(created(ids, now, id, title));
    taskByKey.set(t.key, { id, listId, children: 0 });
  }
  // 4. the undo deletes what the plan made
  inverse.push(...roots.map((rootId): WriteOp => ({ kind: "task.tombstoneSubtree", rootId })));
  inverse.push(...newLists.map((id): WriteOp => ({ kind: "list.tombstone", id })));
  inverse.push(...[...projectByKey.values()].map((id): WriteOp => ({ kind: "project.tombstone", id })));
  const n = taskByKey.size;
  return {
    writes,
    events,
    commitStamp: now,
    undo: { labelKey: "ai.plan.saved", labelParams: { n }, inverse, fieldExpectations: [] },
    consequences: { taskIds: [...taskByKey.values()].map((t) => t.id), listIds: newLists, projectIds: [...projectByKey.values()] },
  };
}

/**
 * The runner's definitions of the assistant's commands.
 *
 *     runner.register(aiCommandDefs());
 */
export function aiCommandDefs(): Record<string, DomainCommandDef<any>> {
  const state = (snapshot: Omit<DataState, "zone">): DataState => ({ ...snapshot });
  return {
    "ai.addSubtasks": { state, run: addSubtasks, error: () => ({ key: "qa.addFailed" }) },
    "ai.applyPriority": {
      state,
      run: applyPriority,
      error: (input: { taskId: Id }, snapshot) => ({ key: "toast.saveFailed", params: { title: snapshot.tasks.find((t) => t.id === input.taskId)?.title ?? "" } }),
    },
    "ai.savePlan": { state, run: savePlan, error: () => ({ key: "ai.plan.saveFailed" }) },
  };
}
