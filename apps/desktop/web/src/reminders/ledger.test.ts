// The reminder ledger on the real store through the driver: its writes, and the poller's rule that nothing is
// delivered before the ledger is written.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { NotFoundError } from "../domain/errors";
import type { WriteOp } from "../domain/writeOps";
import { createRepositories } from "../store/repositories/index";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { openMigratedStore } from "../store/testing/stores";
import type { ReminderRecord, ReminderTaskView } from "./planner";
import { createReminderPoller } from "./poller";

vi.setConfig({ testTimeout: 60_000 });

let driver: Driver;
beforeAll(async () => {
  driver = await startDriver();
}, 20_000);
afterAll(async () => {
  await driver?.stop();
});

const NOW = "2026-05-04T10:00:00.000Z";

async function store() {
  const db = await openMigratedStore(driver, "ledger");
  const repos = createRepositories(db, { clock: { now: () => NOW } });
  await repos.context.apply(
    [
      { kind: "list.insert", row: { id: "list_l", title: "L" } },
      { kind: "task.insert", row: { id: "t1", listId: "list_l", title: "One", dueDate: "2026-05-04", dueTime: "09:00", reminderOffsetMin: 0 } },
      { kind: "task.insert", row: { id: "t2", listId: "list_l", title: "Two", dueDate: "2026-05-04", dueTime: "09:30", reminderOffsetMin: 0 } },
    ] as WriteOp[],
    { now: NOW, origin: "command" },
  );
  return { db, repos };
}

describe("reminder ledger", () => {
  it("an upsert for a missing task fails with the task not-found error and writes nothing, not even its delete", async () => {
    const { repos } = await store();
    await repos.reminders.upsert({ taskId: "t1", fireSignature: "sig-1", firedAt: null, snoozedUntil: null });
    const write = repos.context.apply(
      [
        { kind: "reminder.upsert", entry: { taskId: "t1", fireSignature: "sig-2", firedAt: NOW, snoozedUntil: null } },
        { kind: "reminder.upsert", entry: { taskId: "missing", fireSignature: "sig-x", firedAt: NOW, snoozedUntil: null } },
      ],
      { now: NOW, origin: "command", system: true },
    );
    await expect(write).rejects.toSatisfy((error) => error instanceof NotFoundError && /task missing/.test((error as Error).message));
    expect(await repos.reminders.all()).toEqual([{ taskId: "t1", fireSignature: "sig-1", firedAt: null, snoozedUntil: null }]);
  });

  it("reads the whole ledger each time, keeping the records of rows that came back unchanged", async () => {
    const { repos } = await store();
    const entry = (taskId: string, firedAt: string | null) => ({ taskId, fireSignature: `sig-${taskId}`, firedAt, snoozedUntil: null });
    await repos.reminders.upsert(entry("t1", null));
    await repos.reminders.upsert(entry("t2", null));
    const first = await repos.reminders.all();
    await repos.reminders.upsert(entry("t2", NOW));
    const second = await repos.reminders.all();
    expect(second).toEqual([entry("t1", null), entry("t2", NOW)]);
    expect(second[0]).toBe(first[0]);
    await repos.reminders.remove("t1");
    expect(await repos.reminders.all()).toEqual([entry("t2", NOW)]);
  });

  it("a failed ledger write delivers nothing, and the next run delivers those reminders once", async () => {
    const { db, repos } = await store();
    let failNext = true;
    const delivered: ReminderRecord[] = [];
    const tasks: ReminderTaskView[] = (await repos.tasks.listAll({ includeDeleted: true })).map((task) => ({ ...task, locked: false }));
    const poller = createReminderPoller({
      mainRole: true,
      source: { status: () => "loaded", tasks: () => tasks, subscribe: () => () => undefined },
      ledger: {
        all: () => repos.reminders.all(),
        existing: async (ids) => (await db.select("SELECT id FROM tasks")).map((row) => String(row.id)).filter((id) => ids.includes(id)),
        async apply(ops, now) {
          // The write reaches the store but fails there: a row of a task that does not exist fails the batch.
          const extra: WriteOp[] = failNext ? [{ kind: "reminder.upsert", entry: { taskId: "gone", fireSignature: "s", firedAt: now, snoozedUntil: null } }] : [];
          failNext = false;
          await repos.context.apply([...ops, ...extra], { now, origin: "command", system: true });
        },
      },
      settings: () => ({ dueReminders: true, allDayReminderTime: "09:00", notifPausedUntil: null }),
      delivery: { show: async (r) => void delivered.push(r), fallback: async (r) => void delivered.push(r), withdraw: () => undefined },
      now: () => Date.parse(NOW),
      timers: { setInterval: () => 0, clearInterval: () => undefined, setTimeout: () => 0, clearTimeout: () => undefined },
      log: () => undefined,
      zone: () => 0,
    });
    poller.start();
    await poller.refresh();
    expect(delivered).toEqual([]);
    expect(await repos.reminders.all()).toEqual([]);
    await poller.refresh();
    await poller.refresh();
    expect(delivered.map((r) => r.taskId)).toEqual(["t1", "t2"]);
    expect((await repos.reminders.all()).map((row) => [row.taskId, row.firedAt])).toEqual([
      ["t1", NOW],
      ["t2", NOW],
    ]);
    poller.stop();
  });
});
