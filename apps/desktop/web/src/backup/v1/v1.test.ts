// Bringing in a 1.x store made here with the migration ladder up to version 19, through the real store plug-in.
import { copyFileSync, existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { PageBridge } from "../../platform/bridge";
import { openStoreExecutor, type SqlExecutor } from "../../store/executor";
import { LADDER } from "../../store/migrations/ladder";
import { migrateStore } from "../../store/migrations/runner";
import { createRepositories } from "../../store/repositories";
import { startDriver, type Driver } from "../../store/testing/driverHarness";
import { openMigratedStore, TEST_ORIGIN } from "../../store/testing/stores";
import { importV1Store, isBareName } from "./store";
import { mimeOf } from "./convert";

vi.setConfig({ testTimeout: 60_000 });

const NOW = "2026-06-01T12:00:00.000Z";
const V1_ROWS = [
  `INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ('list_a', 'Errands', 0, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')`,
  `INSERT INTO tasks (id, list_id, title, status, "order", due_date, created_at, updated_at) VALUES
    ('task_allday', 'list_a', 'All day', 'open', 0, '2026-06-03T09:00:00.000Z', '2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z'),
    ('task_timed', 'list_a', 'Timed', 'open', 1, '2026-06-03T17:45:00.000Z', '2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z'),
    ('task_blocked', 'list_a', 'Blocked', 'blocked', 2, NULL, '2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z'),
    ('task_done', 'list_a', 'Done', 'done', 3, NULL, '2026-01-02T00:00:00.000Z', '2026-01-03T00:00:00.000Z')`,
  `UPDATE tasks SET completed_at = '2026-01-03T00:00:00.000Z', time_spent_seconds = 600 WHERE id = 'task_done'`,
  `INSERT INTO attachments (id, task_id, name, path, size, created_at) VALUES
    ('att_here', 'task_done', 'notes.txt', 'C:/old/notes.txt', 5, '2026-01-03T00:00:00.000Z'),
    ('att_gone', 'task_done', 'plan.pdf', 'C:/old/plan.pdf', 9, '2026-01-03T00:00:00.000Z')`,
];

let driver: Driver;
const executors: SqlExecutor[] = [];

beforeAll(async () => {
  driver = await startDriver();
}, 20_000);

afterAll(async () => {
  for (const db of executors) await db.close();
  await driver?.stop();
});

/** Makes a version-19 store in the data root and puts a copy where the 1.x program keeps its store. */
async function placeV1Store(extra: string[] = []): Promise<void> {
  const file = `v1-source-${Date.now()}.db`;
  const db = openStoreExecutor(file, driver.bridge());
  // The rungs up to 19 are the earlier generation's own; the current origin record only exists from a later one.
  await migrateStore(db, { origin: TEST_ORIGIN }, LADDER.slice(0, 19)).catch(() => undefined);
  expect(await db.select("SELECT version FROM schema_meta WHERE id = 1")).toEqual([{ version: 19 }]);
  for (const sql of [...V1_ROWS, ...extra]) await db.execute(sql);
  await db.close();
  const folder = join(driver.dataHome, "zuzi.ulvo.nimbra");
  mkdirSync(join(folder, "attachments"), { recursive: true });
  copyFileSync(join(driver.dataRoot, file), join(folder, "nimbra.db"));
  writeFileSync(join(folder, "attachments", "att_here-notes.txt"), "notes");
}

const tempFolders = () => (existsSync(driver.tempDir) ? readdirSync(driver.tempDir).filter((n) => n.startsWith("nimbra2-import-")) : []);

describe("1.x store import", () => {
  it("converts dates, statuses, time spent, completion and attachments", async () => {
    await placeV1Store();
    const db = await openMigratedStore(driver, "v1target");
    executors.push(db);
    const repos = createRepositories(db);
    const result = await importV1Store({ bridge: driver.bridge() as PageBridge, repos, now: NOW, deviceId: "device-test", timeZone: "UTC", log: () => undefined });

    expect(result).toMatchObject({ outcome: "restored", attachments: { copied: ["att_here-notes.txt"], missing: ["att_gone-plan.pdf"] }, attachmentError: null });
    expect(await db.select("SELECT id, status, due_date, due_time, reminder_offset_min, json_extract(extra_json, '$.v19Status') AS kept FROM tasks ORDER BY id")).toEqual([
      { id: "task_allday", status: "open", due_date: "2026-06-03", due_time: null, reminder_offset_min: null, kept: null },
      { id: "task_blocked", status: "open", due_date: null, due_time: null, reminder_offset_min: null, kept: "blocked" },
      { id: "task_done", status: "done", due_date: null, due_time: null, reminder_offset_min: null, kept: null },
      { id: "task_timed", status: "open", due_date: "2026-06-03", due_time: "17:45", reminder_offset_min: 5, kept: null },
    ]);
    expect(await db.select("SELECT id, seconds, kind FROM time_entries")).toEqual([{ id: "te_imp_task_done", seconds: 600, kind: "import" }]);
    expect(await db.select("SELECT id, kind FROM events")).toEqual([{ id: "evt_v19done_task_done", kind: "done" }]);
    expect(await db.select("SELECT id, mime FROM attachments ORDER BY id")).toEqual([
      { id: "att_gone", mime: "application/pdf" },
      { id: "att_here", mime: "text/plain" },
    ]);
    expect(await db.select("SELECT attachment_id FROM attachment_files")).toEqual([{ attachment_id: "att_here" }]);
    expect(tempFolders()).toEqual([]);
  });

  it("ends a copy whose quick check fails as failed, with no temporary folder left", async () => {
    await placeV1Store();
    const db = await openMigratedStore(driver, "v1check");
    executors.push(db);
    const before = await db.select("SELECT count(*) AS n FROM tasks");
    const result = await importV1Store({
      bridge: driver.bridge() as PageBridge,
      repos: createRepositories(db),
      now: NOW,
      deviceId: "device-test",
      timeZone: "UTC",
      log: () => undefined,
      openCopy: (dbPath) => {
        const copy = openStoreExecutor(dbPath, driver.bridge(), { readOnly: true });
        return { ...copy, select: async (sql: string, params?: readonly unknown[]) => (sql === "PRAGMA quick_check" ? [{ quick_check: "row 3 missing" }] : copy.select(sql, params)), close: () => copy.close() } as SqlExecutor;
      },
    });
    expect(result).toEqual({ outcome: "failed", error: "quick_check failed" });
    expect(await db.select("SELECT count(*) AS n FROM tasks")).toEqual(before);
    expect(tempFolders()).toEqual([]);
  });

  it("tells bare attachment names and MIME types", () => {
    expect(["a-b.txt", "x/y", "..", "a:b", "ok.pdf"].map(isBareName)).toEqual([true, false, false, false, true]);
    expect(["a.PDF", ".txt", "a.", "a.b.docx", "a.xyz"].map(mimeOf)).toEqual(["application/pdf", null, null, "application/vnd.openxmlformats-officedocument.wordprocessingml.document", null]);
  });
});
