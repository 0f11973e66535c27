// Export, reading and restore against the real store through the driver.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { BackupError } from "../domain/errors";
import type { SqlExecutor } from "../store/executor";
import { createRepositories, type Repositories } from "../store/repositories";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { runSqlScript } from "../store/testing/sqlScript";
import { openMigratedStore } from "../store/testing/stores";
import { exportBackup } from "./export";
import { readBackup, type ReadOptions } from "./read";
import { restoreBackup } from "./restore";

vi.setConfig({ testTimeout: 60_000 });

const NOW = "2025-03-01T12:00:00.000Z";
const READ: ReadOptions = { timeZone: "UTC", now: NOW, deviceId: "device-test", fallbackList: null };
const EXPORT = { appVersion: "2.0.0-test", source: { kind: "device" as const, label: "device" }, now: NOW };

/** Every table a restore writes, with the order that makes two snapshots comparable. */
const TABLES: readonly [string, string][] = [
  ["lists", "id"],
  ["projects", "id"],
  ["tags", "id"],
  ["tasks", "id"],
  ["comments", "id"],
  ["attachments", "id"],
  ["time_entries", "id"],
  ["task_dependencies", "id"],
  ["templates", "id"],
  ["smart_lists", "id"],
  ["task_lists", "task_id, list_id"],
  ["task_tags", "task_id, tag_id"],
  ["list_projects", "list_id, project_id"],
  ["events", "id"],
  ["task_versions", "id"],
  ["local_locks", "entity_type, entity_id"],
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

async function store(fixture?: string): Promise<{ db: SqlExecutor; repos: Repositories }> {
  const db = await openMigratedStore(driver, "backup");
  executors.push(db);
  if (fixture) {
    await runSqlScript(db, fixture, import.meta.url);
    // Rows written by the program carry the store's origin.
    for (const table of ["lists", "projects", "tags", "tasks", "comments", "attachments", "time_entries", "task_dependencies", "templates", "smart_lists"]) {
      await db.execute(`UPDATE ${table} SET row_origin = (SELECT origin FROM sync_ctl WHERE id = 1)`);
    }
  }
  return { db, repos: createRepositories(db, { clock: { now: () => NOW } }) };
}

/** Every row of every restored table; the store's own row numbers left out. */
async function snapshot(db: SqlExecutor): Promise<Record<string, unknown[]>> {
  const tables: Record<string, unknown[]> = {};
  for (const [table, order] of TABLES) {
    tables[table] = (await db.select(`SELECT * FROM ${table} ORDER BY ${order}`)).map(({ seq: _seq, ...row }) => row);
  }
  return tables;
}

const bytesOf = (value: unknown) => new TextEncoder().encode(JSON.stringify(value));

async function exportedDocument(repos: Repositories): Promise<Record<string, unknown>> {
  const { bytes } = await exportBackup(repos, EXPORT);
  return JSON.parse(new TextDecoder().decode(bytes)) as Record<string, unknown>;
}

describe("export and restore", () => {
  it("brings every row of every array into a fresh store, and a second restore changes nothing", async () => {
    const source = await store("./fixtures/everyArray.sql");
    const { name, bytes } = await exportBackup(source.repos, EXPORT);
    expect(name).toMatch(/^nimbra-backup-\d{4}-\d{2}-\d{2}\.json$/);

    const target = await store();
    const read = readBackup(bytes, READ);
    expect(read.facts).toMatchObject({ kind: "v2", sourceSchema: 26, locked: 1, droppedRows: 0, reparented: 0, rehomed: 0 });
    expect(read.facts.counts).toMatchObject({ tasks: 4, taskLists: 3, taskTags: 3, events: 2, taskVersions: 1 });
    const result = await restoreBackup(target.repos, read, { now: NOW });
    expect(result).toMatchObject({ restored: 13, tombstoned: 0, sharedSkipped: 0, tagsMerged: 0, stamp: NOW });

    const restored = await snapshot(target.db);
    expect(restored).toEqual(await snapshot(source.db));
    await restoreBackup(target.repos, readBackup(bytes, READ), { now: "2025-03-02T12:00:00.000Z" });
    expect(await snapshot(target.db)).toEqual(restored);
  });

  it("merges a tag by name, tombstones what the file lacks and leaves others' shares alone", async () => {
    const source = await store("./fixtures/everyArray.sql");
    const document = await exportedDocument(source.repos);
    const target = await store();
    await target.db.batch(
      [
        { sql: "INSERT INTO tags (id, name, updated_at) VALUES ('tg_mine', 'Focus', '2024-06-01T00:00:00.000Z')", params: [] },
        { sql: "INSERT INTO lists (id, title, \"order\", created_at, updated_at) VALUES ('list_extra', 'Extra', 0, '2024-06-01T00:00:00.000Z', '2024-06-01T00:00:00.000Z')", params: [] },
        { sql: "INSERT INTO tasks (id, list_id, title, status, \"order\", created_at, updated_at) VALUES ('task_extra', 'list_extra', 'Mine', 'open', 0, '2024-06-01T00:00:00.000Z', '2024-06-01T00:00:00.000Z')", params: [] },
        { sql: "INSERT INTO lists (id, title, \"order\", created_at, updated_at) VALUES ('list_work', 'Their work', 5, '2024-06-01T00:00:00.000Z', '2024-06-01T00:00:00.000Z')", params: [] },
        { sql: "INSERT INTO shares (id, entity, entity_id, title, role, status, owner_user_id, updated_at) VALUES ('share_them', 'list', 'list_work', 'Their work', 'editor', 'active', 'user_them', '2024-06-01T00:00:00.000Z')", params: [] },
        { sql: "INSERT INTO row_shares (entity, id, share_id) VALUES ('list', 'list_work', 'share_them')", params: [] },
      ],
      "atomic",
    );
    const result = await restoreBackup(target.repos, readBackup(bytesOf(document), READ), { now: NOW });

    expect(result.tagsMerged).toBe(1);
    expect(await target.db.select("SELECT id FROM tags ORDER BY id")).toEqual([{ id: "tg_errand" }, { id: "tg_mine" }]);
    expect(await target.db.select("SELECT task_id, tag_id FROM task_tags ORDER BY task_id, tag_id")).toEqual([
      { task_id: "task_both", tag_id: "tg_errand" },
      { task_id: "task_both", tag_id: "tg_mine" },
      { task_id: "task_work", tag_id: "tg_mine" },
    ]);
    expect(await target.db.select("SELECT id, deleted_at FROM tasks WHERE id = 'task_extra'")).toEqual([{ id: "task_extra", deleted_at: result.stamp }]);
    expect(await target.db.select("SELECT title, deleted_at FROM lists WHERE id = 'list_work'")).toEqual([{ title: "Their work", deleted_at: null }]);
    // The shared list and its two memberships are skipped; its project link goes with the list.
    expect(result.sharedSkipped).toBe(3);
    expect(result.tombstoned).toBe(2);
  });

  it("writes a file of many rows over rows the store already has, each row as the file has it", async () => {
    // Enough tasks that their rows go to the store in several statements.
    const tasks = (title: string, from: number, to: number) =>
      Array.from({ length: to - from }, (_, i) => ({
        sql: 'INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at, row_origin) VALUES ($1, \'list_a\', $2, \'open\', $3, $4, $4, (SELECT origin FROM sync_ctl WHERE id = 1))',
        params: [`task_${from + i}`, `${title} ${from + i}`, from + i, NOW],
      }));
    const list = { sql: "INSERT INTO lists (id, title, \"order\", created_at, updated_at) VALUES ('list_a', 'A', 0, $1, $1)", params: [NOW] };
    const source = await store();
    await source.db.batch([list, ...tasks("New", 0, 170)], "atomic");
    const target = await store();
    await target.db.batch([list, ...tasks("Old", 60, 200)], "atomic");

    const result = await restoreBackup(target.repos, readBackup((await exportBackup(source.repos, EXPORT)).bytes, READ), { now: NOW });
    expect(result.tombstoned).toBe(30);
    const rows = async (db: SqlExecutor) => db.select("SELECT id, title, \"order\", deleted_at FROM tasks WHERE deleted_at IS NULL ORDER BY \"order\"");
    expect(await rows(target.db)).toEqual(await rows(source.db));
  });

  it("stamps restored rows one millisecond after the newest row of a synced store", async () => {
    const source = await store("./fixtures/everyArray.sql");
    const { bytes } = await exportBackup(source.repos, EXPORT);
    const target = await store();
    const future = "2030-01-01T00:00:00.000Z";
    await target.db.batch(
      [
        { sql: "INSERT INTO device_meta (key, value) VALUES ('sync_bound_at', '2025-01-01T00:00:00.000Z')", params: [] },
        { sql: `INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ('list_late', 'Late', 0, '${future}', '${future}')`, params: [] },
      ],
      "atomic",
    );
    const result = await restoreBackup(target.repos, readBackup(bytes, READ), { now: NOW });
    expect(result.stamp).toBe("2030-01-01T00:00:00.001Z");
    expect(await target.db.select("SELECT DISTINCT updated_at FROM tasks")).toEqual([{ updated_at: result.stamp }]);
    expect(await target.db.select("SELECT deleted_at FROM lists WHERE id = 'list_late'")).toEqual([{ deleted_at: result.stamp }]);
  });
});

describe("refused files", () => {
  const MIB = 1_048_576;
  const invalidRows = (document: Record<string, unknown>) => {
    const data = document.data as Record<string, unknown[]>;
    data.comments = Array.from({ length: 200 }, (_, i) => ({ id: `cmt_${i}`, taskId: "task_both" }));
    return bytesOf(document);
  };
  const cases: [string, (document: Record<string, unknown>, bytes: Uint8Array) => Uint8Array, RegExp | string][] = [
    ["a file cut in the middle", (_d, bytes) => bytes.slice(0, bytes.length >> 1), "backup invalid"],
    ["33 MiB", () => new Uint8Array(33 * MIB).fill(0x20), /too large/],
    ["not UTF-8", (_d, bytes) => Uint8Array.from([...bytes.slice(0, 20), 0xff, 0xfe, ...bytes.slice(20)]), "backup invalid"],
    ["version 3", (d) => bytesOf({ ...d, version: 3 }), "backup newer"],
    ["version 1", (d) => bytesOf({ ...d, version: 1 }), "backup invalid"],
    ["200 invalid rows", invalidRows, "backup invalid"],
    ["2,000,000 nested brackets in an unknown field", (d) => new TextEncoder().encode(`{"deep":${"[".repeat(2_000_000)}${JSON.stringify(d).slice(1)}`), "backup invalid"],
    [
      "an id holding a quote and a semicolon",
      (d) => {
        const data = d.data as Record<string, Record<string, unknown>[]>;
        data.tasks![0]!.id = `task_x'; DROP TABLE tasks; --`;
        return bytesOf(d);
      },
      "backup invalid",
    ],
  ];

  it.each(cases)("refuses %s and changes no table", async (_name, damage, message) => {
    const source = await store("./fixtures/everyArray.sql");
    const document = await exportedDocument(source.repos);
    const target = await store("./fixtures/everyArray.sql");
    await target.db.batch([{ sql: "UPDATE tasks SET title = 'Changed here' WHERE id = 'task_work'", params: [] }], "atomic");
    const before = await snapshot(target.db);
    const bytes = damage(document, bytesOf(document));
    let refusal: unknown = null;
    try {
      await restoreBackup(target.repos, readBackup(bytes, READ), { now: NOW });
    } catch (error) {
      refusal = error;
    }
    expect(refusal).toBeInstanceOf(Error);
    expect((refusal as Error).message).toMatch(message);
    if (typeof message === "string") expect(refusal).toBeInstanceOf(BackupError);
    expect(await snapshot(target.db)).toEqual(before);
  });
});
