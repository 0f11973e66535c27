// The timer as the timer window sees it: the device timer of the window's timer store, shown as its display
// state, and its controls. A window-local timer stands in for it where no store exists (the page fixtures).
import { createSignal, type Accessor } from "solid-js";
import type { Id } from "../../domain/model";
import { clockSeconds, timerDisplay, type TimerDisplay } from "../../timer/display";
import { idlePendingSeconds } from "../../timer/machine";
import { sessionMinutes, type TimerStore, type TimerStoreState } from "../../timer/timerStore";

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

const PHASES: Record<TimerDisplay, TimerPhase> = {
  idle: "idle",
  focus: "focus",
  over: "over",
  running: "running",
  "idle-paused": "idlePaused",
  ended: "ended",
  paused: "paused",
};

/** The view of a timer row at `now`; `task` gives the task's spent seconds before this session and its estimate. */
export function timerViewOf(store: TimerStoreState, now: number, estimateOf: (taskId: Id) => number | null): TimerView {
  const timer = store.timer;
  if (!timer) return { phase: "idle", taskId: null, elapsedS: 0 };
  const at = new Date(now).toISOString();
  const elapsedS = clockSeconds(timer, at);
  // The entries already hold the banked part of this session; the running segment comes on top.
  const spentSeconds = Math.max(0, store.entries[timer.taskId] ?? 0) + (elapsedS - timer.bankedS);
  const phase = PHASES[timerDisplay(timer, at, { spentSeconds, estimateSeconds: estimateOf(timer.taskId) })];
  return {
    phase,
    taskId: timer.taskId,
    elapsedS,
    ...(timer.focusLengthMin !== null && timer.focusState === "running" ? { focusS: timer.focusLengthMin * 60 } : {}),
    ...(timer.state === "paused_idle" ? { awayMin: sessionMinutes(idlePendingSeconds(timer, at)) } : {}),
  };
}

/**
 * The window's timer store as the timer window's source; the view follows the store and a one-second tick.
 *
 *     const timer = timerStoreSource(built.timer, { now: clock.now, every, estimateOf });
 */
export function timerStoreSource(
  store: TimerStore,
  options: { now(): number; every(fn: () => void, ms: number): () => void; estimateOf(taskId: Id): number | null },
): TimerSource & { dispose(): void } {
  // "Start break" only puts the ended notice away: the session stays paused, shown as paused.
  let breakTaken: string | null = null;
  const endedKey = () => {
    const timer = store.get().timer;
    return timer ? `${timer.taskId}|${timer.pausedAt}` : null;
  };
  const read = () => {
    const next = timerViewOf(store.get(), options.now(), options.estimateOf);
    return next.phase === "ended" && breakTaken === endedKey() ? { ...next, phase: "paused" as const } : next;
  };
  const [view, setView] = createSignal<TimerView>(read(), { equals: (a, b) => JSON.stringify(a) === JSON.stringify(b) });
  const refresh = () => setView(read());
  const stopStore = store.subscribe(refresh);
  const stopTick = options.every(refresh, 1000);
  const current = () => store.get().timer?.taskId ?? null;
  const run = async (name: string, taskId: Id | null = current()) => (taskId === null ? false : (await store.run(name, { taskId })).ok);
  return {
    view,
    start: (taskId) => run("timer.start", taskId),
    pause: () => run("timer.pause"),
    resume: () => run("timer.resume"),
    stop: () => run("timer.stop"),
    keepIdleTime: () => run("timer.keepIdle"),
    async startBreak() {
      breakTaken = endedKey();
      refresh();
      return true;
    },
    keepGoing: () => run("timer.resume"),
    dispose() {
      stopStore();
      stopTick();
    },
  };
}
