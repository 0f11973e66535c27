// The device timer as a pure state machine: the current row, an event and the time give the next row and the
// effects of the change (entries to bank, activity to record, a heartbeat). Nothing here reads a clock or a
// store; the timer commands turn the effects into writes.
import type { TimerState } from "../domain/localRecords";
import type { Id, Instant } from "../domain/model";

export type TimerEvent =
  | { type: "start"; taskId: Id }
  | { type: "startOther"; taskId: Id }
  | { type: "startFocus"; taskId: Id; focusLengthMin: number }
  | { type: "pause" }
  | { type: "resume" }
  | { type: "idleDetected"; lastInputAt: Instant }
  | { type: "keepIdle" }
  | { type: "discardIdle" }
  | { type: "focusEnd" }
  | { type: "stop" }
  | { type: "taskDeleted"; taskId: Id }
  | { type: "launched"; idleAfterMin: number }
  | { type: "heartbeat" };

export type TimerEffect =
  | { type: "bank"; taskId: Id; seconds: number; startedAt: Instant; endedAt: Instant }
  | { type: "timerStarted"; taskId: Id }
  | { type: "timerResumed"; taskId: Id }
  | { type: "timerPaused"; taskId: Id; reason: "user" | "idle" | "focus_end" }
  | { type: "timerStopped"; taskId: Id; durationSeconds: number }
  | { type: "idleTimeKept"; taskId: Id; seconds: number }
  | { type: "idleTimeDiscarded"; taskId: Id; seconds: number }
  | { type: "heartbeat"; at: Instant };

export interface Transition {
  row: TimerState | null;
  effects: TimerEffect[];
}

const EVENT_TYPES = new Set<string>([
  "start", "startOther", "startFocus", "pause", "resume", "idleDetected", "keepIdle", "discardIdle", "focusEnd", "stop", "taskDeleted", "launched", "heartbeat",
]);

/** Whole seconds from `from` to `to`: never negative, 0 when either time is missing or unreadable. */
export function elapsedSeconds(from: Instant | null | undefined, to: Instant | null | undefined): number {
  if (!from || !to) return 0;
  const ms = Date.parse(to) - Date.parse(from);
  return Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0;
}

/** The running segment's seconds at `t`; 0 unless running. */
export function segmentSeconds(row: TimerState, t: Instant): number {
  return row.state === "running" ? elapsedSeconds(row.segmentStartedAt, t) : 0;
}

/** The idle time awaiting a decision at `t`: it keeps growing while the timer stays idle-paused. */
export function idlePendingSeconds(row: TimerState, t: Instant): number {
  return row.state === "paused_idle" ? Math.max(row.idlePendingS, elapsedSeconds(row.pausedAt, t)) : 0;
}

function fresh(taskId: Id, now: Instant, focusLengthMin: number | null): TimerState {
  return {
    taskId,
    state: "running",
    sessionStartedAt: now,
    segmentStartedAt: now,
    bankedS: 0,
    pausedAt: null,
    pauseReason: null,
    idlePendingS: 0,
    focusStartedAt: focusLengthMin === null ? null : now,
    focusLengthMin,
    focusState: focusLengthMin === null ? null : "running",
    lastAliveAt: now,
  };
}

function stopEffects(row: TimerState, t: Instant): TimerEffect[] {
  const effects: TimerEffect[] = [];
  const segment = segmentSeconds(row, t);
  if (segment > 0) effects.push({ type: "bank", taskId: row.taskId, seconds: segment, startedAt: row.segmentStartedAt!, endedAt: t });
  const idle = idlePendingSeconds(row, t);
  if (idle > 0) effects.push({ type: "idleTimeDiscarded", taskId: row.taskId, seconds: idle });
  effects.push({ type: "timerStopped", taskId: row.taskId, durationSeconds: row.bankedS + segment });
  return effects;
}

function pauseAt(row: TimerState, p: Instant, reason: "user" | "idle" | "focus_end"): Transition {
  const segment = elapsedSeconds(row.segmentStartedAt, p);
  const effects: TimerEffect[] = [];
  if (segment > 0) effects.push({ type: "bank", taskId: row.taskId, seconds: segment, startedAt: row.segmentStartedAt!, endedAt: p });
  effects.push({ type: "timerPaused", taskId: row.taskId, reason });
  return {
    row: {
      ...row,
      state: reason === "idle" ? "paused_idle" : "paused",
      segmentStartedAt: null,
      bankedS: row.bankedS + segment,
      pausedAt: p,
      pauseReason: reason,
    },
    effects,
  };
}

