// The timer as the timer window sees it: the state of the timer service and its controls. Until the timer
// service is mounted in the container, a window-local timer stands in for it behind the same interface.
import { createSignal, type Accessor } from "solid-js";

export type TimerPhase = "idle" | "running" | "focus" | "over" | "paused" | "idlePaused" | "ended" | "stopFailed";

export interface TimerView {
  readonly phase: TimerPhase;
  readonly taskId: string | null;
  /** Seconds counted on the task so far. */
  readonly elapsedS: number;
  /** Focus sessions: the session's length in seconds. */
  readonly focusS?: number;
  /** Idle pauses: the minutes away. */
  readonly awayMin?: number;
}

export interface TimerSource {
  readonly view: Accessor<TimerView>;
  start(taskId: string): Promise<boolean>;
  pause(): Promise<boolean>;
  resume(): Promise<boolean>;
  stop(): Promise<boolean>;
  keepIdleTime(): Promise<boolean>;
  startBreak(): Promise<boolean>;
  keepGoing(): Promise<boolean>;
}

/** A timer kept in this window only: it counts while the window lives. */
export function createLocalTimer(now: () => number, every: (fn: () => void, ms: number) => () => void): TimerSource & { dispose(): void } {
  const [view, setView] = createSignal<TimerView>({ phase: "idle", taskId: null, elapsedS: 0 });
  let startedAt: number | null = null;
  let banked = 0;
  const stopTick = every(() => {
    if (startedAt !== null) setView((v) => ({ ...v, elapsedS: banked + Math.floor((now() - startedAt!) / 1000) }));
  }, 1000);
  const done = async () => true;
  return {
    view,
    async start(taskId) {
      banked = 0;
      startedAt = now();
      setView({ phase: "running", taskId, elapsedS: 0 });
      return true;
    },
    async pause() {
      if (startedAt !== null) banked += Math.floor((now() - startedAt) / 1000);
      startedAt = null;
      setView((v) => ({ ...v, phase: "paused", elapsedS: banked }));
      return true;
    },
    async resume() {
      startedAt = now();
      setView((v) => ({ ...v, phase: "running" }));
      return true;
    },
    async stop() {
      startedAt = null;
      banked = 0;
      setView({ phase: "idle", taskId: null, elapsedS: 0 });
      return true;
    },
    keepIdleTime: done,
    startBreak: done,
    keepGoing: done,
    dispose: stopTick,
  };
}
