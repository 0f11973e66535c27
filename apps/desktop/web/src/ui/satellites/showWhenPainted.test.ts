import { describe, expect, it } from "vitest";
import { whenPainted, type PaintClock } from "./showWhenPainted";

function fakeClock(visibilityState: DocumentVisibilityState) {
  const frames: (() => void)[] = [];
  const timeouts: (() => void)[] = [];
  const steps: string[] = [];
  const clock: PaintClock = {
    visibilityState,
    requestAnimationFrame: (callback) => frames.push(callback),
    setTimeout: (callback) => timeouts.push(callback),
    layOut: () => steps.push("layout"),
  };
  return { clock, frames, timeouts, steps };
}

describe("when a satellite asks to be shown", () => {
  it("waits for the second painted frame of a visible page", () => {
    const { clock, frames, steps } = fakeClock("visible");
    whenPainted(clock, () => steps.push("show"));
    frames.shift()!();
    expect(steps).toEqual([]);
    frames.shift()!();
    expect(steps).toEqual(["show"]);
  });

  it("asks at once, after a layout, when the window is hidden and paints no frames", () => {
    const { clock, frames, timeouts, steps } = fakeClock("hidden");
    whenPainted(clock, () => steps.push("show"));
    expect(frames).toEqual([]);
    timeouts.shift()!();
    expect(steps).toEqual(["layout", "show"]);
  });
});
