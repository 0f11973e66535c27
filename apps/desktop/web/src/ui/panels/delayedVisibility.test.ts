import { describe, expect, it } from "vitest";
import { delayedVisibility } from "./delayedVisibility";

function clock() {
  let now = 0;
  const timers = new Map<number, { at: number; fn: () => void }>();
  let next = 1;
  return {
    now: () => now,
    setTimeout: (fn: () => void, ms: number) => (timers.set(next, { at: now + ms, fn }), next++),
    clearTimeout: (h: never) => void timers.delete(h as unknown as number),
    advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
  };
}

describe("delayed visibility", () => {
  it.each([
    [290, []],
    [350, [[300, true], [800, false]]],
    [1200, [[300, true], [1200, false]]],
  ])("a wait of %i ms shows %j", (wait, expected) => {
    const c = clock();
    const seen: [number, boolean][] = [];
    const machine = delayedVisibility(c, 300, 500, (visible) => seen.push([c.now(), visible]));
    machine.waiting(true);
    c.advance(wait);
    machine.waiting(false);
    c.advance(2000);
    expect(seen).toEqual(expected);
  });
});
