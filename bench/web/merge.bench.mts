// Merging 10,000 device tasks into an empty replica (the upload of "use the online service"), against the
// sync engine applying the same rows, queued for push, to another empty replica in the same run (median of 3).
import { startDriver } from "../../apps/desktop/web/src/store/testing/driverHarness";
import { openStoreExecutor, type SqlExecutor, type Statement } from "../../apps/desktop/web/src/store/executor";
import { migrateStore } from "../../apps/desktop/web/src/store/migrations/runner";
import { createStoreBridge } from "../../apps/desktop/web/src/sync/channel";
import { snapshot } from "../../apps/desktop/web/src/sync/wire";
import { mergeStores } from "../../apps/desktop/web/src/sync/binding/merge";
import { median } from "./timing.mjs";

const RUNS = 3;
const TASKS = 10_000;
const AT = "2025-01-01T00:00:00.000Z";

function deviceRows(): Statement[] {
  const statements: Statement[] = [
    { sql: `INSERT INTO lists (id, title, "order", created_at, updated_at, is_default) VALUES ('l_inbox', 'Inbox', 0, $1, $1, 1)`, params: [AT] },
    { sql: `INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ('l_work', 'Work', 1, $1, $1)`, params: [AT] },
  ];
  for (let i = 0; i < TASKS; i++) {
    statements.push({
      sql: `INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at) VALUES ($1, $2, $3, 'todo', $4, $5, $5)`,
      params: [`task_${i}`, i % 2 === 0 ? "l_inbox" : "l_work", `Task number ${i}`, i, AT],
    });
  }
  return statements;
}

async function emptyReplica(driver: Awaited<ReturnType<typeof startDriver>>, file: string): Promise<SqlExecutor> {
  const db = openStoreExecutor(file, driver.bridge());
  await migrateStore(db, { origin: "dev_bench:online" });
  return db;
}

export async function mergeBenchmarks(): Promise<void> {
  const driver = await startDriver();
  const merges: number[] = [];
  const applies: number[] = [];
  try {
    const device = openStoreExecutor("merge-device.db", driver.bridge());
    await migrateStore(device, { origin: "dev_bench" });
    await device.batch(deviceRows(), "atomic");
    for (let run = 0; run < RUNS; run++) {
      const replica = await emptyReplica(driver, `merge-replica-${run}.db`);
      let start = performance.now();
      await mergeStores({ from: device, into: replica, fromOrigin: "dev_bench", intoOrigin: "dev_bench:online", scope: "personal", dropSample: true, foldDefault: true, queueOrigin: "dev_bench:online", label: "upload" });
      merges.push(performance.now() - start);

      const base = await emptyReplica(driver, `merge-base-${run}.db`);
      start = performance.now();
      const rows = (await snapshot(device, { kind: "personal" }, "dev_bench")).map((c) => ({ ...c, origin: "dev_bench:online" }));
      await createStoreBridge({ executor: base, origin: "dev_bench:online" }).applyChanges(rows, { filterOwnOrigin: false, queue: { scope: null } });
      applies.push(performance.now() - start);
      await replica.close();
      await base.close();
    }
    await device.close();
  } finally {
    await driver.stop();
  }
  const m = median(merges);
  const base = median(applies);
  console.log(
    `sync.merge ratio ${(m / base).toFixed(2)} median ${m.toFixed(0)} ms: ${TASKS} device tasks merged into an empty replica and queued for push ` +
      `(median of ${RUNS}; the engine applying the same rows ${base.toFixed(0)} ms)`,
  );
}
