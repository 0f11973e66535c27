import { describe, expect, it } from "vitest";
import type { TimerState } from "../../domain/localRecords";
import { runningTimer } from "../../timer/testing";
import { TimerStore, type TimerStoreState } from "../../timer/timerStore";
import { timerStoreSource, timerViewOf } from "./timerSource";

const start = "2026-04-01T10:00:00.000Z";
const now = Date.parse("2026-04-01T10:10:00.000Z");
const state = (timer: TimerState | null, entries: Record<string, number> = {}): TimerStoreState => ({ timer, entries, deviceId: "d", loaded: true, moved: null, autoWip: null });

describe("the timer window's view of the device timer", () => {
  it.each([
    ["no timer", state(null), null, { phase: "idle", taskId: null, elapsedS: 0 }],
    ["running under its estimate", state(runningTimer("a", start, 0), { a: 0 }), 3600, { phase: "running", elapsedS: 600 }],
    // 55 min logged before plus 10 min running passes a 1 h estimate.
    ["running past its estimate", state(runningTimer("a", start, 0), { a: 3300 }), 3600, { phase: "over", elapsedS: 600 }],
    ["a focus session", state({ ...runningTimer("a", start, 120), focusStartedAt: start, focusLengthMin: 25, focusState: "running" }), null, { phase: "focus", elapsedS: 720, focusS: 1500 }],
    [
      "an idle pause",
      state({ ...runningTimer("a", start), state: "paused_idle", segmentStartedAt: null, pausedAt: "2026-04-01T10:03:00.000Z", pauseReason: "idle" }),
      null,
      { phase: "idlePaused", awayMin: 7 },
    ],
  ] as [string, TimerStoreState, number | null, object][])("%s", (_name, store, estimate, expected) => {
    expect(timerViewOf(store, now, () => estimate)).toMatchObject(expected);
  });
});

describe("the timer window's controls", () => {
  const ended: TimerState = { ...runningTimer("a", start), state: "paused", segmentStartedAt: null, bankedS: 1500, pausedAt: "2026-04-01T10:09:50.000Z", pauseReason: "focus_end", focusStartedAt: start, focusLengthMin: 25, focusState: "ended" };
  const fixture = (timer: TimerState | null) => {
    const runs: [string, unknown][] = [];
    const store = new TimerStore({
      deviceId: "d",
      readTimer: async () => timer,
      readTotals: async () => new Map(),
      runCommand: async (name, input) => (runs.push([name, (input as { taskId: string }).taskId]), { ok: name !== "timer.stop" }),
      onDataChanged: () => () => undefined,
      notify: () => undefined,
      titleOf: () => "",
      formatMinutes: String,
      now: () => now,
      log: () => undefined,
    });
    const source = timerStoreSource(store, { now: () => now, every: () => () => undefined, estimateOf: () => null });
    return { store, source, runs };
  };

  it("runs each control on the store's timer and answers a refusal with false", async () => {
    const { store, source, runs } = fixture(ended);
    await store.reload();
    expect(source.view().phase).toBe("ended");
    expect(await source.keepGoing()).toBe(true);
    expect(await source.stop()).toBe(false);
    expect(await source.start("b")).toBe(true);
    expect(runs).toEqual([["timer.resume", "a"], ["timer.stop", "a"], ["timer.start", "b"]]);
  });

  it("puts an ended session's notice away on Start break, leaving the timer paused", async () => {
    const { store, source, runs } = fixture(ended);
    await store.reload();
    await source.startBreak();
    expect(source.view().phase).toBe("paused");
    expect(runs).toEqual([]);
  });

  it("has nothing to pause without a timer", async () => {
    const { store, source, runs } = fixture(null);
    await store.reload();
    expect(await source.pause()).toBe(false);
    expect(runs).toEqual([]);
  });
});
