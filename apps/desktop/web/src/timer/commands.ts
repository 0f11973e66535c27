// The timer commands: each runs one timer event on the row its input carries (the caller reads the row, this
// device's id and the per-task totals from the store) and commits the effects as time entries, activity and
// the row write, so that a timer change is one atomic command. "time.editSpent" corrects the time spent with
// an adjustment entry that can be undone.
import { appendEvent } from "../domain/activity";
import type { CommandResult } from "../domain/commandResult";
import { StateIndex, type DataState } from "../domain/commandState";
import type { DomainCommandDef } from "../domain/commandDefs";
import { TaskCommandError } from "../domain/errors";
import type { IdGenerator } from "../domain/ids";
import type { TimerState } from "../domain/localRecords";
import type { Id, Instant, Json } from "../domain/model";
import { childrenOf } from "../domain/tree";
import { setStatusCore } from "../domain/statusCommands";
import type { WriteOp, WriteOpOf } from "../domain/writeOps";
import { kNumber } from "../config/k";
import { rangeOf } from "../platform/preferences";
import { segmentSeconds, timerTransition, type TimerEffect, type TimerEvent } from "./machine";

/** What every timer command reads besides the snapshot. */
export interface TimerInput {
  taskId: Id;
  timer: TimerState | null;
  deviceId: string;
  /** Seconds of live entries per task, as the store sums them; absent when unknown. */
  totals?: Readonly<Record<Id, number>>;
}

export interface TimerStopped {
  taskId: Id;
  sessionSeconds: number;
  totalSeconds: number | null;
}

/** The facts a timer command reports to its caller. */
export interface TimerConsequences {
  timer: TimerState | null;
  ignored: boolean;
  stopped: TimerStopped | null;
  startedTaskId: Id | null;
  autoWip: Id | null;
  idleDiscardedSeconds: number;
  idleKeptSeconds: number;
}

export const TIMER_COMMAND_IDS = [
  "timer.start",
  "timer.startFocus",
  "timer.stop",
  "timer.pause",
  "timer.resume",
  "timer.focusEnd",
  "timer.keepIdle",
  "timer.discardIdle",
  "time.editSpent",
  "timer.machineEvent",
] as const;

function assertNow(now: Instant): void {
  if (!Number.isFinite(Date.parse(now))) throw new TaskCommandError("invalidNow", now);
}

/** A focus length in minutes: the default when missing or not a number, else rounded into the allowed range. */
export function clampFocusLength(minutes: unknown): number {
  const range = rangeOf("focusDefaultMin");
  if (typeof minutes !== "number" || !Number.isFinite(minutes)) return kNumber("focusDefaultMin");
  return Math.min(range.max, Math.max(range.min, Math.round(minutes)));
}

/** The entries, activity and row write of a transition. */
export function effectsToWrites(
  before: TimerState | null,
  after: TimerState | null,
  effects: readonly TimerEffect[],
  context: { now: Instant; deviceId: string; ids: IdGenerator; titleOf: (taskId: Id) => string },
): { writes: WriteOp[]; events: WriteOpOf<"event.append">[] } {
  const writes: WriteOp[] = [];
  const events: WriteOpOf<"event.append">[] = [];
  const event = (taskId: Id, kind: string, payload: { [key: string]: Json }) =>
    events.push(appendEvent(context.ids, { at: context.now, entityType: "task", entityId: taskId, taskId, kind, payload: { taskTitle: context.titleOf(taskId), ...payload } }));
  let heartbeat: Instant | null = null;
  for (const effect of effects) {
    switch (effect.type) {
      case "bank":
        writes.push({
          kind: "timeEntry.insert",
          row: {
            id: context.ids.next("te"),
            taskId: effect.taskId,
            kind: "session",
            seconds: effect.seconds,
            startedAt: effect.startedAt,
            endedAt: effect.endedAt,
            deviceId: context.deviceId,
            authorId: null,
          },
        });
        break;
      case "timerStarted":
      case "timerResumed":
        event(effect.taskId, effect.type, {});
        break;
      case "timerPaused":
        event(effect.taskId, effect.type, { reason: effect.reason });
        break;
      case "timerStopped":
        event(effect.taskId, effect.type, { durationSeconds: effect.durationSeconds });
        break;
      case "idleTimeKept":
      case "idleTimeDiscarded":
        event(effect.taskId, effect.type, { seconds: effect.seconds });
        break;
      case "heartbeat":
        heartbeat = effect.at;
        break;
      default:
        throw new TypeError(`unknown timer effect ${JSON.stringify(effect)}`);
    }
  }
  if (heartbeat !== null && before && after && before.taskId === after.taskId) writes.push({ kind: "timer.heartbeat", at: heartbeat });
  else if (after === null && before !== null) writes.push({ kind: "timer.clear" });
  else if (after !== null && JSON.stringify(after) !== JSON.stringify(before)) writes.push({ kind: "timer.set", state: after });
  return { writes, events };
}

