import { describe, expect, it } from "vitest";
import type { TimerState } from "../domain/localRecords";
import { runningTimer as running } from "./testing";
import { focusRemainingSeconds, timerDisplay, timerTone } from "./display";

const base = running("a", "2026-04-01T10:00:00.000Z");
const now = "2026-04-01T10:10:00.000Z";
const ended = { ...base, state: "paused" as const, segmentStartedAt: null, pauseReason: "focus_end" as const, focusState: "ended" as const, focusLengthMin: 25 };

describe("the timer display", () => {
  it.each([
    ["no timer", null, {}, "idle"],
    ["a focus session", { ...base, focusState: "running" as const, focusLengthMin: 25 }, {}, "focus"],
    ["past the estimate", base, { spentSeconds: 700, estimateSeconds: 600 }, "over"],
    ["running", base, { spentSeconds: 500, estimateSeconds: 600 }, "running"],
    ["idle-paused", { ...base, state: "paused_idle" as const }, {}, "idle-paused"],
    ["a focus session ended 59 s ago", { ...ended, pausedAt: "2026-04-01T10:09:01.000Z" }, {}, "ended"],
    ["a focus session ended 60 s ago", { ...ended, pausedAt: "2026-04-01T10:09:00.000Z" }, {}, "paused"],
  ] as [string, TimerState | null, object, string][])("%s shows %s", (_name, timer, task, display) => {
    expect(timerDisplay(timer, now, task)).toBe(display);
  });

  it.each([
    [600, null, "none", 0],
    [3000, 3600, "under", 0],
    [3240, 3600, "near", 0],
    [3720, 3600, "over", 2],
  ])("%i s spent of %s s is %s", (spent, estimate, tone, over) => {
    expect(timerTone(spent, estimate)).toEqual({ tone, overMinutes: over });
  });

  it("a 25 min focus session with 5 min banked and 10 min running has 10 min left", () => {
    expect(focusRemainingSeconds({ ...base, bankedS: 300, focusState: "running", focusLengthMin: 25 }, now)).toBe(600);
  });
});
