// Counting what a source has not synced, against the real store through the driver.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { memoryJournalStorage } from "../../store/stage/failedWritesJournal";
import { startDriver, type Driver } from "../../store/testing/driverHarness";
import { openMigratedStore } from "../../store/testing/stores";
import { pendingOfSource } from "./pending";

vi.setConfig({ testTimeout: 30_000 });

let driver: Driver;
beforeAll(async () => {
  driver = await startDriver();
}, 20_000);
afterAll(async () => {
  await driver?.stop();
});

const NOW = "2026-01-01T00:00:00.000Z";

async function journalWith(...sources: string[]) {
  const journal = memoryJournalStorage();
  for (const [i, sourceId] of sources.entries())
    await journal.append({ id: `fw_${i}`, sourceId, entity: "task", entityId: `task_${i}`, field: "title", value: "x", attemptedAt: NOW });
  return journal;
}

describe("pending changes of a source", () => {
  it("counts the outbox, the waiting commits and the source's journal entries, on an unopened replica read-only", async () => {
    const db = await openMigratedStore(driver, "pending", "main", "nimbra-src-ds_lab.db");
    await db.execute("INSERT INTO sync_outbox (entity, id, op, data, updated_at, origin) VALUES ('task', 'task_a', 'put', '{}', $1, 'o')", [NOW]);
    await db.execute("INSERT INTO sync_outbox (entity, id, op, data, updated_at, origin) VALUES ('task', 'task_b', 'put', '{}', $1, 'o')", [NOW]);
    await db.execute("INSERT INTO pending_commits (id, kind, payload, commit_at, created_at) VALUES ('pc_1', 'k', '{}', $1, $1)", [NOW]);
    const journal = await journalWith("ds_lab", "local", "ds_lab");
    // Open in this window: counted on the open store.
    expect(await pendingOfSource({ sourceId: "ds_lab", open: db, bridge: driver.bridge(), journal })).toBe(5);
    await db.close();
    // Not open: read from its file, which stays as it was.
    expect(await pendingOfSource({ sourceId: "ds_lab", open: null, bridge: driver.bridge(), journal })).toBe(5);
    const again = await openMigratedStore(driver, "pending", "main", "nimbra-src-ds_lab.db");
    expect(await again.select("SELECT COUNT(*) AS n FROM sync_outbox")).toEqual([{ n: 2 }]);
    await again.close();
  });

  it("is unknown for a replica that cannot be read", async () => {
    const journal = await journalWith();
    expect(await pendingOfSource({ sourceId: "ds_never", open: null, bridge: driver.bridge(), journal })).toBeNull();
  });
});
