// Waiting before trying again: one scheduler that tests can drive, and the back-off of saves that failed.
import { kNumber } from "../../config/k";

/** Timers as the page has them; tests pass a clock they move by hand. */
export interface Scheduler {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemScheduler: Scheduler = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
};


/**
 * The wait before attempt n (from 0) of a save that keeps failing: min(2^n, 30) seconds, so 1, 2, 4, 8, 16,
 * 30, 30, ... seconds.
 */
export function retryDelayMs(attempt: number): number {
  return Math.min(2 ** Math.max(0, attempt), kNumber("saveRetryMaxSec")) * 1000;
}
