// The moves the views make by drag and drop, keys or menus: a task put into an Upcoming bucket, on a calendar
// day or slot, shifted or resized on the timeline, into a board column or a priority quadrant. The same plan
// first tells the view whether the move is possible (and why not, to show beside the target); the command then
// applies it with one guarded update, its "edited" events and an undo labelled with the view's toast.
import { appendEvent } from "./activity";
import type { CommandResult } from "./commandResult";
import { StateIndex, type DataState } from "./commandState";
import { addDays, checkDateRules, localDateOf, type LocalDate, type LocalTime, type WeekInfo } from "./dates";
import type { IdGenerator } from "./ids";
import { levelIndex, quadrantOf, type Id, type Instant, type Level, type Quadrant, type Task, type TaskStatus } from "./model";
import { setTaskStatus } from "./statusCommands";
import { childrenOf } from "./tree";
import { bucketTargetDate, type UpcomingBucket } from "./upcoming";
import type { WriteOp } from "./writeOps";

export type ViewMove =
  | { kind: "upcomingBucket"; bucket: UpcomingBucket }
  | { kind: "calendarDay"; date: LocalDate }
  | { kind: "calendarSlot"; date: LocalDate; time: LocalTime }
  | { kind: "calendarAllDay"; date: LocalDate }
  | { kind: "timelineMove"; days: number }
  | { kind: "timelineResize"; edge: "start" | "end"; date: LocalDate }
  | { kind: "timelineDates"; start: LocalDate | null; due: LocalDate }
  | { kind: "boardStatus"; status: TaskStatus }
  | { kind: "boardLevel"; field: "importance" | "urgency"; level: Level }
  | { kind: "quadrant"; quadrant: Quadrant };

export type MoveRefusal = "notFound" | "autoParent" | "unchanged" | "overdueTarget" | "emptyBucket" | "invalid";

export type MovePlan =
  | { ok: true; status: TaskStatus }
  | { ok: true; patch: Partial<Pick<Task, DateField | "importance" | "urgency">> }
  | { ok: false; reason: MoveRefusal };

const DATE_FIELDS = ["startDate", "dueDate", "dueTime", "reminderOffsetMin", "recurrence"] as const;
type DateField = (typeof DATE_FIELDS)[number];

/** The levels a quadrant asks of a task: an axis already on the wished side of medium keeps its level. */
export function quadrantLevels(task: Pick<Task, "importance" | "urgency">, quadrant: Quadrant): { importance: Level; urgency: Level } {
  if (quadrant === "none") return { importance: "none", urgency: "none" };
  const important = quadrant === "do" || quadrant === "schedule";
  const urgent = quadrant === "do" || quadrant === "delegate";
  if (task.importance === "none" && task.urgency === "none") return { importance: important ? "high" : "low", urgency: urgent ? "high" : "low" };
  const side = (level: Level, wanted: boolean): Level => ((levelIndex(level) >= levelIndex("medium")) === wanted ? level : wanted ? "high" : "low");
  return { importance: side(task.importance, important), urgency: side(task.urgency, urgent) };
}

function datePatch(task: Task, wished: Partial<Pick<Task, DateField>>): MovePlan {
  const patch: Partial<Pick<Task, DateField>> = {};
  for (const field of DATE_FIELDS) {
    if (!(field in wished)) continue;
    if (JSON.stringify(wished[field] ?? null) !== JSON.stringify(task[field] ?? null)) (patch as Record<string, unknown>)[field] = wished[field] ?? null;
  }
  if (Object.keys(patch).length === 0) return { ok: false, reason: "unchanged" };
  if (!checkDateRules({ ...task, ...patch }).ok) return { ok: false, reason: "invalid" };
  return { ok: true, patch };
}

