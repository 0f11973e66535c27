// Which card the timer shows over a window: a running focus session, its end, or an idle pause. Each card has
// a key of its own session or pause, so a card put away stays away until the timer moves on.
import type { TimerState } from "../../domain/localRecords";
import type { Id, Instant } from "../../domain/model";
import { rowOf, type ReadModel } from "../../domain/readModel";
import { focusProgress, focusRemainingSeconds } from "../../timer/display";
import { idlePendingSeconds } from "../../timer/machine";
import { sessionMinutes } from "../../timer/timerStore";

export type TimerCard =
  | { kind: "focus"; key: string; taskId: string; running: boolean; remainingS: number; progress: number }
  | { kind: "ended"; key: string; taskId: string }
  | { kind: "idle"; key: string; taskId: string; awayMin: number };

/**
 * The card for a timer row at `now`, or null when the timer needs none.
 *
 * @example timerCard(row, "2026-03-02T10:00:00.000Z") // { kind: "focus", remainingS: 300, ... }
 */
export function timerCard(row: TimerState | null, now: Instant): TimerCard | null {
  if (!row) return null;
  if (row.state === "paused_idle") return { kind: "idle", key: `idle|${row.taskId}|${row.pausedAt}`, taskId: row.taskId, awayMin: sessionMinutes(idlePendingSeconds(row, now)) };
  const session = `${row.taskId}|${row.focusStartedAt}`;
  if (row.focusState === "ended") return { kind: "ended", key: `ended|${session}`, taskId: row.taskId };
  if (row.focusState === "running") {
    return { kind: "focus", key: `focus|${session}`, taskId: row.taskId, running: row.state === "running", remainingS: focusRemainingSeconds(row, now), progress: focusProgress(row, now) };
  }
  return null;
}

/** A task's title where the lock lets it show, else null. */
export function visibleTitle(model: ReadModel, taskId: Id): string | null {
  const found = rowOf(model, taskId);
  return found.visibility === "visible" && found.row ? found.row.task.title : null;
}
