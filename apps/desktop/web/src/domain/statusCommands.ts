// Status and completion of tasks: every status path goes through setStatusCore, which completes, reopens
// and rolls repeating tasks to their next occurrence, then corrects the auto-completing parents above them.
// Each function is pure: state, input and now in, a CommandResult out.
import { appendEvent } from "./activity";
import type { CommandResult, FieldExpectation } from "./commandResult";
import { completionPayload, dueAtOf, StateIndex, type DataState } from "./commandState";
import { localZone, type Zone } from "./dates";
import { TaskCommandError } from "./errors";
import type { IdGenerator } from "./ids";
import type { Id, Instant, Json, Task, TaskStatus } from "./model";
import { nextDueOnCompletion } from "./recurrence";
import { ancestors, buildTaskTree, childrenOf, derivedStatus, leavesOf, replaceInTree } from "./tree";
import type { TaskPatch, WriteOp, WriteOpOf } from "./writeOps";

export interface StatusRequest {
  id: Id;
  status: TaskStatus;
}

export interface Rolled {
  taskId: Id;
  from: string;
  to: string;
  missed: number;
}

export interface StatusOutcome {
  result: CommandResult;
  /** Changed tasks, in the order they changed. */
  changed: Id[];
  rolled: Rolled[];
  /** Parents the roll-up corrected. */
  corrected: Id[];
}

function zoneOf(state: DataState): Zone {
  return state.zone ?? localZone;
}

function assertNow(now: Instant): void {
  if (!Number.isFinite(Date.parse(now))) throw new TaskCommandError("invalidNow", now);
}

/**
 * The core of every status change.
 *  1. each request in order, skipping missing, deleted, unchanged and already handled tasks;
 *  2. a repeating task asked for done rolls to its next occurrence unless its rule has run out;
 *  3. otherwise the status and completedAt are patched;
 *  4. roll-up: the auto-completing ancestors whose derived status now differs are corrected;
 *  5. one "task.update" per changed task; the undo restores exactly the patched fields and retracts the events.
 *
 * @example
 *   const { result } = setStatusCore(state, [{ id, status: "done" }], now, ids);
 */
