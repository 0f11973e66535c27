// The store layer against the real store through the driver: migrating an empty store through the whole
// ladder, and reading 10,000 tasks through the repositories. Each against a baseline measured in the same run.
import { openStoreExecutor, type SqlExecutor, type Statement } from "../../apps/desktop/web/src/store/executor";
import { LADDER } from "../../apps/desktop/web/src/store/migrations/ladder";
import { migrateStore } from "../../apps/desktop/web/src/store/migrations/runner";
import { createRepositories } from "../../apps/desktop/web/src/store/repositories/index";
import { startDriver, type Driver } from "../../apps/desktop/web/src/store/testing/driverHarness";
import { compileWrites, runCompilation, writeCompiler } from "../../apps/desktop/web/src/store/writes/compiler";
import type { WriteOp } from "../../apps/desktop/web/src/domain/writeOps";
import { statSync } from "node:fs";
import { median, timed } from "./timing.mjs";

const RUNS = 7;
const TASKS = 10_000;
const LISTS = 20;

/** Every schema statement of the ladder, in order, as one batch: the schema without the runner. */
function schemaInOneBatch(): Statement[] {
  return LADDER.flatMap((m) => [...(m.addColumns ?? []).map((c) => ({ sql: c.statement })), ...m.ddl.map((sql) => ({ sql }))]);
}

async function migrate(driver: Driver): Promise<void> {
  const ladder: number[] = [];
  const oneBatch: number[] = [];
  let calls = 0;
  for (let run = 0; run <= RUNS; run++) {
    const db = openStoreExecutor(`migrate-${run}.db`, driver.bridge());
    const plain = openStoreExecutor(`schema-${run}.db`, driver.bridge());
    await db.select("SELECT 1"); // the open is not the migration's
    const sentBefore = driver.sent.length;
    const a = await timed(() => migrateStore(db, { origin: "dev_bench" }));
    calls = driver.sent.length - sentBefore;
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
    `store.migrate ratio ${(m / base).toFixed(2)}: an empty store to v26 in ${m.toFixed(1)} ms and ${calls} bridge calls (median of ${RUNS}; ` +
      `the same schema statements as one batch ${base.toFixed(1)} ms)`,
  );
}

