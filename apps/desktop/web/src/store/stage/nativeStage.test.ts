// The native stage against the real store through the driver, with a local storage and Web Locks that
// outlive the windows of a test as the browser's do.
import { afterEach, describe, expect, it, vi } from "vitest";
import { StorageError } from "../../domain/errors";
import type { ApplyContext, WriteOp } from "../../domain/writeOps";
import { openStoreExecutor, type SqlExecutor } from "../executor";
import { startDriver, type Driver } from "../testing/driverHarness";
import { MemoryStageLocks, MemoryStageStorage } from "../testing/stageDoubles";
import { newStoreFile, openMigratedStore } from "../testing/stores";
import { TestClock } from "../testing/testClock";
import { createNativeStage, type NativeStageOptions } from "./nativeStage";

vi.setConfig({ testTimeout: 60_000 });

const NOW = "2025-03-01T09:00:00.000Z";
const ctx: ApplyContext = { now: NOW, origin: "command" };

const drivers: Driver[] = [];
afterEach(async () => {
  for (const driver of drivers.splice(0)) await driver.stop();
  vi.restoreAllMocks();
});

async function driverWithStore(): Promise<{ driver: Driver; db: SqlExecutor; file: string }> {
  const driver = await startDriver();
  drivers.push(driver);
  const file = newStoreFile("stage");
  const db = await openMigratedStore(driver, "stage", "main", file);
  return { driver, db, file };
}

const insertList = (id: string): WriteOp[] => [
  { kind: "list.insert", row: { id, title: id } },
  { kind: "task.insert", row: { id: `task_in_${id}`, listId: id, title: "Task" } },
];

const count = async (db: SqlExecutor, sql: string) => Number((await db.select(sql))[0]!.n);
const receipts = (db: SqlExecutor) => db.select("SELECT key FROM device_meta WHERE key LIKE 'native!_stage:%' ESCAPE '!' ORDER BY key");

function stageOf(base: Omit<NativeStageOptions, "log">, log = vi.fn()) {
  return { log, stage: createNativeStage({ ...base, log }) };
}

describe("staging", () => {
  it("records the same operation list once, commits it with a receipt and then removes entry and receipt", async () => {
    const { db, file } = await driverWithStore();
    const storage = new MemoryStageStorage();
    const stage = await createNativeStage({ executor: db, file, storage, locks: new MemoryStageLocks().window() });
    const ops = insertList("list_one");
    expect(stage.stage(ops, ctx)).toBe(true);
    expect(stage.stage(ops, ctx)).toBe(true);
    expect(storage.entries()).toHaveLength(1);
    expect(stage.stage([], ctx)).toBe(true);

    const result = await stage.apply(ops, ctx);
    expect(result.scope.listIds).toEqual(["list_one"]);
    expect(result.rowsAffected).toBe(3);
    expect(storage.entries()).toEqual([]);
    expect(await receipts(db)).toEqual([]);
    expect(await count(db, "SELECT count(*) AS n FROM tasks")).toBe(1);
  });

  it("keeps the entries of several waiting commits as staged, whatever order they commit in", async () => {
    const { db, file } = await driverWithStore();
    const storage = new MemoryStageStorage();
    const stage = await createNativeStage({ executor: db, file, storage, locks: new MemoryStageLocks().window() });
    const titles = () => storage.entries().map((entry) => (entry as { ops: { row: { title: string } }[] }).ops[0]!.row.title);
    const [a, b, c, d] = ["list_a", "list_b", "list_c", "list_d"].map(insertList);
    for (const ops of [a, b, c]) expect(stage.stage(ops, ctx)).toBe(true);
    // What commits is what was staged, not what the operations became since.
    (b![0] as { row: { title: string } }).row.title = "changed after staging";
    expect(titles()).toEqual(["list_a", "list_b", "list_c"]);
    await stage.apply(b!, ctx);
    expect(titles()).toEqual(["list_a", "list_c"]);
    // A write the storage refuses leaves the list as it was, and the next one goes on from there.
    storage.refuseWrites = true;
    expect(stage.stage(d!, ctx)).toBe(false);
    storage.refuseWrites = false;
    expect(stage.stage(d!, ctx)).toBe(true);
    await stage.apply(a!, ctx);
    expect(titles()).toEqual(["list_c", "list_d"]);
    await stage.apply(d!, ctx);
    await stage.apply(c!, ctx);
    expect(storage.entries()).toEqual([]);
    expect((await db.select("SELECT title FROM lists ORDER BY id")).map((row) => row.title)).toEqual(["list_a", "list_b", "list_c", "list_d"]);
  });

  it("commits without painting when local storage cannot hold the entry", async () => {
    const { db, file } = await driverWithStore();
    const storage = new MemoryStageStorage();
    const { log, stage } = stageOf({ executor: db, file, storage, locks: null });
    const ready = await stage;
    storage.refuseWrites = true;
    expect(ready.stage(insertList("list_full"), ctx)).toBe(false);
    expect(log).toHaveBeenCalledWith("[native] stage journal could not hold a write; committing without optimistic paint");
    await ready.apply(insertList("list_full"), ctx);
    expect(await count(db, "SELECT count(*) AS n FROM lists")).toBe(1);
  });

  it("drops a refused entry, but keeps one that failed because the store was locked", async () => {
    const { db, file } = await driverWithStore();
    const storage = new MemoryStageStorage();
    let lockOnce = true;
    const flaky: SqlExecutor = {
      ...db,
      batch: async (statements, mode) => {
        if (lockOnce) {
          lockOnce = false;
          throw new StorageError("locked");
        }
        return db.batch(statements, mode);
      },
    };
    const stage = await createNativeStage({ executor: flaky, file, storage, locks: null });
    const ops = insertList("list_locked");
    stage.stage(ops, ctx);
    await expect(stage.apply(ops, ctx)).rejects.toThrow("storage error: locked");
    expect(storage.entries()).toHaveLength(1);
    await stage.apply(ops, ctx);
    expect(storage.entries()).toEqual([]);

    const duplicate = insertList("list_locked");
    stage.stage(duplicate, ctx);
    await expect(stage.apply(duplicate, ctx)).rejects.toThrow("list list_locked already exists");
    expect(storage.entries()).toEqual([]);
  });
});

