// Rows that stay on this device and never travel with sync: the running timer, the reminder ledger and
// deferred server-side commits. Their tables belong to the features that own them; the write operations
// carry them as they are.
import type { Id, Instant } from "./model";

/** The single timer row. */
export interface TimerState {
  taskId: Id;
  state: "running" | "paused" | "paused_idle";
  sessionStartedAt: Instant;
  segmentStartedAt: Instant | null;
  bankedS: number;
  pausedAt: Instant | null;
  pauseReason: "user" | "idle" | "focus_end" | null;
  idlePendingS: number;
  focusStartedAt: Instant | null;
  focusLengthMin: number | null;
  focusState: "running" | "ended" | null;
  lastAliveAt: Instant | null;
}

/** What this device has already fired for one task. */
export interface ReminderEntry {
  taskId: Id;
  fireSignature: string;
  firedAt: Instant | null;
  snoozedUntil: Instant | null;
}

/** A server-side commit waiting for its time. */
export interface PendingCommit {
  id: Id;
  kind: string;
  payload: { [key: string]: unknown };
  commitAt: Instant;
  createdAt: Instant;
  attempts: number;
}
