// When a tooltip shows and hides: after a hover delay, at once on keyboard focus or when another tooltip
// closed a moment ago, a short delay before hiding, and on touch a long press that shows it for a while.
import { createSignal, type Accessor } from "solid-js";
import { kNumber } from "../../config/k";

export interface TooltipTimers {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface TooltipShown<A> {
  readonly anchor: A;
  readonly text: string;
}

export interface TooltipTimer<A> {
  readonly shown: Accessor<TooltipShown<A> | null>;
  /** The pointer entered an anchor. */
  hover(anchor: A, text: string): void;
  /** The anchor took the focus; only a visible (keyboard) focus shows the tip. */
  focus(anchor: A, text: string, visible: boolean): void;
  /** The pointer left, or the focus left: hide after the hide delay. */
  leave(anchor: A): void;
  /** A finger went down on the anchor. */
  pressStart(anchor: A, text: string): void;
  /** The finger lifted or moved away before the long press. */
  pressEnd(anchor: A): void;
  /** Hides at once (Escape, a click, the anchor gone). */
  hide(): void;
}

/**
 * One tooltip at a time for a window.
 *
 *     const tips = createTooltipTimer({ now: () => Date.now(), setTimeout, clearTimeout });
 *     tips.hover(button, "Back");
 */
export function createTooltipTimer<A>(timers: TooltipTimers): TooltipTimer<A> {
  const [shown, setShown] = createSignal<TooltipShown<A> | null>(null);
  let pending: unknown = null;
  let closedAt = -Infinity;
  const cancel = () => {
    if (pending !== null) timers.clearTimeout(pending);
    pending = null;
  };
  const later = (ms: number, fn: () => void) => {
    cancel();
    pending = timers.setTimeout(() => {
      pending = null;
      fn();
    }, ms);
  };
  const show = (anchor: A, text: string) => {
    cancel();
    setShown({ anchor, text });
  };
  const close = () => {
    cancel();
    if (shown()) closedAt = timers.now();
    setShown(null);
  };
  const recently = () => timers.now() - closedAt < kNumber("tooltipSkipMs");
  return {
    shown,
    hover(anchor, text) {
      if (shown()?.anchor === anchor) return cancel();
      if (shown() || recently()) return show(anchor, text);
      later(kNumber("tooltipDelayMs"), () => show(anchor, text));
    },
    focus(anchor, text, visible) {
      if (visible) show(anchor, text);
    },
    leave(anchor) {
      const current = shown();
      if (current && current.anchor !== anchor) return;
      if (!current) return cancel();
      later(kNumber("tooltipHideMs"), close);
    },
    pressStart(anchor, text) {
      later(kNumber("longPressMs"), () => {
        show(anchor, text);
        later(kNumber("tooltipTouchMs"), close);
      });
    },
    pressEnd(anchor) {
      if (shown()?.anchor === anchor) return;
      cancel();
    },
    hide: close,
  };
}
