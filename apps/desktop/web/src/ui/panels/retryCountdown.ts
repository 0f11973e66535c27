// The retry countdown of the "offline" first-sync panel: 8 s after the first failure, doubling with each
// further failure, at most 60 s; a try at the end of each wait, "Try now" at any time.
import { createSignal, onCleanup, type Accessor } from "solid-js";
import { kNumber } from "../../config/k";

export interface CountdownState {
  readonly secondsLeft: number;
  readonly attempt: number;
  readonly phase: "waiting" | "trying";
  readonly announcement: string | null;
}

export interface CountdownTimers {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: never): void;
}

/** min(retryMaxSec, retryFirstSec x 2^attempt). */
export function waitSeconds(attempt: number): number {
  return Math.min(kNumber("retryMaxSec"), kNumber("retryFirstSec") * 2 ** attempt);
}

export interface RetryCountdown {
  readonly state: Accessor<CountdownState>;
  /** Starts a try at once unless one is running. */
  tryNow(): void;
  stop(): void;
}

/**
 * Counts down from the failures so far and runs `trySync` at zero. A successful try ends the countdown for good.
 *
 *     const countdown = createRetryCountdown(3, () => sync.now(), platform.clock);   // starts at 32 s
 */
export function createRetryCountdown(failures: number, trySync: () => Promise<boolean>, timers: CountdownTimers): RetryCountdown {
  const firstAttempt = Math.max(0, failures - 1);
  const [state, setState] = createSignal<CountdownState>({ secondsLeft: waitSeconds(firstAttempt), attempt: firstAttempt, phase: "waiting", announcement: null });
  let done = false;
  const attemptTry = async () => {
    if (done || state().phase === "trying") return;
    setState({ ...state(), phase: "trying", announcement: "unreachable.retrying" });
    let ok = false;
    try {
      ok = await trySync();
    } catch {
      ok = false;
    }
    if (done) return;
    if (ok) {
      stop();
      return;
    }
    const attempt = state().attempt + 1;
    setState({ secondsLeft: waitSeconds(attempt), attempt, phase: "waiting", announcement: "unreachable.stillFailing" });
  };
  const interval = timers.setInterval(() => {
    const current = state();
    if (done || current.phase === "trying") return;
    if (current.secondsLeft <= 1) void attemptTry();
    else setState({ ...current, secondsLeft: current.secondsLeft - 1 });
  }, 1000);
  function stop() {
    done = true;
    timers.clearInterval(interval as never);
  }
  onCleanup(stop);
  return { state, tryNow: () => void attemptTry(), stop };
}
