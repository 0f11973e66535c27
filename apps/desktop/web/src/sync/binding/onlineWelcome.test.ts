// The welcome record after choosing the online service: what counts as the device's own tasks, and how long the
// record is honoured.
import * as v from "valibot";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { createDeviceStorage } from "../../platform/storage";
import { memoryDevice } from "../../platform/testing/storage";
import { startDriver, type Driver } from "../../store/testing/driverHarness";
import { openMigratedStore } from "../../store/testing/stores";
import { chooseOnline, ONLINE_WELCOME_KEY, pendingOnlineWelcome, preselectedMerge } from "./onlineWelcome";

vi.setConfig({ testTimeout: 30_000 });

let driver: Driver;
beforeAll(async () => {
  driver = await startDriver();
}, 20_000);
afterAll(async () => {
  await driver?.stop();
});

const storage = () => {
  const device = memoryDevice();
  return createDeviceStorage(() => device.backend, () => undefined);
};
const AT = "2025-03-01T10:00:00.000Z";

describe("choosing the online service", () => {
  it.each([
    { name: "only the default list and sample rows", rows: ["l_def:1:0", "l_s:0:1", "t_s:l_s:1"], merge: false },
    { name: "a task of the user's own", rows: ["l_def:1:0", "t_mine:l_def:0"], merge: true },
    { name: "a list of the user's own", rows: ["l_def:1:0", "l_mine:0:0"], merge: true },
    { name: "a deleted task only", rows: ["l_def:1:0", "t_gone:l_def:0:deleted"], merge: false },
  ])("offers the merge next time with $name: $merge", async ({ rows, merge }) => {
    const db = await openMigratedStore(driver, "welcome");
    for (const row of rows) {
      const [id, a, b, deleted] = row.split(":");
      if (id!.startsWith("l_")) {
        await db.execute(`INSERT INTO lists (id, title, "order", created_at, updated_at, is_default, is_sample) VALUES ($1, $1, 0, $2, $2, $3, $4)`, [id, AT, Number(a), Number(b)]);
      } else {
        await db.execute(
          `INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at, is_sample, deleted_at) VALUES ($1, $2, $1, 'todo', 0, $3, $3, $4, $5)`,
          [id, a, AT, Number(b), deleted ? AT : null],
        );
      }
    }
    const store = storage();
    const switched: string[] = [];
    const now = new Date("2025-03-01T12:00:00.000Z");
    await chooseOnline({ storage: store, db, now, switchTo: async (id) => void switched.push(id) });
    expect(store.read(ONLINE_WELCOME_KEY, v.unknown(), null)).toEqual({ sourceId: "online", merge, at: now.toISOString() });
    expect(switched).toEqual(["online"]);
    await db.close();
  });

  it.each([
    { at: "2025-03-01T11:31:00.000Z", source: "online", shown: true },
    { at: "2025-03-01T11:29:00.000Z", source: "online", shown: false },
    { at: "2025-03-01T12:00:50.000Z", source: "online", shown: true },
    { at: "2025-03-01T12:01:10.000Z", source: "online", shown: false },
    { at: "2025-03-01T11:59:00.000Z", source: "ds_x", shown: false },
    { at: "not a time", source: "online", shown: false },
  ])("shows the welcome for a record made at $at for $source: $shown", ({ at, source, shown }) => {
    const store = storage();
    store.write(ONLINE_WELCOME_KEY, { sourceId: source, merge: true, at });
    expect(pendingOnlineWelcome(store, "online", new Date("2025-03-01T12:00:00.000Z")) !== null).toBe(shown);
  });

  it("preselects upload unless This device syncs with a server of its own", () => {
    expect([preselectedMerge(null), preselectedMerge("Home NAS"), preselectedMerge("")]).toEqual(["upload", null, null]);
  });
});