function consequencesOf(input: TimerInput, row: TimerState | null, effects: readonly TimerEffect[], ignored: boolean): TimerConsequences {
  const banked = new Map<Id, number>();
  for (const e of effects) if (e.type === "bank") banked.set(e.taskId, (banked.get(e.taskId) ?? 0) + e.seconds);
  const stop = effects.find((e): e is Extract<TimerEffect, { type: "timerStopped" }> => e.type === "timerStopped");
  const started = effects.find((e) => e.type === "timerStarted");
  const discarded = effects.filter((e) => e.type === "idleTimeDiscarded").reduce((sum, e) => sum + (e as { seconds: number }).seconds, 0);
  const kept = effects.filter((e) => e.type === "idleTimeKept").reduce((sum, e) => sum + (e as { seconds: number }).seconds, 0);
  return {
    timer: row,
    ignored,
    stopped: stop
      ? {
          taskId: stop.taskId,
          sessionSeconds: stop.durationSeconds,
          totalSeconds: input.totals ? Math.max(0, (input.totals[stop.taskId] ?? 0) + (banked.get(stop.taskId) ?? 0)) : null,
        }
      : null,
    startedTaskId: started ? (started as { taskId: Id }).taskId : null,
    autoWip: null,
    idleDiscardedSeconds: discarded,
    idleKeptSeconds: kept,
  };
}

/** One timer event as a command result. */
export function runTimerEvent(state: DataState, input: TimerInput, event: TimerEvent, now: Instant, ids: IdGenerator): CommandResult {
  assertNow(now);
  const index = new StateIndex(state);
  const titleOf = (taskId: Id) => index.tasks.get(taskId)?.title ?? "";
  const before = input.timer;
  const { row, effects } = timerTransition(before, event, now);
  const ignored = effects.length === 0;
  const { writes, events } = effectsToWrites(before, row, effects, { now, deviceId: input.deviceId, ids, titleOf });
  const consequences = consequencesOf(input, row, effects, ignored);
  if (!ignored && (event.type === "start" || event.type === "startOther" || event.type === "startFocus")) {
    const task = index.liveTask(event.taskId);
    if (task && task.status === "todo" && !(task.autoComplete && childrenOf(index.tree, task.id).length > 0)) {
      const outcome = setStatusCore(state, [{ id: task.id, status: "in_progress" }], now, ids);
      writes.push(...outcome.result.writes);
      for (const e of outcome.result.events) {
        events.push(e.row.taskId === task.id && e.row.kind === "statusChanged" ? { ...e, row: { ...e.row, payload: { ...(e.row.payload ?? {}), auto: true } } } : e);
      }
      consequences.autoWip = task.id;
    }
  }
  return { writes, events, consequences: consequences as unknown as Record<string, unknown> };
}

/** The time spent on a task: its entries plus the running segment when the timer is on it. */
export function spentSeconds(input: TimerInput, taskId: Id, now: Instant): number {
  const entries = Math.max(0, input.totals?.[taskId] ?? 0);
  return entries + (input.timer && input.timer.taskId === taskId ? segmentSeconds(input.timer, now) : 0);
}