describe("recovery", () => {
  it("applies an entry exactly once after the driver was killed between staging and committing", async () => {
    const { driver, db, file } = await driverWithStore();
    const storage = new MemoryStageStorage();
    const locks = new MemoryStageLocks();
    const firstWindow = locks.window();
    const first = await createNativeStage({ executor: db, file, storage, locks: firstWindow });
    expect(first.stage(insertList("list_crash"), ctx)).toBe(true);
    await driver.kill();
    firstWindow.close();

    const again = await startDriver({ home: driver.home });
    drivers.push(again);
    const reopened = openStoreExecutor(file, again.bridge());
    await createNativeStage({ executor: reopened, file, storage, locks: locks.window() });
    expect(storage.entries()).toEqual([]);
    expect(await count(reopened, "SELECT count(*) AS n FROM lists WHERE id = 'list_crash'")).toBe(1);
    expect(await count(reopened, "SELECT count(*) AS n FROM tasks WHERE list_id = 'list_crash'")).toBe(1);
    expect(await receipts(reopened)).toEqual([]);
    // A third window finds nothing left to apply.
    await createNativeStage({ executor: reopened, file, storage, locks: locks.window() });
    expect(await count(reopened, "SELECT count(*) AS n FROM lists")).toBe(1);
  });

  it("without Web Locks, applies what the page before left under the shared key when the next page starts", async () => {
    const { db, file } = await driverWithStore();
    const storage = new MemoryStageStorage();
    const before = await createNativeStage({ executor: db, file, storage, locks: null });
    before.stage(insertList("list_reloaded"), ctx);
    await createNativeStage({ executor: db, file, storage, locks: null });
    expect(storage.entries()).toEqual([]);
    expect(await count(db, "SELECT count(*) AS n FROM lists")).toBe(1);
  });

  it("removes an entry whose receipt shows it was committed, applying nothing again", async () => {
    const { db, file } = await driverWithStore();
    const storage = new MemoryStageStorage();
    const locks = new MemoryStageLocks();
    const window = locks.window();
    const { log, stage } = stageOf({ executor: db, file, storage, locks: window });
    const first = await stage;
    const ops = insertList("list_committed");
    first.stage(ops, ctx);
    storage.refuseWrites = true; // the commit lands, the entry cannot be removed
    await first.apply(ops, ctx);
    expect(log).toHaveBeenCalledWith("[native] committed stage journal entry retained", expect.any(String));
    storage.refuseWrites = false;
    expect(storage.entries()).toHaveLength(1);
    expect(await receipts(db)).toHaveLength(1);
    window.close();

    const later = stageOf({ executor: db, file, storage, locks: locks.window() });
    await later.stage;
    expect(storage.entries()).toEqual([]);
    expect(await receipts(db)).toEqual([]);
    expect(later.log).not.toHaveBeenCalled();
    expect(await count(db, "SELECT count(*) AS n FROM lists")).toBe(1);
  });

  it("does not apply again a committed entry whose writes would apply cleanly a second time", async () => {
    const { db, file } = await driverWithStore();
    const storage = new MemoryStageStorage();
    const locks = new MemoryStageLocks();
    const window = locks.window();
    const first = await createNativeStage({ executor: db, file, storage, locks: window, log: () => undefined });
    await first.apply(insertList("list_edit"), ctx);
    const edit: WriteOp[] = [{ kind: "list.update", id: "list_edit", patch: { title: "Edited" } }];
    first.stage(edit, ctx);
    storage.refuseWrites = true; // the commit lands, the entry cannot be removed
    await first.apply(edit, ctx);
    storage.refuseWrites = false;
    const committed = await db.select("SELECT title, updated_at FROM lists WHERE id = 'list_edit'");
    window.close();

    const later = stageOf({ executor: db, file, storage, locks: locks.window() });
    await later.stage;
    expect(storage.entries()).toEqual([]);
    expect(await receipts(db)).toEqual([]);
    expect(await db.select("SELECT title, updated_at FROM lists WHERE id = 'list_edit'")).toEqual(committed);
  });

  it("leaves the lists of live windows alone, drops a refused entry and goes on with the next", async () => {
    const { db, file } = await driverWithStore();
    const storage = new MemoryStageStorage();
    const locks = new MemoryStageLocks();
    const alive = await createNativeStage({ executor: db, file, storage, locks: locks.window() });
    alive.stage(insertList("list_alive"), ctx);
    const goneWindow = locks.window();
    const gone = await createNativeStage({ executor: db, file, storage, locks: goneWindow });
    gone.stage([{ kind: "task.update", id: "task_missing", patch: { title: "x" } }], ctx);
    gone.stage(insertList("list_gone"), ctx);
    goneWindow.close();

    const { log, stage } = stageOf({ executor: db, file, storage, locks: locks.window() });
    await stage;
    expect(log).toHaveBeenCalledWith("[native] refused staged write dropped on recovery", expect.any(String), expect.anything());
    expect((await db.select("SELECT id FROM lists ORDER BY id")).map((r) => r.id)).toEqual(["list_gone"]);
    expect(storage.entries()).toHaveLength(1); // the live window's own entry
  });

  it("waits for a locked store and tries again with the back-off of failed saves", async () => {
    const { db, file } = await driverWithStore();
    const storage = new MemoryStageStorage();
    const locks = new MemoryStageLocks();
    const goneWindow = locks.window();
    const gone = await createNativeStage({ executor: db, file, storage, locks: goneWindow });
    gone.stage(insertList("list_later"), ctx);
    goneWindow.close();

    let locked = 2;
    const busy: SqlExecutor = {
      ...db,
      batch: async (statements, mode) => {
        if (locked > 0) {
          locked--;
          throw new StorageError("locked");
        }
        return db.batch(statements, mode);
      },
    };
    const clock = new TestClock();
    const { log, stage } = stageOf({ executor: busy, file, storage, locks: locks.window(), scheduler: clock, clock });
    await stage;
    expect(log).toHaveBeenCalledWith("[native] stage recovery waits for the store");
    expect(storage.entries()).toHaveLength(1);
    await clock.advance(1000);
    await vi.waitFor(() => expect(clock.waits).toEqual([1000, 2000]));
    await clock.advance(2000);
    await vi.waitFor(() => expect(storage.entries()).toEqual([]));
    expect(await count(db, "SELECT count(*) AS n FROM lists")).toBe(1);
  });

  it("deletes receipts that outlived their entries by age", async () => {
    const { db, file } = await driverWithStore();
    await db.execute("INSERT INTO device_meta (key, value) VALUES ('native_stage:old', '1'), ('native_stage:recent', $1)", [NOW]);
    await createNativeStage({ executor: db, file, storage: new MemoryStageStorage(), locks: null, clock: { now: () => NOW } });
    expect(await receipts(db)).toEqual([{ key: "native_stage:recent" }]);
    expect(await count(db, "SELECT count(*) AS n FROM device_meta WHERE key = 'native_stage_epoch'")).toBe(1);
  });
});
