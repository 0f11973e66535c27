import { createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import { createTooltipTimer } from "./tooltipTimer";

function fakeTimers() {
  let now = 0;
  let next = 1;
  const due = new Map<number, { at: number; fn: () => void }>();
  return {
    now: () => now,
    setTimeout: (fn: () => void, ms: number) => (due.set(next, { at: now + ms, fn }), next++),
    clearTimeout: (handle: unknown) => void due.delete(handle as number),
    advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const first = [...due.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!first) break;
        due.delete(first[0]);
        now = first[1].at;
        first[1].fn();
      }
      now = end;
    },
  };
}

const shownAt = (steps: (t: ReturnType<typeof createTooltipTimer<string>>, clock: ReturnType<typeof fakeTimers>) => void) =>
  createRoot((dispose) => {
    const clock = fakeTimers();
    const tips = createTooltipTimer<string>(clock);
    steps(tips, clock);
    const text = tips.shown()?.text ?? null;
    dispose();
    return text;
  });

describe("tooltip timing", () => {
  it.each([
    ["not before 450 ms of hover", (t, c) => (t.hover("a", "A"), c.advance(449)), null],
    ["after 450 ms of hover", (t, c) => (t.hover("a", "A"), c.advance(450)), "A"],
    ["at once on keyboard focus", (t) => t.focus("a", "A", true), "A"],
    ["not on a pointer's focus", (t) => t.focus("a", "A", false), null],
    ["still 99 ms after leaving", (t, c) => (t.focus("a", "A", true), t.leave("a"), c.advance(99)), "A"],
    ["hidden 100 ms after leaving", (t, c) => (t.focus("a", "A", true), t.leave("a"), c.advance(100)), null],
    ["at once within 300 ms of another closing", (t, c) => (t.focus("a", "A", true), t.leave("a"), c.advance(150), t.hover("b", "B")), "B"],
    ["after the delay once 300 ms have passed", (t, c) => (t.focus("a", "A", true), t.leave("a"), c.advance(450), t.hover("b", "B"), c.advance(10)), null],
    ["on a 500 ms long press", (t, c) => (t.pressStart("a", "A"), c.advance(500)), "A"],
    ["not on a short press", (t, c) => (t.pressStart("a", "A"), c.advance(300), t.pressEnd("a"), c.advance(500)), null],
    ["gone 1500 ms after a long press", (t, c) => (t.pressStart("a", "A"), c.advance(500 + 1500)), null],
    ["kept when the pointer comes back before the hide", (t, c) => (t.focus("a", "A", true), t.leave("a"), c.advance(50), t.hover("a", "A"), c.advance(200)), "A"],
  ] as [string, Parameters<typeof shownAt>[0], string | null][])("shows %s", (_name, steps, expected) => {
    expect(shownAt(steps)).toBe(expected);
  });
});