/** Sets the time spent to a new total with one adjustment entry; undone by the opposite adjustment. */
export function editSpent(state: DataState, input: TimerInput & { totalSeconds: number }, now: Instant, ids: IdGenerator): CommandResult {
  assertNow(now);
  const total = input.totalSeconds;
  if (typeof total !== "number" || !Number.isInteger(total) || total < 0) throw new RangeError(`time spent must be whole seconds ≥ 0, got ${String(total)}`);
  const task = new StateIndex(state).liveTask(input.taskId);
  if (!task) throw new TaskCommandError("notFound", input.taskId);
  const delta = total - spentSeconds(input, input.taskId, now);
  if (delta === 0) return { writes: [], events: [] };
  const entry = (seconds: number): WriteOp => ({
    kind: "timeEntry.insert",
    row: { id: ids.next("te"), taskId: task.id, kind: "adjustment", seconds, startedAt: now, endedAt: null, deviceId: input.deviceId, authorId: null },
  });
  const event = appendEvent(ids, { at: now, entityType: "task", entityId: task.id, taskId: task.id, kind: "timeAdjusted", payload: { taskTitle: task.title, seconds: delta } });
  return {
    writes: [entry(delta)],
    events: [event],
    undo: { labelKey: null, inverse: [entry(-delta), { kind: "event.retract", ids: [event.row.id] }], fieldExpectations: [] },
    consequences: { delta },
  };
}

type Def<I> = DomainCommandDef<I>;

/**
 * The timer commands for the command runner.
 *
 * @example
 *   runner.register(timerCommandDefs());
 *   await runner.run("timer.start", { taskId, surface: "row", timer, deviceId, totals });
 */
export function timerCommandDefs(): Record<(typeof TIMER_COMMAND_IDS)[number], Def<any>> {
  const state = (snapshot: Omit<DataState, "zone">): DataState => snapshot;
  const titleOf = (snapshot: Omit<DataState, "zone">, taskId: Id) => snapshot.tasks.find((t) => t.id === taskId)?.title ?? "";
  const saveFailed = (input: { taskId: Id }, snapshot: Omit<DataState, "zone">) => ({ key: "toast.saveFailed", params: { title: titleOf(snapshot, input.taskId) } });
  const simple = (event: TimerEvent): Def<TimerInput> => ({ state, run: (s, i, now, ids) => runTimerEvent(s, i, event, now, ids), error: saveFailed });
  return {
    "timer.start": {
      state,
      run: (s, i: TimerInput, now, ids) => runTimerEvent(s, i, i.timer ? { type: "startOther", taskId: i.taskId } : { type: "start", taskId: i.taskId }, now, ids),
      error: saveFailed,
    },
    "timer.startFocus": {
      state,
      run: (s, i: TimerInput & { focusLengthMin?: unknown }, now, ids) =>
        runTimerEvent(s, i, { type: "startFocus", taskId: i.taskId, focusLengthMin: clampFocusLength(i.focusLengthMin) }, now, ids),
      error: saveFailed,
    },
    "timer.stop": {
      state,
      run: (s, i: TimerInput & { cause?: "stop" | "quitConfirmed" | "taskDeleted" }, now, ids) =>
        runTimerEvent(s, i, i.cause === "taskDeleted" ? { type: "taskDeleted", taskId: i.taskId } : { type: "stop" }, now, ids),
      error: () => ({ key: "timer.stopFailed" }),
    },
    "timer.pause": simple({ type: "pause" }),
    "timer.resume": simple({ type: "resume" }),
    "timer.focusEnd": simple({ type: "focusEnd" }),
    "timer.keepIdle": simple({ type: "keepIdle" }),
    "timer.discardIdle": simple({ type: "discardIdle" }),
    "time.editSpent": { state, run: editSpent, error: saveFailed },
    "timer.machineEvent": {
      state,
      run: (s, i: TimerInput & { event: TimerEvent }, now, ids) => {
        const type = i.event?.type;
        if (type !== "launched" && type !== "heartbeat" && type !== "idleDetected") throw new TypeError(`unknown timer event ${JSON.stringify(i.event)}`);
        return runTimerEvent(s, i, i.event, now, ids);
      },
      error: saveFailed,
    },
  };
}
