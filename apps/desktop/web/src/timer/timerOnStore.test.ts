// The timer commands, store and service on the real store through the driver: what each command leaves in
// the tables, the notices it gives, and a timer that survives a restart.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { deterministicIdGenerator } from "../domain/ids";
import type { WriteOp } from "../domain/writeOps";
import { CommandRunner } from "../runner/commandRunner";
import { RecordingFeedback } from "../runner/testing/recordingFeedback";
import { repositorySnapshotSource } from "../runner/snapshotSource";
import type { SqlExecutor } from "../store/executor";
import { createRepositories } from "../store/repositories/index";
import { createNativeStage } from "../store/stage/nativeStage";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { MemoryStageStorage } from "../store/testing/stageDoubles";
import { newStoreFile, openMigratedStore } from "../store/testing/stores";
import { TestClock } from "../store/testing/testClock";
import { timerCommandDefs } from "./commands";
import { startTimerService } from "./timerService";
import { TimerStore } from "./timerStore";
import { watchTimer } from "./watchers";

vi.setConfig({ testTimeout: 60_000 });

let driver: Driver;
beforeAll(async () => {
  driver = await startDriver();
}, 20_000);
afterAll(async () => {
  await driver?.stop();
});

const seed: WriteOp[] = [
  { kind: "list.insert", row: { id: "list_a", title: "Home", order: 0 } },
  { kind: "task.insert", row: { id: "a", listId: "list_a", title: "Write", order: 0 } },
  { kind: "task.insert", row: { id: "b", listId: "list_a", title: "Read", order: 1 } },
];

/** A window on the store: a runner with the timer commands and a timer store over it. */
async function openWindow(db: SqlExecutor, file: string, clock: TestClock, options: { failApply?: () => boolean } = {}) {
  const stage = await createNativeStage({ executor: db, file, storage: new MemoryStageStorage(), locks: null, clock });
  const feedback = new RecordingFeedback();
  const apply: typeof stage.apply = (ops, context) => (options.failApply?.() ? Promise.reject(new Error("disk full")) : stage.apply(ops, context));
  const repos = createRepositories(db, { apply });
  const runner = new CommandRunner({
    source: { id: file, snapshot: repositorySnapshotSource(repos), apply },
    journal: null,
    bus: { emit: () => undefined },
    feedback,
    ids: deterministicIdGenerator(),
    clock,
    scheduler: clock,
    log: () => undefined,
  });
  runner.register(timerCommandDefs());
  await runner.load();
  const notices: [string, Record<string, unknown>][] = [];
  const titles: Record<string, string> = { a: "Write", b: "Read" };
  const timer = new TimerStore({
    deviceId: "dev_here",
    readTimer: () => repos.timer.get(),
    readTotals: () => repos.timeEntries.totals(),
    runCommand: (name, input, opts) => runner.run(name, input, opts),
    onDataChanged: () => () => undefined,
    notify: (key, params) => notices.push([key, params]),
    titleOf: (id) => titles[id] ?? "",
    formatMinutes: (m) => `${m} min`,
    now: () => Date.parse(clock.now()),
    log: () => undefined,
    setTimeout: (run, ms) => clock.setTimeout(run, ms),
    clearTimeout: (handle) => clock.clearTimeout(handle),
  });
  await timer.reload();
  return { timer, feedback, notices, runner };
}

async function setup(start = "2026-04-01T10:00:00.000Z") {
  const file = newStoreFile("timer");
  const db = await openMigratedStore(driver, "timer", "main", file);
  const clock = new TestClock(start);
  await createRepositories(db, { ids: deterministicIdGenerator(), clock }).apply(seed, { now: start, origin: "firstRun", system: true });
  return { db, file, clock };
}

const entries = async (db: SqlExecutor) =>
  (await db.select("SELECT task_id, kind, seconds, started_at, ended_at, device_id FROM time_entries ORDER BY started_at, rowid")).map((r) => ({ ...r }));
const events = async (db: SqlExecutor) => (await db.select("SELECT task_id, kind FROM events ORDER BY at, rowid")).map((r) => `${r.task_id}:${r.kind}`);
const timerRow = async (db: SqlExecutor) => (await db.select("SELECT task_id, state, banked_s, idle_pending_s, paused_at FROM timer_state"))[0] ?? null;

