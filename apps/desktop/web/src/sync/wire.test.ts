// Change capture, snapshots and scope reconciliation against the real store through the driver.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { SqlExecutor } from "../store/executor";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { openMigratedStore, TEST_ORIGIN } from "../store/testing/stores";
import { SyncChannel } from "./channel";
import { putList, putTag, putTask, stamp } from "./testing/devices";
import { captureTriggers, changeProblem, keyPartsOf, pendingCount, reconcileScopes, snapshot, wireTableOf } from "./wire";

vi.setConfig({ testTimeout: 30_000 });

let driver: Driver;

beforeAll(async () => {
  driver = await startDriver();
}, 20_000);

afterAll(async () => {
  await driver?.stop();
});

/** A migrated store whose channel has started, so local writes are captured. */
async function capturingStore(): Promise<SqlExecutor> {
  const db = await openMigratedStore(driver, "wire");
  await new SyncChannel({ executor: db, scope: null, origin: TEST_ORIGIN, clock: () => stamp(0) }).init();
  return db;
}

const outbox = (db: SqlExecutor) => db.select("SELECT entity, id, op, data, updated_at, origin, share_id FROM sync_outbox ORDER BY seq");

describe("capture", () => {
  it("captures a join row's insert, update and delete under its composite id, unstamped", async () => {
    const db = await capturingStore();
    await putList(db, "l1", "Home", stamp(1));
    await putTask(db, "t1", "l1", "Milk", stamp(1));
    await putTag(db, "g1", "errand", stamp(1));
    await db.execute("DELETE FROM sync_outbox");
    await db.execute("INSERT INTO task_tags (task_id, tag_id) VALUES ('t1', 'g1')");
    await db.execute("UPDATE task_tags SET tag_id = tag_id");
    await db.execute("DELETE FROM task_tags");
    expect((await outbox(db)).map((r) => [r.entity, r.id, r.op, r.updated_at])).toEqual([
      ["task_tag", "t1:g1", "put", ""],
      ["task_tag", "t1:g1", "put", ""],
      ["task_tag", "t1:g1", "delete", ""],
    ]);
  });

  it("captures only wire columns, stays silent while changes are applied, and stamps the origin", async () => {
    const db = await capturingStore();
    await putList(db, "l1", "Home", stamp(1));
    await putTask(db, "t1", "l1", "Milk", stamp(1));
    await db.execute("DELETE FROM sync_outbox");
    await db.execute("UPDATE tasks SET time_spent_seconds = 60 WHERE id = 't1'");
    const [row] = await outbox(db);
    const data = JSON.parse(String(row!.data)) as Record<string, unknown>;
    expect(Object.keys(data)).toEqual(wireTableOf("task")!.columns);
    expect(row).toMatchObject({ op: "put", updated_at: stamp(1), origin: TEST_ORIGIN, share_id: null });

    await db.execute("DELETE FROM sync_outbox");
    await db.execute("UPDATE sync_ctl SET applying = 1");
    await db.execute("UPDATE tasks SET title = 'Bread', updated_at = $1 WHERE id = 't1'", [stamp(2)]);
    await db.execute("UPDATE sync_ctl SET applying = 0");
    expect(await outbox(db)).toEqual([]);
    expect(await db.select("SELECT COUNT(*) AS n FROM task_versions")).toEqual([{ n: 0 }]);
  });

  it.each([
    ["sync_outbox", undefined, "capture refused: sync_outbox is device-local"],
    ["timer_state", undefined, "capture refused: timer_state is device-local"],
    ["tasks", ["id", "time_spent_seconds"], "capture refused: tasks.time_spent_seconds is not a wire column"],
    ["lists", ["id", "locked"], "capture refused: lists.locked is not a wire column"],
    ["attachments", ["path"], "capture refused: attachments.path is not a wire column"],
  ])("refuses to capture %s %j", (table, columns, message) => {
    expect(() => captureTriggers(table, columns)).toThrow(message);
  });
});

describe("change records and row ids", () => {
  it.each([
    [{ entity: "task", id: "t", op: "put", data: {}, updatedAt: "", origin: "o" }, "a put of task carries its updated_at"],
    [{ entity: "task", id: "t", op: "put", data: null, updatedAt: "x", origin: "o" }, "a put carries the row"],
    [{ entity: "task", id: "t", op: "delete", data: {}, updatedAt: "", origin: "o" }, "a delete carries null"],
    [{ entity: "task_tag", id: "t:g", op: "put", data: {}, updatedAt: "", origin: "o" }, null],
    [{ entity: "", id: "t", op: "put", data: {}, updatedAt: "", origin: "o" }, "a change names its entity"],
    [{ entity: "task", id: "t", op: "upsert", data: {}, updatedAt: "x", origin: "o" }, "a change is a put or a delete"],
    [{ entity: "task", id: "t", op: "delete", data: null, updatedAt: "", origin: "" }, "a change carries its origin"],
  ])("%j → %s", (change, problem) => {
    expect(changeProblem(change)).toBe(problem);
  });

  it.each([
    ["task_tag", "t:g", ["t", "g"]],
    ["task_tag", "t", null],
    ["task_tag", "t:", null],
    ["task_tag", "a:b:c", null],
    ["task", "t", ["t"]],
    ["task", "a:b", null],
  ])("id %s of %s", (entity, id, parts) => {
    expect(keyPartsOf(wireTableOf(entity)!, id)).toEqual(parts);
  });
});

