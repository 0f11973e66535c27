// Backups against the real store through the driver: exporting a store of 10,000 tasks in 100 lists (with tags,
// memberships, comments and events), and reading and restoring that file into an empty store. Each against a
// baseline measured in the same run: selecting the same rows from the store, and inserting the same rows in one
// plain batch.
import { exportBackup } from "../../apps/desktop/web/src/backup/export";
import { readBackup } from "../../apps/desktop/web/src/backup/read";
import { restoreBackup } from "../../apps/desktop/web/src/backup/restore";
import type { SqlExecutor, Statement } from "../../apps/desktop/web/src/store/executor";
import { createRepositories } from "../../apps/desktop/web/src/store/repositories/index";
import { startDriver, type Driver } from "../../apps/desktop/web/src/store/testing/driverHarness";
import { openMigratedStore } from "../../apps/desktop/web/src/store/testing/stores";
import { median, timed } from "./timing.mjs";

const RUNS = 5;
const TASKS = 10_000;
const LISTS = 100;
const NOW = "2025-03-01T09:00:00.000Z";
const ORIGIN = "(SELECT origin FROM sync_ctl WHERE id = 1)";

/** The rows of the benchmark's workspace as plain inserts. */
function workspace(): Statement[] {
  const s: Statement[] = [];
  for (let l = 0; l < LISTS; l++) {
    s.push({ sql: `INSERT INTO lists (id, title, "order", created_at, updated_at, row_origin) VALUES ($1, $2, $3, $4, $4, ${ORIGIN})`, params: [`list_${l}`, `List ${l}`, l, NOW] });
  }
  for (let g = 0; g < 20; g++) s.push({ sql: `INSERT INTO tags (id, name, updated_at, row_origin) VALUES ($1, $2, $3, ${ORIGIN})`, params: [`tg_${g}`, `tag ${g}`, NOW] });
  for (let t = 0; t < TASKS; t++) {
    const id = `task_${t}`;
    const list = `list_${t % LISTS}`;
    s.push({
      sql: `INSERT INTO tasks (id, list_id, title, status, "order", due_date, created_at, updated_at, row_origin) VALUES ($1, $2, $3, 'open', $4, $5, $6, $6, ${ORIGIN})`,
      params: [id, list, `Task ${t}`, Math.floor(t / LISTS), t % 3 ? "2025-03-15" : null, NOW],
    });
    s.push({ sql: `INSERT INTO task_lists (task_id, list_id, "order") VALUES ($1, $2, $3)`, params: [id, list, Math.floor(t / LISTS)] });
    if (t % 4 === 0) s.push({ sql: `INSERT INTO task_lists (task_id, list_id, "order") VALUES ($1, $2, $3)`, params: [id, `list_${(t + 1) % LISTS}`, TASKS + t] });
    s.push({ sql: `INSERT INTO task_tags (task_id, tag_id) VALUES ($1, $2)`, params: [id, `tg_${t % 20}`] });
    if (t % 5 === 0) {
      s.push({ sql: `INSERT INTO comments (id, task_id, body, created_at, updated_at, row_origin) VALUES ($1, $2, 'A comment', $3, $3, ${ORIGIN})`, params: [`cmt_${t}`, id, NOW] });
    }
    s.push({
      sql: `INSERT INTO events (id, at, entity_type, entity_id, task_id, kind, payload) VALUES ($1, $2, 'task', $3, $3, 'created', '{}')`,
      params: [`evt_${t}`, NOW, id],
    });
  }
  return s;
}

const TABLES = ["lists", "projects", "tags", "tasks", "comments", "task_lists", "task_tags", "list_projects", "attachments", "time_entries", "templates", "smart_lists", "task_dependencies", "events", "task_versions", "local_locks"];

async function exportBench(driver: Driver, source: SqlExecutor): Promise<Uint8Array> {
  const repos = createRepositories(source);
  const exporting: number[] = [];
  const selecting: number[] = [];
  let bytes: Uint8Array = new Uint8Array();
  for (let run = 0; run <= RUNS; run++) {
    const a = await timed(async () => (bytes = (await exportBackup(repos, { appVersion: "bench", source: null, now: NOW })).bytes));
    const b = await timed(async () => {
      for (const table of TABLES) await source.select(`SELECT * FROM ${table}`);
    });
    if (run > 0) {
      exporting.push(a);
      selecting.push(b);
    }
  }
  const m = median(exporting);
  const base = median(selecting);
  console.log(
    `backup.export ratio ${(m / base).toFixed(2)} median ${m.toFixed(1)} ms: ${TASKS.toLocaleString("en-US")} tasks in ${LISTS} lists exported to ` +
      `${(bytes.length / 1_048_576).toFixed(1)} MB; selecting the same rows ${base.toFixed(1)} ms`,
  );
  void driver;
  return bytes;
}

async function restoreBench(driver: Driver, bytes: Uint8Array, statements: Statement[]): Promise<void> {
  const restoring: number[] = [];
  const inserting: number[] = [];
  for (let run = 0; run <= RUNS; run++) {
    const target = await openMigratedStore(driver, "backup-bench-restore");
    const plain = await openMigratedStore(driver, "backup-bench-plain");
    const repos = createRepositories(target);
    const a = await timed(() => restoreBackup(repos, readBackup(bytes, { timeZone: "UTC", now: NOW, deviceId: "bench", fallbackList: null }), { now: NOW }));
    const b = await timed(() => plain.batch(statements, "atomic"));
    if (run > 0) {
      restoring.push(a);
      inserting.push(b);
    }
    await target.close();
    await plain.close();
  }
  const m = median(restoring);
  const base = median(inserting);
  console.log(
    `backup.restore ratio ${(m / base).toFixed(2)} median ${m.toFixed(1)} ms: the file read and restored into an empty store; ` +
      `the same rows inserted in one plain batch ${base.toFixed(1)} ms`,
  );
}

export async function backupBenchmarks(): Promise<void> {
  const driver = await startDriver();
  try {
    const statements = workspace();
    const source = await openMigratedStore(driver, "backup-bench-source");
    await source.batch(statements, "atomic");
    const bytes = await exportBench(driver, source);
    await source.close();
    await restoreBench(driver, bytes, statements);
  } finally {
    await driver.stop();
  }
}
