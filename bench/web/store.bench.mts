// The store layer against the real store through the driver: migrating an empty store through the whole
// ladder, and reading 10,000 tasks through the repositories. Each against a baseline measured in the same run.
import { openStoreExecutor, type SqlExecutor, type Statement } from "../../apps/desktop/web/src/store/executor";
import { LADDER } from "../../apps/desktop/web/src/store/migrations/ladder";
import { migrateStore } from "../../apps/desktop/web/src/store/migrations/runner";
import { createRepositories } from "../../apps/desktop/web/src/store/repositories/index";
import { startDriver, type Driver } from "../../apps/desktop/web/src/store/testing/driverHarness";

const RUNS = 7;
const TASKS = 10_000;
const LISTS = 20;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

async function timed(work: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

/** Every schema statement of the ladder, in order, as one batch: the schema without the runner. */
function schemaInOneBatch(): Statement[] {
  return LADDER.flatMap((m) => [...(m.addColumns ?? []).map((c) => ({ sql: c.statement })), ...m.ddl.map((sql) => ({ sql }))]);
}

async function migrate(driver: Driver): Promise<void> {
  const ladder: number[] = [];
  const oneBatch: number[] = [];
  for (let run = 0; run <= RUNS; run++) {
    const db = openStoreExecutor(`migrate-${run}.db`, driver.bridge());
    const plain = openStoreExecutor(`schema-${run}.db`, driver.bridge());
    const a = await timed(() => migrateStore(db, { origin: "dev_bench" }));
    const b = await timed(() => plain.batch(schemaInOneBatch(), "atomic"));
    if (run > 0) {
      ladder.push(a);
      oneBatch.push(b);
    }
    await db.close();
    await plain.close();
  }
  const m = median(ladder);
  const base = median(oneBatch);
  console.log(
    `store.migrate ratio ${(m / base).toFixed(2)}: an empty store to v26 in ${m.toFixed(1)} ms (median of ${RUNS}; ` +
      `the same schema statements as one batch ${base.toFixed(1)} ms)`,
  );
}

async function seed(db: SqlExecutor): Promise<void> {
  const now = "2025-01-01T00:00:00.000Z";
  const statements: Statement[] = [];
  for (let l = 0; l < LISTS; l++) {
    statements.push({
      sql: `INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ($1, $2, $3, $4, $4)`,
      params: [`list_${l}`, `List ${l}`, l, now],
    });
  }
  for (let t = 0; t < TASKS; t++) {
    const list = `list_${t % LISTS}`;
    // Every fourth task is a sub-task of the task before it.
    const parent = t % 4 === 3 ? `task_${t - 1}` : null;
    statements.push({
      sql: `INSERT INTO tasks (id, list_id, parent_id, title, status, "order", created_at, updated_at, due_date, importance)
            VALUES ($1, $2, $3, $4, $5, $6, $7, $7, $8, 'medium')`,
      params: [`task_${t}`, list, parent, `Task number ${t}`, t % 3 === 0 ? "done" : "open", t, now, t % 2 ? "2025-03-01" : null],
    });
    if (parent === null) {
      statements.push({ sql: `INSERT INTO task_lists (task_id, list_id, "order") VALUES ($1, $2, $3)`, params: [`task_${t}`, list, t] });
    }
  }
  await db.batch(statements, "atomic");
}

async function listAll(driver: Driver): Promise<void> {
  const db = openStoreExecutor("listall.db", driver.bridge());
  await migrateStore(db, { origin: "dev_bench" });
  await seed(db);
  const repos = createRepositories(db);
  const bridge = driver.bridge();
  const { db: handle } = (await bridge.invoke("plugin:nimbra-db|open", { name: "listall.db", readOnly: false })) as { db: string };
  const raw = () => bridge.invoke("plugin:nimbra-db|select", { db: handle, sql: "SELECT * FROM tasks WHERE deleted_at IS NULL", params: [] });

  let listed = 0;
  const repo: number[] = [];
  const base: number[] = [];
  for (let run = 0; run <= RUNS; run++) {
    const a = await timed(async () => (listed = (await repos.tasks.listAll()).length));
    const b = await timed(raw);
    if (run > 0) {
      repo.push(a);
      base.push(b);
    }
  }
  const m = median(repo);
  const r = median(base);
  console.log(
    `store.listall ratio ${(m / r).toFixed(2)}: listAll of ${listed.toLocaleString("en-US")} tasks in ${m.toFixed(1)} ms ` +
      `(median of ${RUNS}; the raw store's select of the same rows ${r.toFixed(1)} ms)`,
  );
  await bridge.invoke("plugin:nimbra-db|close", { db: handle });
  await db.close();
}

export async function storeBenchmarks(): Promise<void> {
  const driver = await startDriver();
  try {
    await migrate(driver);
    await listAll(driver);
  } finally {
    await driver.stop();
  }
}
