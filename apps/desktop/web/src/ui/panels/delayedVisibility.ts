// When a wait shows its panel: only once it has lasted `delayMs`, and then for at least `minMs`, so that a quick
// load never flashes a panel and a slow one never blinks.
//
//   hidden -> pending [wait starts] -> shown [delay passed, still waiting] -> hidden [wait over, min passed]
//   pending -> hidden [wait over before the delay]
import { createEffect, createSignal, onCleanup, type Accessor } from "solid-js";

export interface Timers {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: never): void;
}

export interface DelayedVisibility {
  /** Feeds whether the wait is still going on. */
  waiting(on: boolean): void;
  dispose(): void;
}

export function delayedVisibility(timers: Timers, delayMs: number, minMs: number, onChange: (visible: boolean) => void): DelayedVisibility {
  let timer: unknown = null;
  let shownAt: number | null = null;
  let waiting = false;
  const clear = () => {
    if (timer !== null) timers.clearTimeout(timer as never);
    timer = null;
  };
  return {
    waiting(on) {
      if (on === waiting) return;
      waiting = on;
      if (on) {
        if (shownAt !== null) {
          clear(); // a new wait while still shown keeps the panel
          return;
        }
        timer = timers.setTimeout(() => {
          timer = null;
          shownAt = timers.now();
          onChange(true);
        }, delayMs);
        return;
      }
      if (shownAt === null) {
        clear();
        return;
      }
      const left = Math.max(0, shownAt + minMs - timers.now());
      clear();
      timer = timers.setTimeout(() => {
        timer = null;
        shownAt = null;
        onChange(false);
      }, left);
    },
    dispose: clear,
  };
}

/** The Solid form: a visible flag that follows `waiting` with the delay and the minimum. */
export function createDelayedVisibility(waiting: Accessor<boolean>, timers: Timers, delayMs: number, minMs: number): Accessor<boolean> {
  const [visible, setVisible] = createSignal(false);
  const machine = delayedVisibility(timers, delayMs, minMs, setVisible);
  createEffect(() => machine.waiting(waiting()));
  onCleanup(() => machine.dispose());
  return visible;
}
