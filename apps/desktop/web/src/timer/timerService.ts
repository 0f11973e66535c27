// The main window's timer service: it recovers a timer found at start (counting a gap longer than the idle
// limit as pending idle time), keeps a running timer's heartbeat, and pauses it when the computer has seen no
// input for the idle limit. Each check is computed for one running timer and applies only to it.
import { kNumber } from "../config/k";
import { rangeOf } from "../platform/preferences";
import { guardOf, type TimerStore } from "./timerStore";

export interface TimerServiceOptions {
  store: TimerStore;
  /** Seconds since the last user input; absent where the platform cannot tell. */
  idleSeconds?: () => Promise<number>;
  prefs(): { idlePause?: unknown; idleAfter?: unknown };
  now(): number;
  log(line: string): void;
  setInterval?: (run: () => void, ms: number) => unknown;
  clearInterval?: (handle: unknown) => void;
  setTimeout?: (run: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

export interface TimerService {
  /** Resolves once the launch recovery ran. */
  readonly ready: Promise<void>;
  /** One idle check now (the interval runs the same). */
  checkIdle(): Promise<void>;
  stop(): void;
}

/** The idle limit in minutes: rounded into its range, the default when missing. */
export function idleAfterMinutes(value: unknown): number {
  const range = rangeOf("idleDefaultMin");
  if (typeof value !== "number" || !Number.isFinite(value)) return kNumber("idleDefaultMin");
  return Math.min(range.max, Math.max(range.min, Math.round(value)));
}

/**
 * Starts the service in the main window.
 *
 *     const service = startTimerService({ store, idleSeconds: () => platform.idle.idleSeconds(), prefs: () => settings.get(), now, log });
 */
export function startTimerService(options: TimerServiceOptions): TimerService {
  const { store, log } = options;
  const every = options.setInterval ?? ((run, ms) => setInterval(run, ms));
  const cancel = options.clearInterval ?? ((handle) => clearInterval(handle as ReturnType<typeof setInterval>));
  const later = options.setTimeout ?? ((run, ms) => setTimeout(run, ms));
  const cancelLater = options.clearTimeout ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  let generation = 0;
  const mine = generation;
  const live = () => generation === mine;
  let checking = false;

  const ready = (async () => {
    await store.reload();
    if (!live() || store.get().timer === null) return;
    await store.applyEvent({ type: "launched", idleAfterMin: idleAfterMinutes(options.prefs().idleAfter) }).then(
      (ok) => void (ok || log("[timer] timer: launch recovery failed")),
      () => log("[timer] timer: launch recovery failed"),
    );
  })();

  const heartbeat = every(() => {
    const timer = store.get().timer;
    if (!live() || timer?.state !== "running") return;
    store.applyEvent({ type: "heartbeat" }, guardOf(timer)).then(
      (ok) => void (ok || log("[timer] timer: the heartbeat failed")),
      () => log("[timer] timer: the heartbeat failed"),
    );
  }, kNumber("reminderPollSec") * 1000);

  const idleLimitMs = kNumber("idleCheckSec") * 1000;
  const readIdle = (read: () => Promise<number>) =>
    new Promise<number>((resolve, reject) => {
      const handle = later(() => reject(new Error("idle read timed out")), idleLimitMs);
      read().then(
        (seconds) => (cancelLater(handle), resolve(seconds)),
        (error: unknown) => (cancelLater(handle), reject(error)),
      );
    });

  async function checkIdle(): Promise<void> {
    if (checking || !options.idleSeconds) return;
    const pausing = () => options.prefs().idlePause !== false;
    const timer = store.get().timer;
    if (!live() || timer?.state !== "running" || !pausing()) return;
    checking = true;
    try {
      const guard = guardOf(timer);
      const idle = await readIdle(options.idleSeconds);
      const current = store.get().timer;
      if (!live() || !pausing() || current?.state !== "running" || current.segmentStartedAt !== guard.segmentStartedAt || current.taskId !== guard.taskId) return;
      const now = options.now();
      const lastInput = now - Math.max(0, idle) * 1000;
      if (now - lastInput < idleAfterMinutes(options.prefs().idleAfter) * 60_000) return;
      await store.applyEvent({ type: "idleDetected", lastInputAt: new Date(lastInput).toISOString() }, guard);
    } catch {
      log("[timer] timer: the idle check failed");
    } finally {
      checking = false;
    }
  }
  const idleCheck = options.idleSeconds ? every(() => void checkIdle(), idleLimitMs) : null;

  return {
    ready,
    checkIdle,
    stop() {
      generation++;
      cancel(heartbeat);
      if (idleCheck !== null) cancel(idleCheck);
    },
  };
}
