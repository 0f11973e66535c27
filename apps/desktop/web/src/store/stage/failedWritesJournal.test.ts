// The failed-writes journal in the store plug-in's file through the driver, and its retries on a test clock.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { deterministicIdGenerator } from "../../domain/ids";
import { startDriver, type Driver } from "../testing/driverHarness";
import { TestClock } from "../testing/testClock";
import { FailedWritesJournal, memoryJournalStorage, nativeJournalStorage } from "./failedWritesJournal";

vi.setConfig({ testTimeout: 30_000 });

let driver: Driver;

beforeAll(async () => {
  driver = await startDriver();
}, 20_000);

afterAll(async () => {
  await driver?.stop();
});

describe("the journal in the plug-in's file", () => {
  it("keeps one entry per edited field, the later one, and removes it once committed", async () => {
    const clock = new TestClock();
    const storage = nativeJournalStorage(driver.bridge());
    const journal = new FailedWritesJournal({ storage, sourceId: "device", ids: deterministicIdGenerator(), clock });
    const other = new FailedWritesJournal({ storage, sourceId: "online", ids: deterministicIdGenerator(), clock });
    const first = await journal.writeAhead({ entity: "task", entityId: "task_1", field: "title", value: "Draft" });
    await clock.advance(1000);
    const second = await journal.writeAhead({ entity: "task", entityId: "task_1", field: "title", value: "Final" });
    await journal.writeAhead({ entity: "task", entityId: "task_1", field: "notes", value: "Some notes" });
    expect(first).not.toBe(second);
    expect((await journal.entries()).map((e) => [e.field, e.value])).toEqual([
      ["title", "Final"],
      ["notes", "Some notes"],
    ]);
    expect(await other.count()).toBe(0);
    await journal.committed(second);
    expect((await journal.entries()).map((e) => e.field)).toEqual(["notes"]);
    // The file holds what the page wrote, whichever window reads it.
    expect((await storage.list()).map((e) => e.value)).toEqual(["Some notes"]);
  });
});

describe("retries", () => {
  it("wait 1, 2, 4, 8, 16, 30, 30 seconds while a save keeps failing, and stop when it succeeds", async () => {
    const clock = new TestClock();
    const journal = new FailedWritesJournal({ storage: memoryJournalStorage(), sourceId: "device", ids: deterministicIdGenerator(), clock, scheduler: clock });
    let attempts = 0;
    journal.scheduleRetry("pc_1", async () => ++attempts === 7);
    for (const seconds of [1, 2, 4, 8, 16, 30, 30]) await clock.advance(seconds * 1000);
    await vi.waitFor(() => expect(attempts).toBe(7));
    expect(clock.waits).toEqual([1, 2, 4, 8, 16, 30, 30].map((s) => s * 1000));
    expect(journal.retrying()).toEqual([]);
  });

  it("are cancelled by a commit, by a newer write-ahead of the same field and by dispose", async () => {
    const clock = new TestClock();
    const journal = new FailedWritesJournal({ storage: memoryJournalStorage(), sourceId: "device", ids: deterministicIdGenerator(), clock, scheduler: clock });
    const run = vi.fn(async () => false);
    const title = await journal.writeAhead({ entity: "task", entityId: "task_1", field: "title", value: "A" });
    journal.scheduleRetry(title, run);
    await journal.writeAhead({ entity: "task", entityId: "task_1", field: "title", value: "B" });
    const notes = await journal.writeAhead({ entity: "task", entityId: "task_1", field: "notes", value: "N" });
    journal.scheduleRetry(notes, run);
    await journal.committed(notes);
    journal.scheduleRetry("pc_other", run);
    journal.dispose();
    journal.scheduleRetry("pc_late", run);
    await clock.advance(60_000);
    expect(run).not.toHaveBeenCalled();
    expect(clock.pending()).toBe(0);
  });
});
