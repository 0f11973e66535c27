// The field save engine of the task editor: every field saves on its own, without a Save button. Typing is
// kept and written after a pause, leaving a field writes at once, a failed value is kept and retried, and only
// the answer to a field's newest write counts.
//
// Per field: the kept value (typed and not yet stored, or stored and failed), a pending timer and the sequence
// number of its newest write. The indicator reads "failed" when any field failed, else "saving" while a write
// is in flight (shown only after `spinnerDelayMs`), else "offline" when the source cannot sync now, else
// "saved".
import { kNumber } from "../../config/k";

export type Indicator = "saved" | "saving" | "failed" | "offline";

export interface EngineTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface EngineSnapshot {
  readonly indicator: Indicator;
  /** True once a write has been in flight for `spinnerDelayMs`. */
  readonly spinnerShown: boolean;
  readonly failed: ReadonlySet<string>;
  /** Values typed or chosen that the store does not hold yet. */
  readonly kept: ReadonlyMap<string, unknown>;
  /**
   * Text typed since the field took focus that the store now holds, perhaps in its own form (a title without
   * its trailing space): shown as typed until the field is left, so a pause after a space loses nothing.
   */
  readonly held: ReadonlyMap<string, unknown>;
  /** The title field holds only blanks: it is kept but never written. */
  readonly titleError: boolean;
}

export interface FieldSaveEngineOptions {
  /** Writes one field; resolves true on success. */
  write(field: string, value: unknown): Promise<boolean>;
  timers: EngineTimers;
  offline?: () => boolean;
  debounceMs?: number;
  spinnerDelayMs?: number;
  /** How long closing waits for writes before it closes anyway. */
  closeWaitMs?: number;
}

export interface FieldSaveEngine {
  type(field: string, text: string): void;
  choose(field: string, value: unknown): void;
  blur(field: string): void;
  /** Writes every pending value and waits for the writes in flight. */
  flush(): Promise<void>;
  /** Flushes until nothing is pending, at most `closeWaitMs`; resolves true when everything was stored. */
  beginClose(): Promise<boolean>;
  /** Drops a blank title and writes the pending and failed values once more; answers the fields still failing. */
  close(): Promise<string[]>;
  retry(): void;
  getSnapshot(): EngineSnapshot;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

const isBlankTitle = (field: string, value: unknown) => field === "title" && typeof value === "string" && value.trim() === "";

/**
 * The save engine of one shown task.
 *
 *     const engine = createFieldSaveEngine({ write: (field, value) => saveField(taskId, field, value), timers });
 *     engine.type("title", "Pay rent");   // written 600 ms after the last keystroke
 */
export function createFieldSaveEngine(options: FieldSaveEngineOptions): FieldSaveEngine {
  const debounceMs = options.debounceMs ?? kNumber("editorDebounceMs");
  const spinnerDelayMs = options.spinnerDelayMs ?? kNumber("spinnerDelayMs");
  const closeWaitMs = options.closeWaitMs ?? 2000;
  const { timers } = options;
  const kept = new Map<string, unknown>();
  const held = new Map<string, unknown>();
  const typedSinceFocus = new Set<string>();
  const pendingTimers = new Map<string, unknown>();
  const newest = new Map<string, number>();
  const failed = new Set<string>();
  const inFlight = new Set<Promise<void>>();
  const listeners = new Set<() => void>();
  let titleError = false;
  let sequence = 0;
  let spinnerShown = false;
  let spinnerTimer: unknown = null;
  let disposed = false;

  const notify = () => {
    for (const listener of [...listeners]) listener();
  };

  function updateSpinner(): void {
    if (inFlight.size > 0) {
      if (spinnerTimer === null && !spinnerShown) {
        spinnerTimer = timers.setTimeout(() => {
          spinnerTimer = null;
          spinnerShown = inFlight.size > 0;
          notify();
        }, spinnerDelayMs);
      }
    } else {
      if (spinnerTimer !== null) timers.clearTimeout(spinnerTimer);
      spinnerTimer = null;
      spinnerShown = false;
    }
  }

  function cancelTimer(field: string): void {
    const handle = pendingTimers.get(field);
    if (handle !== undefined) timers.clearTimeout(handle);
    pendingTimers.delete(field);
  }

  function write(field: string): void {
    cancelTimer(field);
    if (!kept.has(field)) return;
    const value = kept.get(field);
    if (isBlankTitle(field, value)) return;
    const seq = ++sequence;
    newest.set(field, seq);
    const done = options
      .write(field, value)
      .catch(() => false)
      .then((ok) => {
        inFlight.delete(done);
        // Only the answer to the field's newest write counts.
        if (newest.get(field) === seq) {
          if (ok) {
            failed.delete(field);
            if (kept.get(field) === value && !pendingTimers.has(field)) {
              kept.delete(field);
              if (typedSinceFocus.has(field)) held.set(field, value);
            }
          } else failed.add(field);
        }
        updateSpinner();
        if (!disposed) notify();
      });
    inFlight.add(done);
    updateSpinner();
    notify();
  }

  function keep(field: string, value: unknown): void {
    kept.set(field, value);
    if (field === "title") titleError = isBlankTitle(field, value);
  }

  const pending = () => [...pendingTimers.keys()];

  const engine: FieldSaveEngine = {
    type(field, text) {
      typedSinceFocus.add(field);
      held.delete(field);
      keep(field, text);
      cancelTimer(field);
      pendingTimers.set(field, timers.setTimeout(() => write(field), debounceMs));
      notify();
    },
    choose(field, value) {
      held.delete(field);
      keep(field, value);
      write(field);
    },
    blur(field) {
      typedSinceFocus.delete(field);
      if (pendingTimers.has(field)) write(field);
      if (held.delete(field)) notify();
    },
    async flush() {
      for (const field of pending()) write(field);
      while (inFlight.size > 0) await Promise.all([...inFlight]);
    },
    async beginClose() {
      let timedOut = false;
      const wait = new Promise<void>((resolve) =>
        timers.setTimeout(() => {
          timedOut = true;
          resolve();
        }, closeWaitMs),
      );
      const settle = (async () => {
        while (!timedOut && (pendingTimers.size > 0 || inFlight.size > 0)) await engine.flush();
      })();
      await Promise.race([settle, wait]);
      return [...kept.keys()].every((field) => isBlankTitle(field, kept.get(field))) && failed.size === 0;
    },
    async close() {
      if (isBlankTitle("title", kept.get("title"))) {
        kept.delete("title");
        titleError = false;
      }
      for (const field of new Set([...pending(), ...failed])) write(field);
      while (inFlight.size > 0) await Promise.all([...inFlight]);
      return [...failed];
    },
    retry() {
      for (const field of [...failed]) write(field);
    },
    getSnapshot() {
      const indicator: Indicator = failed.size > 0 ? "failed" : inFlight.size > 0 ? "saving" : options.offline?.() ? "offline" : "saved";
      return { indicator, spinnerShown, failed: new Set(failed), kept: new Map(kept), held: new Map(held), titleError };
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose() {
      disposed = true;
      for (const field of pending()) cancelTimer(field);
      if (spinnerTimer !== null) timers.clearTimeout(spinnerTimer);
      listeners.clear();
    },
  };
  return engine;
}
