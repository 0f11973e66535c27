// What a window hosting the timer does on its own: it ends a focus session when its time is used (once per
// session, in whichever window gets there first; the state machine ignores the others) and tells once per
// idle pause that the timer was paused, offering to keep the time.
import type { Instant } from "../domain/model";
import { focusRemainingSeconds } from "./display";
import { sessionMinutes, type TimerStore } from "./timerStore";
import { idlePendingSeconds } from "./machine";

export interface TimerWatchOptions {
  store: TimerStore;
  now(): number;
  /** The window draws the timer's card (focus end, idle pause) itself: no notice for those. */
  cards?: boolean;
  /** Shows an in-app notice with one action. */
  notice(key: string, params: Record<string, unknown>, action: { key: string; run: () => void }): void;
  setTimeout?: (run: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

/**
 * Watches the window's timer store; returns the stop.
 *
 *     const stop = watchTimer({ store: timer, now: () => Date.now(), notice: (key, params, action) => feedback.show({ kind: "info", key, params, action }) });
 */
export function watchTimer(options: TimerWatchOptions): () => void {
  const { store } = options;
  const later = options.setTimeout ?? ((run, ms) => setTimeout(run, ms));
  const cancel = options.clearTimeout ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  const at = (): Instant => new Date(options.now()).toISOString();
  const endedSessions = new Set<string>();
  const toldPauses = new Set<string>();
  let focusHandle: unknown = null;

  const update = () => {
    const timer = store.get().timer;
    if (focusHandle !== null) cancel(focusHandle);
    focusHandle = null;
    if (timer?.state === "running" && timer.focusState === "running") {
      const key = `${timer.taskId}|${timer.focusStartedAt}`;
      if (!endedSessions.has(key)) {
        focusHandle = later(() => {
          focusHandle = null;
          const current = store.get().timer;
          if (!current || `${current.taskId}|${current.focusStartedAt}` !== key || endedSessions.has(key)) return;
          if (focusRemainingSeconds(current, at()) > 0) return update();
          endedSessions.add(key);
          const ending = store.run("timer.focusEnd", { taskId: current.taskId });
          if (!options.cards) {
            void ending.finally(() =>
              options.notice("focus.ended", {}, { key: "focus.keepGoing", run: () => void store.run("timer.resume", { taskId: current.taskId }) }),
            );
          }
        }, focusRemainingSeconds(timer, at()) * 1000);
      }
    }
    if (timer?.state === "paused_idle" && timer.pausedAt) {
      const key = `${timer.taskId}|${timer.pausedAt}`;
      if (!toldPauses.has(key) && !options.cards) {
        toldPauses.add(key);
        const n = sessionMinutes(idlePendingSeconds(timer, at()));
        options.notice("timer.idleStopped", { n }, { key: "timer.keepTime", run: () => void store.run("timer.keepIdle", { taskId: timer.taskId }) });
      }
    }
  };
  const stop = store.subscribe(update);
  update();
  return () => {
    stop();
    if (focusHandle !== null) cancel(focusHandle);
  };
}
