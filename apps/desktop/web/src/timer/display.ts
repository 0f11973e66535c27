// What the timer controls and the timer window show of the device timer: its display state, the clock's
// seconds, the tone against the estimate and the focus session's progress. Pure functions of the row.
import { kNumber } from "../config/k";
import type { TimerState } from "../domain/localRecords";
import type { Instant } from "../domain/model";
import { elapsedSeconds, segmentSeconds } from "./machine";

export type TimerDisplay = "idle" | "focus" | "over" | "running" | "idle-paused" | "ended" | "paused";

/** Seconds the clock shows: the banked time plus the running segment. */
export function clockSeconds(timer: TimerState, now: Instant): number {
  return timer.bankedS + segmentSeconds(timer, now);
}

/**
 * The display state; `spentSeconds` is the task's whole time spent and `estimateSeconds` its estimate.
 *
 * @example timerDisplay(null, now) // "idle"
 */
export function timerDisplay(timer: TimerState | null, now: Instant, task: { spentSeconds?: number; estimateSeconds?: number | null } = {}): TimerDisplay {
  if (!timer) return "idle";
  if (timer.state === "running") {
    if (timer.focusState === "running") return "focus";
    const estimate = task.estimateSeconds ?? 0;
    return estimate > 0 && (task.spentSeconds ?? 0) > estimate ? "over" : "running";
  }
  if (timer.state === "paused_idle") return "idle-paused";
  if (timer.pauseReason === "focus_end" || timer.focusState === "ended") {
    return elapsedSeconds(timer.pausedAt, now) < kNumber("focusEndedBadgeSec") ? "ended" : "paused";
  }
  return "paused";
}

/** The tone of a task's timer control: spent minutes against the estimate's minutes. */
export function timerTone(spentSeconds: number, estimateSeconds: number | null): { tone: "none" | "under" | "near" | "over"; overMinutes: number } {
  const estimate = Math.round((estimateSeconds ?? 0) / 60);
  if (estimate <= 0) return { tone: "none", overMinutes: 0 };
  const spent = Math.floor(spentSeconds / 60);
  if (spent > estimate) return { tone: "over", overMinutes: spent - estimate };
  return { tone: spent >= 0.9 * estimate ? "near" : "under", overMinutes: 0 };
}

/** Seconds left in the focus session; 0 once ended or without one. Paused time does not count. */
export function focusRemainingSeconds(timer: TimerState | null, now: Instant): number {
  if (!timer || timer.focusState !== "running" || timer.focusLengthMin === null) return 0;
  return Math.max(0, timer.focusLengthMin * 60 - Math.floor(clockSeconds(timer, now)));
}

/** How much of the focus session is used, 0 to 1; 0 once ended. */
export function focusProgress(timer: TimerState | null, now: Instant): number {
  if (!timer || timer.focusState !== "running" || !timer.focusLengthMin) return 0;
  return 1 - focusRemainingSeconds(timer, now) / (timer.focusLengthMin * 60);
}