describe("scopes", () => {
  async function sharedWorkspace(db: SqlExecutor) {
    await putList(db, "ls", "Shared", stamp(1));
    await putList(db, "lp", "Mine", stamp(1));
    await putTask(db, "t1", "ls", "In share", stamp(1));
    await putTask(db, "t2", "lp", "Personal", stamp(1));
    await db.execute("INSERT INTO comments (id, task_id, body, created_at, updated_at) VALUES ('c1', 't1', 'hi', $1, $1)", [stamp(1)]);
    await db.execute("INSERT INTO row_shares (entity, id, share_id) VALUES ('list', 'ls', 'S1')");
    await db.execute(
      "INSERT INTO shares (id, entity, entity_id, title, role, status, updated_at) VALUES ('S1', 'list', 'ls', 'Shared', 'editor', 'active', $1)",
      [stamp(1)],
    );
  }

  it("moves a shared list's tasks and their comments into the share, and back out when the task leaves", async () => {
    const db = await capturingStore();
    await sharedWorkspace(db);
    await reconcileScopes(db);
    expect(await db.select("SELECT entity, id, share_id FROM row_shares ORDER BY entity, id")).toEqual([
      { entity: "comment", id: "c1", share_id: "S1" },
      { entity: "list", id: "ls", share_id: "S1" },
      { entity: "task", id: "t1", share_id: "S1" },
    ]);
    expect(await pendingCount(db, "S1")).toBe(3); // the list, the task and its comment move to the share's outbox
    const personal = await snapshot(db, { kind: "personal" }, TEST_ORIGIN);
    expect(personal.filter((c) => c.entity !== "task_version").map((c) => c.id)).toEqual(["lp", "t2"]);
    expect((await snapshot(db, { kind: "share", shareId: "S1" }, TEST_ORIGIN)).map((c) => c.id)).toEqual(["ls", "t1", "c1"]);

    await db.execute("DELETE FROM sync_outbox");
    await db.execute("UPDATE tasks SET list_id = 'lp', updated_at = $1 WHERE id = 't1'", [stamp(2)]);
    await reconcileScopes(db);
    expect(await db.select("SELECT entity, id FROM row_shares ORDER BY entity, id")).toEqual([{ entity: "list", id: "ls" }]);
    const queued = await db.select("SELECT entity, id, op, share_id FROM sync_outbox WHERE entity = 'comment'");
    expect(queued).toEqual([{ entity: "comment", id: "c1", op: "put", share_id: null }]);
    expect(await db.select("SELECT DISTINCT share_id FROM sync_outbox")).toEqual([{ share_id: null }]);
  });

  it("takes out of the share only the task that left, with its dependency, and leaves its shared neighbour", async () => {
    const db = await capturingStore();
    await sharedWorkspace(db);
    await putTask(db, "t4", "ls", "Stays shared", stamp(1));
    await db.execute("INSERT INTO task_dependencies (id, predecessor_id, successor_id, created_at, updated_at) VALUES ('d1', 't1', 't4', $1, $1)", [stamp(1)]);
    await reconcileScopes(db);
    expect(await db.select("SELECT id FROM row_shares WHERE entity IN ('task', 'task_dependency') ORDER BY id")).toEqual([{ id: "d1" }, { id: "t1" }, { id: "t4" }]);

    await db.execute("UPDATE tasks SET list_id = 'lp', updated_at = $1 WHERE id = 't1'", [stamp(2)]);
    await reconcileScopes(db);
    expect(await db.select("SELECT entity, id, share_id FROM row_shares ORDER BY entity, id")).toEqual([
      { entity: "list", id: "ls", share_id: "S1" },
      { entity: "task", id: "t4", share_id: "S1" },
    ]);
  });

  it("keeps a dependency across two shares and a viewer's events out of every share", async () => {
    const db = await capturingStore();
    await sharedWorkspace(db);
    await putList(db, "lv", "Viewed", stamp(1));
    await putTask(db, "t3", "lv", "Viewed task", stamp(1));
    await db.execute("INSERT INTO row_shares (entity, id, share_id) VALUES ('list', 'lv', 'S2')");
    await db.execute(
      "INSERT INTO shares (id, entity, entity_id, title, role, status, updated_at) VALUES ('S2', 'list', 'lv', 'Viewed', 'viewer', 'active', $1)",
      [stamp(1)],
    );
    await db.execute("INSERT INTO task_dependencies (id, predecessor_id, successor_id, created_at, updated_at) VALUES ('d1', 't1', 't3', $1, $1)", [stamp(1)]);
    await db.execute(
      "INSERT INTO events (id, at, entity_type, entity_id, task_id, kind, payload) VALUES ('e1', $1, 'task', 't3', 't3', 'edit', '{}'), ('e2', $1, 'task', 't1', 't1', 'edit', '{}')",
      [stamp(1)],
    );
    await reconcileScopes(db);
    const registered = await db.select("SELECT entity, id, share_id FROM row_shares WHERE entity IN ('task_dependency', 'event') ORDER BY id");
    expect(registered).toEqual([{ entity: "event", id: "e2", share_id: "S1" }]);
  });
});
