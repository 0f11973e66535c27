import { describe, expect, it } from "vitest";
import type { TimerState } from "../../domain/localRecords";
import { runningTimer } from "../../timer/testing";
import { timerCard } from "./timerCard";

const start = "2026-04-01T10:00:00.000Z";
const now = "2026-04-01T10:10:00.000Z";
const focus: TimerState = { ...runningTimer("a", start), focusStartedAt: start, focusLengthMin: 25, focusState: "running" };
const pausedFocus: TimerState = { ...focus, state: "paused", segmentStartedAt: null, bankedS: 300, pausedAt: "2026-04-01T10:05:00.000Z", pauseReason: "user" };
const ended: TimerState = { ...focus, state: "paused", segmentStartedAt: null, bankedS: 1500, pausedAt: "2026-04-01T10:25:00.000Z", pauseReason: "focus_end", focusState: "ended" };
const idle: TimerState = { ...runningTimer("a", start), state: "paused_idle", segmentStartedAt: null, pausedAt: "2026-04-01T09:58:00.000Z", pauseReason: "idle", idlePendingS: 60 };

describe("the timer's card", () => {
  it.each([
    ["no timer", null, null],
    ["a plain running timer", runningTimer("a", start), null],
    ["a running focus session", focus, { kind: "focus", running: true, remainingS: 900 }],
    ["a paused focus session keeps its time left", pausedFocus, { kind: "focus", running: false, remainingS: 1200 }],
    ["an ended focus session", ended, { kind: "ended" }],
    // The pending time keeps growing after the pause: 12 min by now, not the stored 1 min.
    ["an idle pause", idle, { kind: "idle", awayMin: 12 }],
  ] as [string, TimerState | null, object | null][])("%s", (_name, row, expected) => {
    const card = timerCard(row, now);
    if (expected === null) expect(card).toBeNull();
    else expect(card).toMatchObject({ taskId: "a", ...expected });
  });

  it("gives the running session, its end and each idle pause keys of their own", () => {
    const keys = [timerCard(focus, now), timerCard(ended, now), timerCard(idle, now), timerCard({ ...idle, pausedAt: "2026-04-01T10:01:00.000Z" }, now)].map((card) => card?.key);
    expect(new Set(keys).size).toBe(4);
    expect(timerCard(pausedFocus, now)?.key).toBe(timerCard(focus, now)?.key);
  });
});
