import { describe, expect, it } from "vitest";
import type { TimerState } from "../domain/localRecords";
import { elapsedSeconds, timerTransition, type TimerEffect, type TimerEvent } from "./machine";

const at = (hms: string) => `2026-04-01T${hms}.000Z`;

/** Runs events in order, each at its time, and collects every effect. */
function play(steps: readonly [string, TimerEvent][], start: TimerState | null = null) {
  let row = start;
  const effects: TimerEffect[] = [];
  for (const [time, event] of steps) {
    const next = timerTransition(row, event, time);
    row = next.row;
    effects.push(...next.effects);
  }
  return { row, effects };
}

const banks = (effects: TimerEffect[]) => effects.filter((e) => e.type === "bank").map((e) => e.type === "bank" && [e.taskId, e.seconds, e.startedAt, e.endedAt]);
const kinds = (effects: TimerEffect[]) => effects.map((e) => e.type);

describe("the timer's arithmetic", () => {
  it.each([
    {
      name: "switch: start A then B banks A once and starts B",
      steps: [[at("10:00:00"), { type: "start", taskId: "a" }], [at("10:20:00"), { type: "startOther", taskId: "b" }]] as [string, TimerEvent][],
      banks: [["a", 1200, at("10:00:00"), at("10:20:00")]],
      kinds: ["timerStarted", "bank", "timerStopped", "timerStarted"],
      row: { taskId: "b", state: "running", bankedS: 0 },
    },
    {
      name: "pause, resume and stop: two entries, 90 s in all",
      steps: [
        [at("10:00:00"), { type: "start", taskId: "a" }],
        [at("10:00:30"), { type: "pause" }],
        [at("10:05:00"), { type: "resume" }],
        [at("10:06:00"), { type: "stop" }],
      ] as [string, TimerEvent][],
      banks: [["a", 30, at("10:00:00"), at("10:00:30")], ["a", 60, at("10:05:00"), at("10:06:00")]],
      kinds: ["timerStarted", "bank", "timerPaused", "timerResumed", "bank", "timerStopped"],
      row: null,
    },
    {
      name: "a night with the program closed and a heartbeat at 22:00: idle-paused at the heartbeat",
      steps: [[at("21:00:00"), { type: "start", taskId: "a" }], [at("22:00:00"), { type: "heartbeat" }], ["2026-04-02T07:00:00.000Z", { type: "launched", idleAfterMin: 10 }]] as [
        string,
        TimerEvent,
      ][],
      banks: [["a", 3600, at("21:00:00"), at("22:00:00")]],
      kinds: ["timerStarted", "heartbeat", "bank", "timerPaused"],
      row: { state: "paused_idle", pausedAt: at("22:00:00"), idlePendingS: 9 * 3600, bankedS: 3600 },
    },
    {
      name: "a 5 min gap at launch keeps counting",
      steps: [[at("10:00:00"), { type: "start", taskId: "a" }], [at("10:05:00"), { type: "launched", idleAfterMin: 10 }], [at("10:30:00"), { type: "stop" }]] as [string, TimerEvent][],
      banks: [["a", 1800, at("10:00:00"), at("10:30:00")]],
      kinds: ["timerStarted", "heartbeat", "bank", "timerStopped"],
      row: null,
    },
    {
      name: "idle ten minutes: paused at the last input, the rest pending; keeping it banks from the pause",
      steps: [
        [at("10:00:00"), { type: "start", taskId: "a" }],
        [at("10:22:00"), { type: "idleDetected", lastInputAt: at("10:10:00") }],
        [at("10:22:00"), { type: "keepIdle" }],
      ] as [string, TimerEvent][],
      banks: [["a", 600, at("10:00:00"), at("10:10:00")], ["a", 720, at("10:10:00"), at("10:22:00")]],
      kinds: ["timerStarted", "bank", "timerPaused", "bank", "idleTimeKept"],
      row: { state: "paused", bankedS: 1320, idlePendingS: 0 },
    },
    {
      name: "idle before the segment began pauses at the segment start, never earlier",
      steps: [[at("10:00:00"), { type: "start", taskId: "a" }], [at("10:15:00"), { type: "idleDetected", lastInputAt: at("09:00:00") }], [at("10:20:00"), { type: "stop" }]] as [
        string,
        TimerEvent,
      ][],
      banks: [],
      kinds: ["timerStarted", "timerPaused", "idleTimeDiscarded", "timerStopped"],
      row: null,
    },
    {
      name: "the DST day: the hour the clocks skip is not counted",
      steps: [["2026-03-29T01:30:00+01:00", { type: "start", taskId: "a" }], ["2026-03-29T03:30:00+02:00", { type: "stop" }]] as [string, TimerEvent][],
      banks: [["a", 3600, "2026-03-29T01:30:00+01:00", "2026-03-29T03:30:00+02:00"]],
      kinds: ["timerStarted", "bank", "timerStopped"],
      row: null,
    },
    {
      name: "a 25 min focus session paused for 5 min ends 30 min after its start, then resumes as a plain timer",
      steps: [
        [at("10:00:00"), { type: "startFocus", taskId: "a", focusLengthMin: 25 }],
        [at("10:10:00"), { type: "pause" }],
        [at("10:15:00"), { type: "resume" }],
        [at("10:30:00"), { type: "focusEnd" }],
        [at("10:30:05"), { type: "focusEnd" }],
        [at("10:31:00"), { type: "resume" }],
      ] as [string, TimerEvent][],
      banks: [["a", 600, at("10:00:00"), at("10:10:00")], ["a", 900, at("10:15:00"), at("10:30:00")]],
      kinds: ["timerStarted", "bank", "timerPaused", "timerResumed", "bank", "timerPaused", "timerResumed"],
      row: { state: "running", focusState: null, focusLengthMin: null, focusStartedAt: null, bankedS: 1500 },
    },
  ])("$name", ({ steps, banks: expectedBanks, kinds: expectedKinds, row }) => {
    const result = play(steps);
    expect(banks(result.effects)).toEqual(expectedBanks);
    expect(kinds(result.effects)).toEqual(expectedKinds);
    if (row === null) expect(result.row).toBeNull();
    else expect(result.row).toMatchObject(row);
  });

  it("stops with the whole session and the idle time set aside", () => {
    const { effects } = play([
      [at("10:00:00"), { type: "start", taskId: "a" }],
      [at("10:20:00"), { type: "idleDetected", lastInputAt: at("10:05:00") }],
      [at("10:40:00"), { type: "stop" }],
    ]);
    expect(effects.filter((e) => e.type === "idleTimeDiscarded" || e.type === "timerStopped")).toEqual([
      { type: "idleTimeDiscarded", taskId: "a", seconds: 35 * 60 },
      { type: "timerStopped", taskId: "a", durationSeconds: 300 },
    ]);
  });

  it.each([
    ["a second start of the same task", [[at("10:00:00"), { type: "start", taskId: "a" }]], { type: "start", taskId: "a" }],
    ["startOther of the same task", [[at("10:00:00"), { type: "start", taskId: "a" }]], { type: "startOther", taskId: "a" }],
    ["resume of a running timer", [[at("10:00:00"), { type: "start", taskId: "a" }]], { type: "resume" }],
    ["keepIdle without idle time", [[at("10:00:00"), { type: "start", taskId: "a" }]], { type: "keepIdle" }],
    ["focusEnd of a plain timer", [[at("10:00:00"), { type: "start", taskId: "a" }]], { type: "focusEnd" }],
    ["heartbeat of a paused timer", [[at("10:00:00"), { type: "start", taskId: "a" }], [at("10:01:00"), { type: "pause" }]], { type: "heartbeat" }],
    ["stop without a timer", [], { type: "stop" }],
    ["taskDeleted of another task", [[at("10:00:00"), { type: "start", taskId: "a" }]], { type: "taskDeleted", taskId: "b" }],
  ] as [string, [string, TimerEvent][], TimerEvent][])("ignores %s", (_name, before, event) => {
    const { row } = play(before);
    expect(timerTransition(row, event, at("10:02:00"))).toEqual({ row, effects: [] });
  });

  it("refuses an unknown event by name", () => {
    expect(() => timerTransition(null, { type: "explode" } as unknown as TimerEvent, at("10:00:00"))).toThrow('unknown timer event {"type":"explode"}');
  });

  it.each([
    [at("10:00:00"), at("10:00:00.999"), 0],
    [at("10:00:01"), at("10:00:00"), 0],
    ["not a time", at("10:00:00"), 0],
    [null, at("10:00:00"), 0],
    [at("10:00:00"), "2026-04-01T10:01:01.500Z", 61],
  ])("elapsed from %s to %s is %i s", (from, to, seconds) => {
    expect(elapsedSeconds(from, to)).toBe(seconds);
  });
});
