// The apply step and the deletions feed on the real store through the driver.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { fixedZone } from "../domain/dates";
import type { SqlExecutor } from "../store/executor";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { openMigratedStore, TEST_ORIGIN } from "../store/testing/stores";
import { applyChanges, applyDeletions, parkedChanges, type ApplyOptions } from "./apply";
import { putList, putTask, stamp } from "./testing/devices";
import type { ChangeRecord } from "./wire";

vi.setConfig({ testTimeout: 30_000 });

let driver: Driver;

beforeAll(async () => {
  driver = await startDriver();
}, 20_000);

afterAll(async () => {
  await driver?.stop();
});

async function store(): Promise<SqlExecutor> {
  const db = await openMigratedStore(driver, "apply");
  await putList(db, "l1", "Home", stamp(1));
  await putTask(db, "t1", "l1", "Milk", stamp(1));
  return db;
}

function task(fields: Record<string, unknown>, at: string, origin = "dev_x"): ChangeRecord {
  const row = { id: "t1", list_id: "l1", title: "Milk", status: "todo", order: 0, created_at: stamp(1), updated_at: at, ...fields };
  return { entity: "task", id: String(row.id), op: "put", data: row, updatedAt: at, origin };
}

const opts = (extra: Partial<ApplyOptions> = {}): ApplyOptions => ({ origin: TEST_ORIGIN, filterOwnOrigin: true, zone: fixedZone(0), log: () => undefined, ...extra });
const t1 = async (db: SqlExecutor, columns = "title") => (await db.select(`SELECT ${columns} FROM tasks WHERE id = 't1'`))[0];

describe("apply", () => {
  it.each([
    ["equal stamps in one page: the greater origin", [task({ title: "Z" }, stamp(5), "dev_z"), task({ title: "Y" }, stamp(5), "dev_y")], "Z"],
    ["equal stamps and origins: the later one", [task({ title: "First" }, stamp(5)), task({ title: "Second" }, stamp(5))], "Second"],
    ["an older put leaves the row", [task({ title: "Old" }, "2025-01-01T00:00:00.000Z")], "Milk"],
    ["a put of this replica's own origin is ignored", [task({ title: "Mine" }, stamp(5), TEST_ORIGIN)], "Milk"],
  ])("%s", async (_name, changes, title) => {
    const db = await store();
    await applyChanges(db, changes, opts());
    expect(await t1(db)).toEqual({ title });
  });

  it("keeps unknown fields in extra_json, device-local values, and captures nothing", async () => {
    const db = await store();
    await db.execute("UPDATE tasks SET time_spent_seconds = 42");
    const result = await applyChanges(db, [task({ foo: [1], extra_json: '{"a":1}', time_spent_seconds: 999 }, stamp(5))], opts());
    expect(result).toEqual({ applied: 1, ignored: 0, skipped: [] });
    expect(await t1(db, "extra_json, time_spent_seconds, row_origin")).toEqual({ extra_json: '{"a":1,"foo":[1]}', time_spent_seconds: 42, row_origin: "dev_x" });
    expect(await db.select("SELECT COUNT(*) AS n FROM task_versions")).toEqual([{ n: 0 }]);
  });

  it("turns an older client's due timestamp into a local date, time and default reminder", async () => {
    const db = await store();
    await applyChanges(db, [task({ due_date: "2025-03-04T15:30:00.000Z", start_date: "2025-03-01T09:00:00.000Z" }, stamp(5))], opts());
    expect(await t1(db, "due_date, due_time, reminder_offset_min, start_date")).toEqual({
      due_date: "2025-03-04",
      due_time: "15:30",
      reminder_offset_min: 5,
      start_date: "2025-03-01",
    });
  });

  it("lets a share channel write only rows new here or already in that share", async () => {
    const db = await store();
    const share = { entity: "task", id: "t9", op: "put" as const, data: { id: "t9", list_id: "l1", title: "New", status: "todo", order: 0, created_at: stamp(1), updated_at: stamp(5) }, updatedAt: stamp(5), origin: "dev_x" };
    const result = await applyChanges(db, [task({ title: "Taken" }, stamp(5)), share], opts({ shareId: "S1" }));
    expect(result.skipped).toEqual([{ entity: "task", id: "t1", error: "row is outside share S1" }]);
    expect(await t1(db)).toEqual({ title: "Milk" });
    expect(await db.select("SELECT entity, id, share_id FROM row_shares")).toEqual([{ entity: "task", id: "t9", share_id: "S1" }]);
  });

  it("parks a put whose parent is missing and applies it once the parent arrives", async () => {
    const db = await store();
    const orphan = { ...task({ id: "t5", list_id: "l5" }, stamp(5)), id: "t5" };
    const first = await applyChanges(db, [orphan], opts({ parkPrefix: "parked||" }));
    expect(first.skipped.map((s) => s.id)).toEqual(["t5"]);
    expect(await parkedChanges(db, "parked||")).toEqual([orphan]);
    const list = { entity: "list", id: "l5", op: "put" as const, data: { id: "l5", title: "Five", order: 0, created_at: stamp(1), updated_at: stamp(5) }, updatedAt: stamp(5), origin: "dev_x" };
    const second = await applyChanges(db, [...(await parkedChanges(db, "parked||")), list], opts({ parkPrefix: "parked||", parked: new Set(["parked||task:t5"]) }));
    expect(second).toEqual({ applied: 2, ignored: 0, skipped: [] });
    expect(await parkedChanges(db, "parked||")).toEqual([]);
  });
});

describe("deletion records", () => {
  it("removes what is not newer, soft-deletes a task with a newer subtask and a list that still holds tasks", async () => {
    const db = await store();
    await putTask(db, "t2", "l1", "Sub", stamp(9));
    await db.execute("UPDATE tasks SET parent_id = 't1' WHERE id = 't2'");
    await putList(db, "l2", "Empty", stamp(1));
    const logs: string[] = [];
    const affected = await applyDeletions(
      db,
      [
        { entity: "task", id: "t1", deletedAt: "2025-03-01T12:05:00+02:00" },
        { entity: "list", id: "l1", deletedAt: stamp(5) },
        { entity: "list", id: "l2", deletedAt: stamp(5) },
        { entity: "task_version", id: "v", deletedAt: stamp(5) },
        { entity: "task_tag", id: "only-one-part", deletedAt: stamp(5) },
      ],
      (m) => logs.push(m),
    );
    expect(affected).toBe(3);
    expect(await db.select("SELECT id, deleted_at FROM tasks ORDER BY id")).toEqual([
      { id: "t1", deleted_at: "2025-03-01T10:05:00.000Z" },
      { id: "t2", deleted_at: null },
    ]);
    expect(await db.select("SELECT id, deleted_at FROM lists ORDER BY id")).toEqual([{ id: "l1", deleted_at: stamp(5) }]);
    expect(logs).toEqual([
      "[data] invalid deletion record v: entity is not a deletable wire entity",
      "[data] invalid deletion record only-one-part: id does not fit the entity's key",
    ]);
  });
});