async function seed(db: SqlExecutor, tasks = TASKS): Promise<void> {
  const now = "2025-01-01T00:00:00.000Z";
  const statements: Statement[] = [];
  for (let l = 0; l < LISTS; l++) {
    statements.push({
      sql: `INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ($1, $2, $3, $4, $4)`,
      params: [`list_${l}`, `List ${l}`, l, now],
    });
  }
  for (let t = 0; t < tasks; t++) {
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

/** Opens `file` once more through the plug-in for its path on disk. */
async function pathOf(driver: Driver, file: string): Promise<string> {
  const bridge = driver.bridge();
  const { db, path } = (await bridge.invoke("plugin:nimbra-db|open", { name: file, readOnly: false })) as { db: string; path: string };
  await bridge.invoke("plugin:nimbra-db|close", { db });
  return path;
}

function sizeOf(file: string): number {
  try {
    return statSync(file).size;
  } catch {
    return 0;
  }
}

const NOW = "2025-06-01T09:00:00.000Z";

/** The roots of the seeded tasks (every fourth task is a sub-task of the one before it). */
const rootIds = (tasks: number) => Array.from({ length: tasks }, (_, t) => t).filter((t) => t % 4 !== 3).map((t) => `task_${t}`);

/** Deleting 100 root tasks with their sub-tasks in a store of 50,000, compiled and run as one apply. */
async function deleteInLargeStore(driver: Driver): Promise<void> {
  const file = "delete-50k.db";
  const db = openStoreExecutor(file, driver.bridge());
  await migrateStore(db, { origin: "dev_bench" });
  await seed(db, 50_000);
  const roots = rootIds(50_000);
  const viaCompiler: number[] = [];
  const raw: number[] = [];
  let deleted = 0;
  for (let run = 0; run <= RUNS; run++) {
    const ops: WriteOp[] = roots.slice(run * 200, run * 200 + 100).map((rootId) => ({ kind: "task.tombstoneSubtree" as const, rootId }));
    const a = await timed(async () => {
      const result = await runCompilation(await compileWrites(db, ops, { now: NOW, origin: "command" }));
      deleted = result.tombstoned.tasks?.length ?? 0;
    });
    // The baseline: the raw store running the batch the compiler makes for another 100 roots.
    const other = roots.slice(run * 200 + 100, run * 200 + 200).map((rootId) => ({ kind: "task.tombstoneSubtree" as const, rootId }));
    const compiled = await compileWrites(db, other, { now: NOW, origin: "command" });
    const batch = compiled.statements.map(({ sql, params }) => ({ sql, params }));
    const b = await timed(() => db.batch(batch, "atomic"));
    if (run > 0) {
      viaCompiler.push(a);
      raw.push(b);
    }
  }
  const m = median(viaCompiler);
  const r = median(raw);
  console.log(
    `store.delete.50k ratio ${(m / r).toFixed(2)}: 100 tasks and their sub-tasks (${deleted} rows) deleted in a store of 50,000 in ${m.toFixed(1)} ms ` +
      `(median of ${RUNS}; the raw store's time for such a batch ${r.toFixed(1)} ms)`,
  );
  await db.close();
}

interface PageUse {
  bytes: number;
  unused: number;
}

/** The pages of every table and index (their bytes, and the bytes no cell uses), and the free pages. */
async function pagesByObject(db: SqlExecutor): Promise<Map<string, PageUse>> {
  const rows = await db.select("SELECT name, SUM(pgsize) AS bytes, SUM(unused) AS unused FROM dbstat GROUP BY name");
  const pages = new Map(rows.map((r) => [String(r.name), { bytes: Number(r.bytes), unused: Number(r.unused) }]));
  const [free] = await db.select("SELECT freelist_count * page_size AS bytes FROM pragma_freelist_count, pragma_page_size");
  pages.set("free pages", { bytes: Number(free?.bytes ?? 0), unused: Number(free?.bytes ?? 0) });
  return pages;
}

/** What grew between two page counts, largest first: "tasks +450 KB (unused +114 KB), ...". */
function growth(before: Map<string, PageUse>, after: Map<string, PageUse>): string {
  const kb = (bytes: number) => `${bytes >= 0 ? "+" : ""}${Math.round(bytes / 1024)} KB`;
  return [...after]
    .map(([name, use]) => ({ name, bytes: use.bytes - (before.get(name)?.bytes ?? 0), unused: use.unused - (before.get(name)?.unused ?? 0) }))
    .filter((g) => g.bytes !== 0)
    .sort((a, b) => b.bytes - a.bytes)
    .map((g) => (g.name === "free pages" ? `${g.name} ${kb(g.bytes)}` : `${g.name} ${kb(g.bytes)} (unused ${kb(g.unused)})`))
    .join(", ");
}

/**
 * The store at rest (file and log, its connection closed) after deleting every task of 10,000, 500 roots an
 * apply, against the same store at rest before; then what grew, table by table and index by index.
 */
async function sizeAfterDelete(driver: Driver): Promise<void> {
  const file = "size-afterdelete.db";
  const path = await pathOf(driver, file);
  const atRest = () => sizeOf(path) + sizeOf(`${path}-wal`);
  let db = openStoreExecutor(file, driver.bridge());
  await migrateStore(db, { origin: "dev_bench" });
  await seed(db);
  const pagesBefore = await pagesByObject(db);
  await db.close();
  const before = atRest();
  db = openStoreExecutor(file, driver.bridge());
  const apply = writeCompiler(db);
  const roots = rootIds(TASKS);
  for (let i = 0; i < roots.length; i += 500) {
    await apply(
      roots.slice(i, i + 500).map((rootId) => ({ kind: "task.tombstoneSubtree" as const, rootId })),
      { now: NOW, origin: "command" },
    );
  }
  const working = sizeOf(`${path}-wal`);
  const pagesAfter = await pagesByObject(db);
  await db.close();
  const after = atRest();
  console.log(
    `store.size.afterdelete ratio ${(after / before).toFixed(2)}: ${(after / 1e6).toFixed(2)} MB at rest after deleting every task of ` +
      `${TASKS.toLocaleString("en-US")} (${(before / 1e6).toFixed(2)} MB before; the log while open ${(working / 1e6).toFixed(1)} MB)`,
  );
  console.log(`  grown: ${growth(pagesBefore, pagesAfter)}`);
}

export async function storeBenchmarks(): Promise<void> {
  const driver = await startDriver();
  try {
    await migrate(driver);
    await listAll(driver);
    await deleteInLargeStore(driver);
    await sizeAfterDelete(driver);
  } finally {
    await driver.stop();
  }
}
