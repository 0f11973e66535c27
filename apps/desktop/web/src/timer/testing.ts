// Timer rows for tests.
import type { TimerState } from "../domain/localRecords";

/** A plain timer running on `taskId` since `since`, with `bankedS` already written. */
export const runningTimer = (taskId: string, since: string, bankedS = 0): TimerState => ({
  taskId,
  state: "running",
  sessionStartedAt: since,
  segmentStartedAt: since,
  bankedS,
  pausedAt: null,
  pauseReason: null,
  idlePendingS: 0,
  focusStartedAt: null,
  focusLengthMin: null,
  focusState: null,
  lastAliveAt: since,
});