describe("timer commands on the store", () => {
  it("start A then B writes one session entry for A, the stop and the start, and tells of the switch", async () => {
    const { db, file, clock } = await setup();
    const { timer, notices } = await openWindow(db, file, clock);
    expect(await timer.run("timer.start", { taskId: "a", surface: "row" })).toMatchObject({ ok: true });
    await clock.advance(20 * 60_000);
    await timer.run("timer.start", { taskId: "b" });
    expect(await entries(db)).toEqual([
      { task_id: "a", kind: "session", seconds: 1200, started_at: "2026-04-01T10:00:00.000Z", ended_at: "2026-04-01T10:20:00.000Z", device_id: "dev_here" },
    ]);
    expect(await events(db)).toEqual(["a:timerStarted", "a:statusChanged", "a:timerStopped", "b:timerStarted", "b:statusChanged"]);
    expect(await timerRow(db)).toMatchObject({ task_id: "b", state: "running" });
    expect(notices).toEqual([
      ["toast.timerStarted", { title: "Write" }],
      ["toast.timerSwitched", { new: "Read", old: "Write", duration: "20 min" }],
    ]);
    expect(timer.get().moved).toEqual({ from: "a", to: "b" });
  });

  it("a timer left running over a restart is one session when stopped, with the total", async () => {
    const { db, file, clock } = await setup();
    const first = await openWindow(db, file, clock);
    await first.timer.run("timer.start", { taskId: "a" });
    await clock.advance(4 * 60_000);
    // The program ends without quitting; it starts again 4 min later, within the idle limit.
    const second = await openWindow(db, file, clock);
    const service = startTimerService({ store: second.timer, prefs: () => ({ idleAfter: 10 }), now: () => Date.parse(clock.now()), log: () => undefined,
      setInterval: () => 0, clearInterval: () => undefined });
    await service.ready;
    expect(second.timer.get().timer).toMatchObject({ taskId: "a", state: "running", lastAliveAt: "2026-04-01T10:04:00.000Z" });
    await clock.advance(6 * 60_000);
    await second.timer.run("timer.stop", { taskId: "a" });
    service.stop();
    expect((await entries(db)).map((e) => [e.seconds, e.started_at, e.ended_at])).toEqual([[600, "2026-04-01T10:00:00.000Z", "2026-04-01T10:10:00.000Z"]]);
    expect(second.notices.at(-1)).toEqual(["toast.timeLoggedTotal", { dur: "10 min", title: "Write", total: "10 min" }]);
    expect(await timerRow(db)).toBeNull();
  });

  it("a night closed idle-pauses at the last heartbeat; resuming discards the night and says so", async () => {
    const { db, file, clock } = await setup("2026-04-01T21:00:00.000Z");
    const first = await openWindow(db, file, clock);
    await first.timer.run("timer.start", { taskId: "a" });
    await clock.advance(30 * 60_000);
    await first.timer.applyEvent({ type: "heartbeat" });
    await clock.advance(9 * 3600_000);
    const second = await openWindow(db, file, clock);
    const service = startTimerService({ store: second.timer, prefs: () => ({}), now: () => Date.parse(clock.now()), log: () => undefined, setInterval: () => 0, clearInterval: () => undefined });
    await service.ready;
    service.stop();
    expect(await timerRow(db)).toMatchObject({ state: "paused_idle", banked_s: 1800, idle_pending_s: 9 * 3600, paused_at: "2026-04-01T21:30:00.000Z" });
    await second.timer.run("timer.resume", { taskId: "a" });
    expect(await timerRow(db)).toMatchObject({ state: "running", banked_s: 1800, idle_pending_s: 0 });
    expect(second.notices).toEqual([["timer.idleNotCounted", { min: "540 min", n: 540 }]]);
    expect((await events(db)).slice(-2)).toEqual(["a:idleTimeDiscarded", "a:timerResumed"]);
    expect((await entries(db)).map((e) => e.seconds)).toEqual([1800]);
  });

  it("edit spent writes an adjustment and its undo the opposite one", async () => {
    const { db, file, clock } = await setup();
    const { timer, runner } = await openWindow(db, file, clock);
    await timer.run("timer.start", { taskId: "b" });
    await clock.advance(3600_000);
    await timer.run("timer.stop", { taskId: "b" });
    await timer.run("time.editSpent", { taskId: "b", totalSeconds: 2700 });
    expect((await entries(db)).map((e) => [e.kind, e.seconds])).toEqual([["session", 3600], ["adjustment", -900]]);
    expect(await runner.undo()).toMatchObject({ ok: true });
    expect((await entries(db)).map((e) => [e.kind, e.seconds])).toEqual([["session", 3600], ["adjustment", -900], ["adjustment", 900]]);
    expect(await events(db)).not.toContain("b:timeAdjusted");
  });

  it("a failed stop keeps the row and says the timer is still running", async () => {
    const { db, file, clock } = await setup();
    let failing = false;
    const { timer, feedback } = await openWindow(db, file, clock, { failApply: () => failing });
    await timer.run("timer.start", { taskId: "a" });
    await clock.advance(60_000);
    failing = true;
    expect(await timer.run("timer.stop", { taskId: "a" })).toEqual({ ok: false });
    expect(feedback.shown.at(-1)).toMatchObject({ kind: "error", key: "timer.stopFailed" });
    expect(await timerRow(db)).toMatchObject({ task_id: "a", state: "running" });
    expect(await entries(db)).toEqual([]);
  });

  it("an idle detection computed for an older segment is ignored", async () => {
    const { db, file, clock } = await setup();
    const { timer } = await openWindow(db, file, clock);
    await timer.run("timer.start", { taskId: "a" });
    const old = timer.get().timer!;
    await clock.advance(60_000);
    await timer.run("timer.pause", { taskId: "a" });
    await clock.advance(60_000);
    await timer.run("timer.resume", { taskId: "a" });
    await clock.advance(20 * 60_000);
    const guard = { taskId: "a", sessionStartedAt: old.sessionStartedAt, segmentStartedAt: old.segmentStartedAt };
    expect(await timer.applyEvent({ type: "idleDetected", lastInputAt: "2026-04-01T10:00:30.000Z" }, guard)).toBe(false);
    expect(await timerRow(db)).toMatchObject({ state: "running" });
  });

  it.each([
    [true, 599, "running"],
    [true, 600, "paused_idle"],
    [false, 3600, "running"],
  ])("with idlePause %s and %i s without input the idle check leaves the timer %s", async (idlePause, idle, state) => {
    const { db, file, clock } = await setup();
    const { timer } = await openWindow(db, file, clock);
    const service = startTimerService({
      store: timer,
      idleSeconds: async () => idle,
      prefs: () => ({ idlePause, idleAfter: 10 }),
      now: () => Date.parse(clock.now()),
      log: () => undefined,
      setInterval: () => 0,
      clearInterval: () => undefined,
      setTimeout: (run, ms) => clock.setTimeout(run, ms),
      clearTimeout: (handle) => clock.clearTimeout(handle),
    });
    await service.ready;
    await timer.run("timer.start", { taskId: "a" });
    await clock.advance(30 * 60_000);
    await service.checkIdle();
    service.stop();
    expect(await timerRow(db)).toMatchObject({ state });
    if (state === "paused_idle") expect(await timerRow(db)).toMatchObject({ banked_s: 1200, idle_pending_s: 600, paused_at: "2026-04-01T10:20:00.000Z" });
  });

  it("a 25 min focus session paused 5 min ends 30 min after its start; Keep going resumes a plain timer", async () => {
    const { db, file, clock } = await setup();
    const { timer } = await openWindow(db, file, clock);
    const notices: [string, { key: string; run: () => void }][] = [];
    const stop = watchTimer({
      store: timer,
      now: () => Date.parse(clock.now()),
      notice: (key, _params, action) => notices.push([key, action]),
      setTimeout: (run, ms) => clock.setTimeout(run, ms),
      clearTimeout: (handle) => clock.clearTimeout(handle),
    });
    await timer.run("timer.startFocus", { taskId: "a", focusLengthMin: 25 });
    await clock.advance(10 * 60_000);
    await timer.run("timer.pause", { taskId: "a" });
    await clock.advance(5 * 60_000);
    await timer.run("timer.resume", { taskId: "a" });
    await clock.advance(15 * 60_000 - 1000);
    expect(await timerRow(db)).toMatchObject({ state: "running" });
    await clock.advance(1000);
    expect(await timerRow(db)).toMatchObject({ state: "paused", banked_s: 1500 });
    expect(notices.map(([key]) => key)).toEqual(["focus.ended"]);
    notices[0]![1].run();
    await clock.advance(1000);
    expect(timer.get().timer).toMatchObject({ state: "running", focusState: null, focusLengthMin: null });
    stop();
  });
});