export function setStatusCore(state: DataState, requests: readonly StatusRequest[], now: Instant, ids: IdGenerator): StatusOutcome {
  assertNow(now);
  const zone = zoneOf(state);
  const index = new StateIndex(state);
  // The tasks as this command changed them so far; the others as the index holds them.
  const working = new Map<Id, Task>();
  const current = (id: Id) => working.get(id) ?? index.tree.byId.get(id);
  const patches = new Map<Id, TaskPatch>();
  const changed: Id[] = [];
  const events: WriteOpOf<"event.append">[] = [];
  const rolled: Rolled[] = [];
  const corrected: Id[] = [];
  const handled = new Set<Id>();

  const patch = (task: Task, fields: TaskPatch) => {
    if (!patches.has(task.id)) {
      patches.set(task.id, {});
      changed.push(task.id);
    }
    Object.assign(patches.get(task.id)!, fields);
    working.set(task.id, { ...current(task.id)!, ...fields } as Task);
  };
  const event = (task: Task, kind: string, payload: { [key: string]: Json }) =>
    events.push(appendEvent(ids, { at: now, entityType: "task", entityId: task.id, taskId: task.id, kind, payload }));

  // 1-3. the requests
  for (const request of requests) {
    const task = current(request.id);
    if (!task || task.status === request.status || handled.has(task.id)) continue;
    handled.add(task.id);
    if (request.status === "done" && task.recurrence && task.dueDate) {
      const next = nextDueOnCompletion(task, now, zone);
      if (next?.kind === "rolled") {
        const payload = completionPayload(index, task, now, zone);
        const from = dueAtOf(task)!;
        const to = dueAtOf({ dueDate: next.dueDate, dueTime: next.dueTime })!;
        event(task, "done", payload);
        event(task, "recurrenceRolled", { ...payload, from, to, missed: next.missed });
        const fields: TaskPatch = { status: "todo", completedAt: now, dueDate: next.dueDate, dueTime: next.dueTime };
        // A counted rule keeps the anchor it was counted from, so that it still runs out.
        if (next.rule !== task.recurrence) fields.recurrence = next.rule;
        patch(task, fields);
        rolled.push({ taskId: task.id, from, to, missed: next.missed });
        continue;
      }
    }
    patch(task, { status: request.status, completedAt: request.status === "done" ? now : null });
    if (request.status === "done") event(task, "done", completionPayload(index, task, now, zone));
    else event(task, "statusChanged", { taskTitle: task.title, status: request.status, from: task.status });
  }

  // 4. roll-up over the updated tree (a status change moves no task, so the tree only takes the changed rows)
  const tree = replaceInTree(index.tree, working.values()) ?? buildTaskTree([...index.tree.byId.values()].map((task) => working.get(task.id) ?? task));
  for (const id of [...changed]) {
    for (const ancestor of ancestors(tree, id)) {
      if (!ancestor.autoComplete || handled.has(ancestor.id)) continue;
      if (childrenOf(tree, ancestor.id).length === 0) continue;
      const parent = current(ancestor.id)!;
      const derived = derivedStatus(tree, ancestor.id);
      if (derived === null || derived === parent.status) continue;
      handled.add(ancestor.id);
      corrected.push(ancestor.id);
      patch(parent, { status: derived, completedAt: derived === "done" ? now : null });
      if (derived === "done") event(parent, "done", completionPayload(index, parent, now, zone, tree));
      else event(parent, "statusChanged", { taskTitle: parent.title, status: derived, from: parent.status, auto: true });
    }
  }

  // 5. writes and undo
  const writes: WriteOp[] = changed.map((id) => ({ kind: "task.update", id, patch: { ...patches.get(id)! } }));
  const inverse: WriteOp[] = changed.map((id) => {
    const before = index.tasks.get(id)! as unknown as Record<string, unknown>;
    return { kind: "task.update", id, patch: Object.fromEntries(Object.keys(patches.get(id)!).map((field) => [field, before[field]])) };
  });
  if (events.length > 0) inverse.push({ kind: "event.retract", ids: events.map((e) => e.row.id) });
  const fieldExpectations: FieldExpectation[] = changed.flatMap((id) =>
    Object.entries(patches.get(id)!).map(([field, written]) => ({ entity: "task" as const, id, field, written })),
  );
  const result: CommandResult = {
    writes,
    events,
    consequences: { rolled, changed },
    ...(changed.length > 0 ? { undo: { labelKey: null, inverse, fieldExpectations } } : {}),
  };
  return { result, changed, rolled, corrected };
}

function empty(): CommandResult {
  return { writes: [], events: [] };
}

function withLabel(result: CommandResult, labelKey: string | null, labelParams?: Record<string, unknown>): CommandResult {
  if (!result.undo) return result;
  return { ...result, undo: { ...result.undo, labelKey, ...(labelParams ? { labelParams } : {}) } };
}

/**
 * Sets the status of one task, with its undo label. An auto-completing parent with children completes its
 * open leaves, or reopens its most recently completed leaf.
 */
export function setTaskStatus(state: DataState, input: { taskId: Id; status: TaskStatus }, now: Instant, ids: IdGenerator): CommandResult {
  const index = new StateIndex(state);
  const task = index.liveTask(input.taskId);
  if (!task) throw new TaskCommandError("notFound", input.taskId);
  const tree = index.tree;
  if (task.autoComplete && childrenOf(tree, task.id).length > 0) {
    const leaves = leavesOf(tree, task.id);
    if (input.status === "done") {
      const open = leaves.filter((leaf) => leaf.status !== "done");
      if (open.length === 0) return empty();
      const outcome = setStatusCore(state, open.map((leaf) => ({ id: leaf.id, status: "done" as const })), now, ids);
      return withLabel(outcome.result, "toast.doneWithSub", { title: task.title, n: outcome.changed.length });
    }
    if (input.status === "todo" && task.status === "done") {
      // The leaf completed last; on a tie the later one in task order.
      const order = new Map(state.tasks.map((t, i) => [t.id, i]));
      let latest: Task | null = null;
      for (const leaf of leaves) {
        if (leaf.status !== "done" || !leaf.completedAt) continue;
        if (!latest || leaf.completedAt > latest.completedAt! || (leaf.completedAt === latest.completedAt && order.get(leaf.id)! > order.get(latest.id)!)) latest = leaf;
      }
      if (!latest) return empty();
      const outcome = setStatusCore(state, [{ id: latest.id, status: "todo" }], now, ids);
      return withLabel(outcome.result, "toast.reopened", { title: task.title });
    }
    if (input.status === task.status) return empty();
    throw new TaskCommandError("derivedStatus", task.id);
  }
  if (task.status === input.status) return empty();
  const outcome = setStatusCore(state, [{ id: task.id, status: input.status }], now, ids);
  const roll = outcome.rolled[0];
  if (roll) {
    const [date, time] = roll.to.split("T");
    return withLabel(outcome.result, "toast.doneNext", { title: task.title, date, time: time ?? null });
  }
  if (input.status === "done") return withLabel(outcome.result, "toast.done", { title: task.title });
  if (task.status === "done") return withLabel(outcome.result, "toast.reopened", { title: task.title });
  return outcome.result;
}