/** Whether a move is possible, and what it changes. */
export function planViewMove(state: DataState, taskId: Id, move: ViewMove, today: LocalDate, week: WeekInfo): MovePlan {
  const index = new StateIndex(state);
  const task = index.liveTask(taskId);
  if (!task) return { ok: false, reason: "notFound" };
  switch (move.kind) {
    case "boardStatus":
      if (task.autoComplete && childrenOf(index.tree, task.id).length > 0) return { ok: false, reason: "autoParent" };
      return task.status === move.status ? { ok: false, reason: "unchanged" } : { ok: true, status: move.status };
    case "boardLevel":
    case "quadrant": {
      const levels = move.kind === "quadrant" ? quadrantLevels(task, move.quadrant) : { importance: task.importance, urgency: task.urgency, [move.field]: move.level };
      if (levels.importance === task.importance && levels.urgency === task.urgency) return { ok: false, reason: "unchanged" };
      return { ok: true, patch: levels };
    }
    case "upcomingBucket": {
      if (move.bucket === "overdue") return { ok: false, reason: "overdueTarget" };
      if (move.bucket === "noDate") return datePatch(task, { dueDate: null, dueTime: null, reminderOffsetMin: null, recurrence: null });
      const date = bucketTargetDate(move.bucket, today, week);
      return date === null ? { ok: false, reason: "emptyBucket" } : datePatch(task, { dueDate: date });
    }
    case "calendarDay":
      return datePatch(task, { dueDate: move.date });
    case "calendarSlot":
      return datePatch(task, { dueDate: move.date, dueTime: move.time });
    case "calendarAllDay":
      return datePatch(task, { dueDate: move.date, dueTime: null, reminderOffsetMin: null });
    case "timelineMove":
      return datePatch(task, {
        ...(task.startDate ? { startDate: addDays(task.startDate, move.days) } : {}),
        ...(task.dueDate ? { dueDate: addDays(task.dueDate, move.days) } : {}),
      });
    case "timelineDates":
      return datePatch(task, { startDate: move.start, dueDate: move.due });
    case "timelineResize":
      if (move.edge === "start") return datePatch(task, { startDate: task.dueDate && move.date > task.dueDate ? task.dueDate : move.date });
      return datePatch(task, { dueDate: task.startDate && move.date < task.startDate ? task.startDate : move.date });
  }
}

export interface ViewMoveInput {
  taskId: Id;
  move: ViewMove;
  week: WeekInfo;
  /** The undo toast the view shows ("Moved “{title}” to {date}"). */
  toast: { key: string; params?: Record<string, unknown> };
  actor?: { id: Id; name: string; gender: null } | null;
}

const levelsOf = (task: Pick<Task, "importance" | "urgency">) => ({ importance: task.importance, urgency: task.urgency });

/** "view.move": the planned change, guarded by the task's updatedAt; a refused move changes nothing. */
export function runViewMove(state: DataState, input: ViewMoveInput, now: Instant, ids: IdGenerator): CommandResult {
  const today = localDateOf(now, state.zone);
  const plan = planViewMove(state, input.taskId, input.move, today, input.week);
  if (!plan.ok) return { writes: [], events: [] };
  const task = new StateIndex(state).liveTask(input.taskId)!;
  if ("status" in plan) {
    const result = setTaskStatus(state, { taskId: task.id, status: plan.status }, now, ids);
    const doneInvolved = plan.status === "done" || task.status === "done";
    if (!result.undo || doneInvolved) return result;
    return { ...result, undo: { ...result.undo, labelKey: input.toast.key, ...(input.toast.params ? { labelParams: input.toast.params } : {}) } };
  }
  const patch = plan.patch as Record<string, unknown>;
  const before = Object.fromEntries(Object.keys(patch).map((field) => [field, (task as unknown as Record<string, unknown>)[field] ?? null]));
  const event = (payload: Record<string, unknown>) =>
    appendEvent(ids, { at: now, entityType: "task", entityId: task.id, taskId: task.id, kind: "edited", payload: { taskTitle: task.title, ...payload } as never, actor: input.actor ?? null });
  const events =
    input.move.kind === "quadrant" || input.move.kind === "boardLevel"
      ? [
          event({
            field: "priority",
            from: levelsOf(task),
            to: levelsOf({ ...task, ...patch }),
            quadrantFrom: quadrantOf(task.importance, task.urgency),
            quadrantTo: quadrantOf((patch.importance ?? task.importance) as Level, (patch.urgency ?? task.urgency) as Level),
          }),
        ]
      : Object.keys(patch).map((field) => event({ field, from: before[field], to: patch[field] }));
  const writes: WriteOp[] = [{ kind: "task.update", id: task.id, patch: patch as never, guard: task.updatedAt }];
  return {
    writes,
    events,
    undo: {
      labelKey: input.toast.key,
      ...(input.toast.params ? { labelParams: input.toast.params } : {}),
      inverse: [{ kind: "task.update", id: task.id, patch: before as never }, { kind: "event.retract", ids: events.map((e) => e.row.id) }],
      fieldExpectations: Object.keys(patch).map((field) => ({ entity: "task" as const, id: task.id, field, written: patch[field] })),
    },
  };
}
