// The read-only check that lets a window skip the store's migration, on the real store through the driver.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { DB_COMMAND } from "../store/bridge";
import { openStoreExecutor } from "../store/executor";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { newStoreFile, openMigratedStore, TEST_ORIGIN } from "../store/testing/stores";
import { openStore } from "./openStore";
import { storeIsCurrent } from "./storeCurrent";

vi.setConfig({ testTimeout: 60_000 });

let driver: Driver;
beforeAll(async () => {
  driver = await startDriver();
}, 20_000);
afterAll(async () => {
  await driver?.stop();
});


describe("a store read as up to date", () => {
  it.each([
    { name: "migrated for this origin", change: null, origin: TEST_ORIGIN, current: true },
    { name: "migrated for another origin", change: null, origin: "dev_other", current: false },
    { name: "with a migration still running", change: "UPDATE sync_ctl SET applying = 1 WHERE id = 1", origin: TEST_ORIGIN, current: false },
    { name: "one version behind", change: "UPDATE schema_meta SET version = version - 1 WHERE id = 1", origin: TEST_ORIGIN, current: false },
    { name: "without its origin row", change: "DELETE FROM sync_ctl", origin: TEST_ORIGIN, current: false },
  ])("$name: $current", async ({ change, origin, current }) => {
    const db = await openMigratedStore(driver, "current");
    if (change) await db.execute(change);
    expect(await storeIsCurrent(db, origin)).toBe(current);
  });

  it("is not found in a new store, which the check leaves without tables", async () => {
    const db = openStoreExecutor(newStoreFile("current"), driver.bridge());
    expect(await storeIsCurrent(db, TEST_ORIGIN)).toBe(false);
    expect(await db.select("SELECT name FROM sqlite_master WHERE type = 'table'")).toEqual([]);
  });

  it("opens without the migration's writes, and a store behind is migrated under the lock", async () => {
    const base = { bridge: driver.bridge(), rowOrigin: "dev_a", ids: { next: (kind: string) => `${kind}_1` }, now: () => Date.now(), skipWhenCurrent: true };
    const requests: string[] = [];
    const locks = { request: <T>(name: string, _options: unknown, job: () => Promise<T>) => (requests.push(name), job()) };
    const file = newStoreFile("current");
    const first = await openStore({ ...base, file, locks });
    expect(first.migration.created).toBe(true);
    expect(requests).toHaveLength(1);
    const sentBefore = driver.sent.length;
    const again = await openStore({ ...base, file, locks });
    expect(again.migration).toMatchObject({ created: false, origin: "dev_a" });
    expect(requests).toHaveLength(1);
    const sent = driver.sent.slice(sentBefore).map((one) => one.cmd);
    expect(sent.filter((cmd) => cmd !== DB_COMMAND.open && cmd !== DB_COMMAND.select)).toEqual([]);
  });

  it("asks for the lock alongside the read: a new store is migrated once it is granted, an up-to-date one opens before the grant", async () => {
    const base = { bridge: driver.bridge(), rowOrigin: "dev_a", ids: { next: (kind: string) => `${kind}_1` }, now: () => Date.now(), skipWhenCurrent: true, lockAlongside: true };
    // The lock is granted only when the test says so.
    const grants: (() => Promise<unknown>)[] = [];
    const locks = {
      request: <T>(_name: string, _options: unknown, job: () => Promise<T>) =>
        new Promise<T>((resolve, reject) => grants.push(() => job().then(resolve, reject))),
    };
    const file = newStoreFile("current");
    const first = openStore({ ...base, file, locks });
    // Asked for at once, before the store has answered the read.
    expect(grants).toHaveLength(1);
    await grants[0]!();
    expect((await first).migration.created).toBe(true);

    const sentBefore = driver.sent.length;
    const again = await openStore({ ...base, file, locks });
    expect(again.migration).toMatchObject({ created: false, origin: "dev_a" });
    expect(grants).toHaveLength(2);
    // The late grant is given back without a write.
    await grants[1]!();
    const sent = driver.sent.slice(sentBefore).map((one) => one.cmd);
    expect(sent.filter((cmd) => cmd !== DB_COMMAND.open && cmd !== DB_COMMAND.select)).toEqual([]);
  });
});
