import { describe, expect, it } from "vitest";
import type { WriteOp } from "../domain/writeOps";
import { task } from "../domain/testing/fixtures";
import { world } from "../domain/testing/world";
import type { TimerState } from "../domain/localRecords";
import { runningTimer as running } from "./testing";
import { deleteTasks } from "../domain/deleteCommands";
import { clampFocusLength, editSpent, runTimerEvent, timerCommandDefs, type TimerConsequences, type TimerInput } from "./commands";

let n = 0;
const ids = { next: (kind: string) => `${kind}_${++n}` };
const state = world({ lists: ["l"], tasks: [task({ id: "a", listId: "l", title: "Write" }), task({ id: "b", listId: "l", title: "Read", status: "in_progress" })] });
const at = (hms: string) => `2026-04-01T${hms}.000Z`;
const input = (taskId: string, timer: TimerState | null, totals: Record<string, number> = {}): TimerInput => ({ taskId, timer, deviceId: "dev_1", totals });
const kindsOf = (ops: readonly WriteOp[]) => ops.map((op) => (op.kind === "event.append" ? `event:${op.row.kind}` : op.kind));

describe("timer commands", () => {
  const defs = timerCommandDefs();

  it("switching tasks banks the old one, stops it, starts the new one and reports both", () => {
    const result = defs["timer.start"].run(state, input("b", running("a", at("10:00:00")), { a: 600 }), at("10:20:00"), ids);
    expect(kindsOf(result.writes)).toEqual(["timeEntry.insert", "timer.set"]);
    expect(result.writes[0]).toMatchObject({ row: { taskId: "a", kind: "session", seconds: 1200, deviceId: "dev_1", authorId: null, endedAt: at("10:20:00") } });
    expect(result.events.map((e) => [e.row.kind, e.row.taskId, e.row.payload])).toEqual([
      ["timerStopped", "a", { taskTitle: "Write", durationSeconds: 1200 }],
      ["timerStarted", "b", { taskTitle: "Read" }],
    ]);
    const facts = result.consequences as unknown as TimerConsequences;
    expect(facts.stopped).toEqual({ taskId: "a", sessionSeconds: 1200, totalSeconds: 1800 });
    expect(facts.startedTaskId).toBe("b");
    expect(facts.autoWip).toBeNull();
  });

  it("a start of a to-do task sets it in progress in the same command, marked automatic", () => {
    const result = defs["timer.start"].run(state, input("a", null), at("10:00:00"), ids);
    expect(kindsOf([...result.writes, ...result.events])).toEqual(["timer.set", "task.update", "event:timerStarted", "event:statusChanged"]);
    expect(result.events[1]!.row.payload).toMatchObject({ status: "in_progress", auto: true });
    expect((result.consequences as unknown as TimerConsequences).autoWip).toBe("a");
  });

  it("a heartbeat moves only the heartbeat; a stop in the start's second writes no entry", () => {
    const heartbeat = defs["timer.machineEvent"].run(state, { ...input("a", running("a", at("10:00:00"))), event: { type: "heartbeat" } }, at("10:01:00"), ids);
    expect(heartbeat.writes).toEqual([{ kind: "timer.heartbeat", at: at("10:01:00") }]);
    const stop = defs["timer.stop"].run(state, input("a", running("a", at("10:00:00"))), "2026-04-01T10:00:00.900Z", ids);
    expect(kindsOf(stop.writes)).toEqual(["timer.clear"]);
    expect((stop.consequences as unknown as TimerConsequences).stopped).toMatchObject({ sessionSeconds: 0 });
  });

  it("refuses an invalid now and machine events that are not machine events", () => {
    expect(() => defs["timer.pause"].run(state, input("a", running("a", at("10:00:00"))), "yesterday", ids)).toThrow("invalidNow");
    expect(() => defs["timer.machineEvent"].run(state, { ...input("a", null), event: { type: "stop" } }, at("10:00:00"), ids)).toThrow("unknown timer event");
  });

  it("editing spent from 1 h to 45 min writes −900 s, and its undo +900 s and the event's retraction", () => {
    const result = editSpent(state, { ...input("a", null, { a: 3600 }), totalSeconds: 2700 }, at("11:00:00"), ids);
    expect(result.writes).toMatchObject([{ kind: "timeEntry.insert", row: { kind: "adjustment", seconds: -900, endedAt: null, startedAt: at("11:00:00") } }]);
    expect(result.events[0]!.row).toMatchObject({ kind: "timeAdjusted", payload: { taskTitle: "Write", seconds: -900 } });
    expect(result.undo!.inverse).toMatchObject([
      { kind: "timeEntry.insert", row: { kind: "adjustment", seconds: 900 } },
      { kind: "event.retract", ids: [result.events[0]!.row.id] },
    ]);
  });

  it("edit spent counts the running segment and refuses what is not whole seconds", () => {
    const same = editSpent(state, { ...input("a", running("a", at("10:00:00")), { a: 60 }), totalSeconds: 660 }, at("10:10:00"), ids);
    expect(same.writes).toEqual([]);
    for (const bad of [-1, 1.5, Number.NaN, "60"]) {
      expect(() => editSpent(state, { ...input("a", null), totalSeconds: bad as number }, at("10:00:00"), ids)).toThrow("time spent must be whole seconds ≥ 0, got ");
    }
  });

  it("an ignored event writes nothing", () => {
    const result = runTimerEvent(state, input("a", running("a", at("10:00:00"))), { type: "start", taskId: "a" }, at("10:01:00"), ids);
    expect(result.writes).toEqual([]);
    expect((result.consequences as unknown as TimerConsequences).ignored).toBe(true);
  });

  it.each([
    [undefined, 25],
    [Number.NaN, 25],
    [1, 5],
    [47.6, 48],
    [500, 120],
  ])("a focus length of %s minutes becomes %i", (given, expected) => {
    expect(clampFocusLength(given)).toBe(expected);
  });

  it("deleting a task whose timer is idle-paused counts the idle time up to the deletion and names the task", () => {
    const idle: TimerState = { ...running("a", at("10:00:00"), 300), state: "paused_idle", segmentStartedAt: null, pausedAt: at("10:05:00"), pauseReason: "idle", idlePendingS: 600 };
    const result = deleteTasks({ ...state, timer: { state: idle, deviceId: "dev_1" } }, { taskIds: ["a"] }, at("10:35:00"), ids);
    expect(result.events.filter((e) => e.row.kind.startsWith("idle") || e.row.kind === "timerStopped").map((e) => [e.row.kind, e.row.payload])).toEqual([
      ["idleTimeDiscarded", { taskTitle: "Write", seconds: 1800 }],
      ["timerStopped", { taskTitle: "Write", durationSeconds: 300 }],
    ]);
  });
});