function idleDetected(row: TimerState, lastInputAt: Instant, now: Instant): Transition {
  const nowMs = Date.parse(now);
  const lastMs = Date.parse(lastInputAt);
  const floorMs = row.segmentStartedAt ? Date.parse(row.segmentStartedAt) : nowMs;
  // An unreadable last input counts as input now: nothing is set aside on a guess.
  const pMs = Math.min(Math.max(Number.isFinite(lastMs) ? lastMs : nowMs, Number.isFinite(floorMs) ? floorMs : nowMs), nowMs);
  const p = pMs === nowMs ? now : pMs === lastMs ? lastInputAt : pMs === floorMs && row.segmentStartedAt ? row.segmentStartedAt : new Date(pMs).toISOString();
  const paused = pauseAt(row, p, "idle");
  return { row: { ...paused.row!, idlePendingS: elapsedSeconds(p, now) }, effects: paused.effects };
}

const IGNORED = (row: TimerState | null): Transition => ({ row, effects: [] });

/**
 * The next row and the effects of one event at `now`; an event that does not apply to the current state
 * changes nothing.
 *
 * @example
 *   const { row, effects } = timerTransition(current, { type: "startOther", taskId: "task_b" }, now);
 */
export function timerTransition(row: TimerState | null, event: TimerEvent, now: Instant): Transition {
  if (!event || typeof event !== "object" || !EVENT_TYPES.has((event as { type?: unknown }).type as string)) {
    throw new TypeError(`unknown timer event ${JSON.stringify(event)}`);
  }
  switch (event.type) {
    case "start":
      return row ? IGNORED(row) : { row: fresh(event.taskId, now, null), effects: [{ type: "timerStarted", taskId: event.taskId }] };
    case "startOther":
      if (!row || row.taskId === event.taskId) return IGNORED(row);
      return { row: fresh(event.taskId, now, null), effects: [...stopEffects(row, now), { type: "timerStarted", taskId: event.taskId }] };
    case "startFocus":
      return {
        row: fresh(event.taskId, now, event.focusLengthMin),
        effects: [...(row ? stopEffects(row, now) : []), { type: "timerStarted", taskId: event.taskId }],
      };
    case "pause":
      return row?.state === "running" ? pauseAt(row, now, "user") : IGNORED(row);
    case "resume":
      if (row?.state !== "paused") return IGNORED(row);
      return {
        row: {
          ...row,
          state: "running",
          segmentStartedAt: now,
          lastAliveAt: now,
          pausedAt: null,
          pauseReason: null,
          idlePendingS: 0,
          ...(row.focusState === "ended" ? { focusStartedAt: null, focusLengthMin: null, focusState: null } : {}),
        },
        effects: [{ type: "timerResumed", taskId: row.taskId }],
      };
    case "idleDetected":
      return row?.state === "running" ? idleDetected(row, event.lastInputAt, now) : IGNORED(row);
    case "keepIdle": {
      if (row?.state !== "paused_idle") return IGNORED(row);
      const kept = idlePendingSeconds(row, now);
      const effects: TimerEffect[] = [];
      if (kept > 0 && row.pausedAt) {
        const endedAt = new Date(Date.parse(row.pausedAt) + kept * 1000).toISOString();
        effects.push({ type: "bank", taskId: row.taskId, seconds: kept, startedAt: row.pausedAt, endedAt });
      }
      effects.push({ type: "idleTimeKept", taskId: row.taskId, seconds: kept });
      return { row: { ...row, state: "paused", bankedS: row.bankedS + kept, idlePendingS: 0 }, effects };
    }
    case "discardIdle":
      if (row?.state !== "paused_idle") return IGNORED(row);
      return {
        row: { ...row, state: "paused", idlePendingS: 0 },
        effects: [{ type: "idleTimeDiscarded", taskId: row.taskId, seconds: idlePendingSeconds(row, now) }],
      };
    case "focusEnd": {
      if (row?.state !== "running" || row.focusState !== "running") return IGNORED(row);
      const paused = pauseAt(row, now, "focus_end");
      return { row: { ...paused.row!, focusState: "ended" }, effects: paused.effects };
    }
    case "stop":
      return row ? { row: null, effects: stopEffects(row, now) } : IGNORED(row);
    case "taskDeleted":
      return row && row.taskId === event.taskId ? { row: null, effects: stopEffects(row, now) } : IGNORED(row);
    case "launched": {
      if (row?.state !== "running") return IGNORED(row);
      const lastSeen = row.lastAliveAt ?? row.segmentStartedAt ?? row.sessionStartedAt;
      const limitS = Math.max(1, event.idleAfterMin) * 60;
      if (elapsedSeconds(lastSeen, now) >= limitS) return idleDetected(row, lastSeen, now);
      return { row: { ...row, lastAliveAt: now }, effects: [{ type: "heartbeat", at: now }] };
    }
    case "heartbeat":
      return row?.state === "running" ? { row: { ...row, lastAliveAt: now }, effects: [{ type: "heartbeat", at: now }] } : IGNORED(row);
  }
}
