// The flush exchange run before quitting: every window saves its pending edits and says whether that worked.
//
// Asking (`all`):
//   1. the request id is the origin + ":" + a counter; the waiting set is this window's label and its peers (every
//      open window but the menu surface);
//   2. this window runs its own flushers and counts its answer like a peer's;
//   3. "app:flush-request" goes out at once and again every 500 ms until every peer has answered;
//   4. each answer removes its label once and ANDs its `ok`; an empty set ends the exchange with that result.
// An exchange that does not finish within the time-out ends with a report. It answers true when the window list
// was had, this window's own flush answered and every answer so far was ok: a window that never answers (hung,
// or closing) must not keep the program from quitting. Otherwise false; a peer list that cannot be had ends it
// with a report and false too.
// Answering: a request id not seen before runs every flusher to completion and answers once.
import { kNumber } from "../config/k";
import type { WindowBus } from "./bus";

export type Flusher = () => unknown;

export interface FlushTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface FlushOptions {
  bus: WindowBus;
  label: string;
  /** Labels of the open windows other than the menu surface. */
  peers: () => Promise<readonly string[]>;
  /** The generic error report of a group ("quit:flush"). */
  report: (group: string, error: unknown) => void;
  timers?: FlushTimers;
  timeoutMs?: number;
}

export interface FlushCoordinator {
  /** Adds a function that saves pending edits; answers the function that removes it. */
  addFlusher(flusher: Flusher): () => void;
  /**
   * Asks every window to flush; true when every window answered ok (or, at the time-out, every answer so far).
   *
   *     if (!(await flush.all())) showQuitWarning();
   */
  all(): Promise<boolean>;
  /** Ends every open exchange with false and stops answering. */
  dispose(): void;
}

const RESEND_MS = 500;
const MENU_SURFACE = "popup-surface";

const realTimers: FlushTimers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (h) => globalThis.clearInterval(h as ReturnType<typeof setInterval>),
};

export function createFlushCoordinator(options: FlushOptions): FlushCoordinator {
  const { bus, label, report } = options;
  const timers = options.timers ?? realTimers;
  const timeoutMs = options.timeoutMs ?? kNumber("syncRequestTimeoutSec") * 1000;
  const flushers = new Set<Flusher>();
  const answered = new Set<string>();
  const open = new Set<(ok: boolean) => void>();
  let counter = 0;
  let disposed = false;

  const runFlushers = async (): Promise<boolean> => {
    const outcomes = await Promise.allSettled([...flushers].map((f) => Promise.resolve().then(f)));
    return outcomes.every((o) => o.status === "fulfilled");
  };

  const stopAnswering = bus.on("app:flush-request", ({ request }) => {
    if (disposed || answered.has(request)) return;
    answered.add(request);
    void runFlushers().then((ok) => {
      if (!disposed) bus.emit("app:flush-ack", { request, label, ok });
    });
  });

  return {
    addFlusher(flusher) {
      flushers.add(flusher);
      return () => flushers.delete(flusher);
    },

    all() {
      if (disposed) return Promise.resolve(false);
      counter += 1;
      const request = `${bus.origin}:${counter}`;
      return new Promise<boolean>((resolve) => {
        let done = false;
        let ok = true;
        let waiting: Set<string> | null = null;
        const early = new Map<string, boolean>();
        let resend: unknown = null;
        const finish = (result: boolean) => {
          if (done) return;
          done = true;
          open.delete(finish);
          stopAcks();
          timers.clearTimeout(deadline);
          if (resend !== null) timers.clearInterval(resend);
          resolve(result);
        };
        const settle = (from: string, answer: boolean) => {
          if (!waiting) {
            if (!early.has(from)) early.set(from, answer);
            return;
          }
          if (!waiting.delete(from)) return;
          ok = ok && answer;
          if (waiting.size === 0) finish(ok);
        };
        open.add(finish);
        const stopAcks = bus.on("app:flush-ack", (ack) => {
          if (ack.request === request) settle(ack.label, ack.ok);
        });
        const deadline = timers.setTimeout(() => {
          report("quit:flush", new Error(`the flush exchange ${request} timed out`));
          finish(waiting !== null && ok && !waiting.has(label));
        }, timeoutMs);

        answered.add(request);
        const own = runFlushers();
        options.peers().then(
          (labels) => {
            if (done) return;
            waiting = new Set([label, ...labels.filter((l) => l !== MENU_SURFACE)]);
            for (const [from, answer] of early) settle(from, answer);
            void own.then((answer) => settle(label, answer));
            if (done) return;
            const ask = () => bus.emit("app:flush-request", { request });
            ask();
            resend = timers.setInterval(ask, RESEND_MS);
          },
          (error: unknown) => {
            report("quit:flush", error);
            finish(false);
          },
        );
      });
    },

    dispose() {
      if (disposed) return;
      disposed = true;
      stopAnswering();
      for (const finish of [...open]) finish(false);
    },
  };
}