/** Done when the task is not done, else todo. */
export function toggleDone(state: DataState, input: { taskId: Id }, now: Instant, ids: IdGenerator): CommandResult {
  const task = new StateIndex(state).liveTask(input.taskId);
  if (!task) throw new TaskCommandError("notFound", input.taskId);
  return setTaskStatus(state, { taskId: task.id, status: task.status === "done" ? "todo" : "done" }, now, ids);
}

/** Several tasks at once: a parent contributes its leaves, and itself only when it does not auto-complete. */
export function bulkStatus(state: DataState, input: { taskIds: Id[]; status?: TaskStatus }, now: Instant, ids: IdGenerator): CommandResult {
  const status = input.status ?? "done";
  const index = new StateIndex(state);
  const collected: Id[] = [];
  const seen = new Set<Id>();
  const needs = (task: Task) => (status === "done" ? task.status !== "done" : task.status === "done");
  const collect = (task: Task) => {
    if (seen.has(task.id) || !needs(task)) return;
    seen.add(task.id);
    collected.push(task.id);
  };
  for (const id of input.taskIds) {
    const task = index.liveTask(id);
    if (!task) continue;
    if (childrenOf(index.tree, id).length === 0) {
      collect(task);
      continue;
    }
    if (!task.autoComplete) collect(task);
    for (const leaf of leavesOf(index.tree, id)) collect(leaf);
  }
  const outcome = setStatusCore(state, collected.map((id) => ({ id, status })), now, ids);
  return withLabel(outcome.result, status === "done" ? "toast.bulkDone" : "toast.bulkReopened", { n: outcome.changed.length });
}

/** Switches whether a parent follows its sub-tasks; switching on corrects its status at once. */
export function setCompletionPolicy(state: DataState, input: { taskId: Id; autoComplete: boolean }, now: Instant, ids: IdGenerator): CommandResult {
  assertNow(now);
  const index = new StateIndex(state);
  const task = index.liveTask(input.taskId);
  if (!task) throw new TaskCommandError("notFound", input.taskId);
  if (task.autoComplete === input.autoComplete) return empty();
  const zone = zoneOf(state);
  const events: WriteOpOf<"event.append">[] = [
    appendEvent(ids, { at: now, entityType: "task", entityId: task.id, taskId: task.id, kind: "edited", payload: { taskTitle: task.title, field: "completionPolicy", from: task.autoComplete, to: input.autoComplete } }),
  ];
  const patch: TaskPatch = { autoComplete: input.autoComplete };
  let becameDone = false;
  if (input.autoComplete && childrenOf(index.tree, task.id).length > 0) {
    const derived = derivedStatus(index.tree, task.id);
    if (derived !== null && derived !== task.status) {
      patch.status = derived;
      patch.completedAt = derived === "done" ? now : null;
      becameDone = derived === "done";
      const payload = derived === "done" ? completionPayload(index, task, now, zone) : { taskTitle: task.title, status: derived, from: task.status, auto: true };
      events.push(appendEvent(ids, { at: now, entityType: "task", entityId: task.id, taskId: task.id, kind: derived === "done" ? "done" : "statusChanged", payload }));
    }
  }
  const before = task as unknown as Record<string, unknown>;
  return {
    writes: [{ kind: "task.update", id: task.id, patch }],
    events,
    undo: {
      labelKey: becameDone ? "toast.done" : null,
      ...(becameDone ? { labelParams: { title: task.title } } : {}),
      inverse: [
        { kind: "task.update", id: task.id, patch: Object.fromEntries(Object.keys(patch).map((field) => [field, before[field]])) },
        { kind: "event.retract", ids: events.map((e) => e.row.id) },
      ],
      fieldExpectations: Object.entries(patch).map(([field, written]) => ({ entity: "task", id: task.id, field, written })),
    },
  };
}
