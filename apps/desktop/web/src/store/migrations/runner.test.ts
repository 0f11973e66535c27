// The migration ladder and its runner against the real store through the driver, on stores built by the
// SQL scripts in ./fixtures.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { fixedZone } from "../../domain/dates";
import { openStoreExecutor, type SqlExecutor, type Statement } from "../executor";
import { startDriver, type Driver } from "../testing/driverHarness";
import { runSqlScript } from "../testing/sqlScript";
import { COLUMNS_V26 } from "../schema/columns";
import { LADDER } from "./ladder";
import { migrateStore, SchemaNewerError } from "./runner";

// Every test talks to a real driver process; a loaded machine may be slow.
vi.setConfig({ testTimeout: 30_000 });

let driver: Driver;
const open: SqlExecutor[] = [];

beforeAll(async () => {
  driver = await startDriver();
}, 20_000);

afterAll(async () => {
  for (const db of open) await db.close();
  await driver?.stop();
});

afterEach(() => vi.restoreAllMocks());

function store(name: string, readOnly = false): SqlExecutor {
  const db = openStoreExecutor(name, driver.bridge(), { readOnly });
  open.push(db);
  return db;
}

async function fixture(name: string, script: string): Promise<SqlExecutor> {
  const db = store(name);
  await runSqlScript(db, `./fixtures/${script}`, import.meta.url);
  return db;
}

const OPTIONS = { origin: "dev_test", timeZone: fixedZone(180) };

/** Everything a migration may change: the schema objects and the rows of every table. */
async function snapshot(db: SqlExecutor): Promise<unknown> {
  const objects = await db.select("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  const rows: Record<string, unknown> = {};
  for (const { type, name } of objects) {
    if (type === "table" && name !== "sqlite_sequence") rows[String(name)] = await db.select(`SELECT * FROM "${String(name)}"`);
  }
  return { objects, rows };
}

async function version(db: SqlExecutor): Promise<unknown> {
  return (await db.select("SELECT version FROM schema_meta WHERE id = 1"))[0]?.version;
}

async function columnsOf(db: SqlExecutor, table: string): Promise<string[]> {
  return (await db.select("SELECT name FROM pragma_table_info($1)", [table])).map((r) => String(r.name));
}

describe("a new store", () => {
  it("migrates through every rung to version 26 with the caller's origin", async () => {
    const db = store("new.db");
    expect(await migrateStore(db, OPTIONS)).toEqual({ schemaVersion: 26, origin: "dev_test", created: true });
    expect(await version(db)).toBe(26);
    expect(await db.select("SELECT id, applying, origin, proto FROM sync_ctl")).toEqual([
      { id: 1, applying: 0, origin: "dev_test", proto: 2 },
    ]);
  });

  it("has exactly 31 indexes of its own, one trigger and no capture triggers", async () => {
    const db = store("new.db");
    const indexes = await db.select(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_autoindex_%'",
    );
    expect(indexes).toHaveLength(31);
    expect(await db.select("SELECT name FROM sqlite_master WHERE type = 'trigger'")).toEqual([{ name: "task_version_capture" }]);
  });

  it("keeps a version of a task's own fields only, and none while sync applies", async () => {
    const db = store("new.db");
    const at = "2025-01-01T00:00:00.000Z";
    await db.execute(`INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ('list_v', 'V', 0, $1, $1)`, [at]);
    await db.execute(
      `INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at, due_date) VALUES ('task_v', 'list_v', 'T', 'open', 0, $1, $1, '2025-02-01')`,
      [at],
    );
    await db.execute(`UPDATE tasks SET "order" = 3, list_id = 'list_v', updated_at = '2025-01-02T00:00:00.000Z' WHERE id = 'task_v'`);
    expect(await db.select("SELECT count(*) AS n FROM task_versions")).toEqual([{ n: 0 }]);
    await db.execute(`UPDATE tasks SET due_time = '10:00', updated_at = '2025-01-03T00:00:00.000Z' WHERE id = 'task_v'`);
    const [version] = await db.select("SELECT task_id, snapshot, updated_at, captured_at, id FROM task_versions");
    expect(version).toMatchObject({ task_id: "task_v", updated_at: "2025-01-02T00:00:00.000Z", captured_at: "2025-01-03T00:00:00.000Z" });
    expect(version!.id).toMatch(/^[0-9a-f]{32}$/);
    expect(JSON.parse(String(version!.snapshot))).toEqual({
      title: "T", description: null, status: "open", due_date: "2025-02-01", due_time: null, reminder_offset_min: null,
      start_date: null, importance: "none", urgency: "none", weight: 1, recurrence: null, auto_complete: 1,
    });
    await db.batch(
      [
        { sql: "UPDATE sync_ctl SET applying = 1 WHERE id = 1" },
        { sql: "UPDATE tasks SET title = 'pulled' WHERE id = 'task_v'" },
        { sql: "UPDATE sync_ctl SET applying = 0 WHERE id = 1" },
      ],
      "atomic",
    );
    expect(await db.select("SELECT count(*) AS n FROM task_versions")).toEqual([{ n: 1 }]);
    await db.batch([{ sql: "DELETE FROM tasks" }, { sql: "DELETE FROM task_versions" }, { sql: "DELETE FROM lists" }], "atomic");
  });

  it.each([
    ["writes nothing to an up-to-date store", null, []],
    ["resets a sync apply cut short", "UPDATE sync_ctl SET applying = 1 WHERE id = 1", [[expect.stringMatching(/^INSERT INTO sync_ctl/)]]],
    ["records a changed origin", "UPDATE sync_ctl SET origin = 'dev_other' WHERE id = 1", [[expect.stringMatching(/^INSERT INTO sync_ctl/)]]],
  ])("when run again %s", async (_name, left, expected) => {
    const db = store("new.db");
    const before = await snapshot(db);
    if (left) await db.execute(left);
    const sentBefore = driver.sent.length;
    expect(await migrateStore(db, OPTIONS)).toEqual({ schemaVersion: 26, origin: "dev_test", created: false });
    const writes = driver.sent
      .slice(sentBefore)
      .filter((c) => !c.cmd.endsWith("|select"))
      .map((c) => (c.cmd.endsWith("|batch") ? (c.args.statements as Statement[]).map((s) => s.sql) : c.args.sql));
    expect(writes).toEqual(expected);
    expect(await snapshot(db)).toEqual(before);
  });

  it("sends the rungs below 20 as one batch with each rung's record, and every later rung as a batch of its own", async () => {
    const db = store("calls.db");
    await db.select("SELECT 1");
    const sentBefore = driver.sent.length;
    await migrateStore(db, OPTIONS);
    const sent = driver.sent.slice(sentBefore);
    const records = (c: { args: Record<string, unknown> }) =>
      ((c.args.statements as Statement[] | undefined) ?? [])
        .filter((s) => s.sql.startsWith("INSERT INTO schema_meta"))
        .map((s) => s.params?.[0]);
    const batches = sent.filter((c) => c.cmd.endsWith("|batch")).map(records);
    expect(batches).toEqual([Array.from({ length: 19 }, (_, i) => i + 1), [20], [21], [22], [23], [24], [25], [26], []]);
    expect(sent.filter((c) => c.cmd.endsWith("|execute")).map((c) => c.args.sql)).toEqual([expect.stringMatching(/^CREATE TABLE IF NOT EXISTS schema_meta/)]);
  });

  it("runs the rungs statement by statement when a schema step of theirs is already done", async () => {
    const db = await fixture("v1-partial.db", "v1.sql");
    // An earlier run stopped after rung 2's first statement.
    await db.execute("ALTER TABLE tasks ADD COLUMN description TEXT");
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    expect(await migrateStore(db, OPTIONS)).toMatchObject({ schemaVersion: 26, created: false });
    expect(info.mock.calls.map((c) => c.join(" "))).toEqual(["[migrate] v2 already in desired state: duplicate column name: description"]);
    expect(await columnsOf(db, "tasks")).toContain("importance");
    expect(await db.select(`SELECT task_id FROM task_lists ORDER BY task_id`)).toHaveLength(3);
  });

  it("records a version only in a store whose connection is writable", async () => {
    await store("ro.db").execute("CREATE TABLE x (y)");
    const error = await migrateStore(store("ro.db", true), OPTIONS).catch((e: unknown) => e);
    expect(error).toMatchObject({ code: "read_only", message: "storage error: read_only" });
  });
});

describe("stores from earlier and later builds", () => {
  it("refuses a version-27 store as newer and leaves it untouched", async () => {
    const db = await fixture("v27.db", "v27.sql");
    const before = await snapshot(db);
    const error = await migrateStore(db, OPTIONS).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SchemaNewerError);
    expect(error).toMatchObject({ code: "newer", stored: 27, latest: 26, message: "store schema v27 is newer than this build (v26)" });
    expect(await snapshot(db)).toEqual(before);
  });

  it("converts the due values of a version-1 store without recording versions", async () => {
    const db = await fixture("v1.db", "v1.sql");
    expect(await migrateStore(db, OPTIONS)).toMatchObject({ schemaVersion: 26, created: false });
    expect(
      await db.select("SELECT id, due_date, due_time, reminder_offset_min FROM tasks ORDER BY id"),
    ).toEqual([
      { id: "task_allday", due_date: "2026-03-01", due_time: null, reminder_offset_min: null },
      { id: "task_feb30", due_date: "2026-02-30T10:00:00.000", due_time: null, reminder_offset_min: null },
      { id: "task_sub", due_date: null, due_time: null, reminder_offset_min: null },
      { id: "task_timed", due_date: "2026-03-01", due_time: "14:30", reminder_offset_min: 5 },
    ]);
    expect(await db.select("SELECT count(*) AS n FROM task_versions")).toEqual([{ n: 0 }]);
    // Every root task became a member of its home list at its own order.
    expect(await db.select(`SELECT task_id, list_id, "order" FROM task_lists ORDER BY task_id`)).toEqual([
      { task_id: "task_allday", list_id: "list_home", order: 0 },
      { task_id: "task_feb30", list_id: "list_home", order: 2 },
      { task_id: "task_timed", list_id: "list_home", order: 1 },
    ]);
    expect(await db.select("SELECT name FROM sqlite_master WHERE type = 'trigger'")).toEqual([{ name: "task_version_capture" }]);
  });

  it("migrates a version-19 store whose lists already has deleted_at, logging the column it skips", async () => {
    const db = await fixture("v19.db", "v19.sql");
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    await migrateStore(db, OPTIONS);
    expect(info.mock.calls.map((c) => c.join(" "))).toEqual(["[migrate] v20 already in desired state: lists.deleted_at exists"]);
    expect(await columnsOf(db, "lists")).toEqual([
      "id", "title", "due_date", "color", "order", "parent_id", "created_at", "updated_at", "locked",
      "deleted_at", "row_origin", "is_sample", "extra_json", "is_default",
    ]);
    expect(await db.select("SELECT applying, origin, proto FROM sync_ctl")).toEqual([{ applying: 0, origin: "dev_test", proto: 2 }]);
    expect(await db.select("SELECT updated_at FROM tags")).toEqual([{ updated_at: "1970-01-01T00:00:00.000Z" }]);
    // The time kept on the task row is one imported entry.
    expect(await db.select("SELECT id, task_id, kind, seconds, started_at, device_id FROM time_entries")).toEqual([
      { id: "te_imp_task_report", task_id: "task_report", kind: "import", seconds: 600, started_at: "2024-02-03T00:00:00.000Z", device_id: "v19-import" },
    ]);
    // The attachment's local path moved to the device's own table.
    expect(await db.select("SELECT path, size_bytes, updated_at FROM attachments")).toEqual([
      { path: "", size_bytes: 2048, updated_at: "2024-02-02T00:00:00.000Z" },
    ]);
    expect(await db.select("SELECT * FROM attachment_files")).toEqual([{ attachment_id: "att_draft", local_path: "/home/user/draft.pdf" }]);
    // The repeat rule's end became a local date (UTC+3) and the rule got its anchor, without a version.
    expect(await db.select("SELECT recurrence FROM tasks")).toEqual([
      { recurrence: '{"freq":"weekly","interval":1,"until":"2026-07-01","anchor":"2026-03-02"}' },
    ]);
    expect(await db.select("SELECT count(*) AS n FROM task_versions")).toEqual([{ n: 0 }]);

    const before = await snapshot(db);
    await migrateStore(db, OPTIONS);
    expect(await snapshot(db)).toEqual(before);
  });
});

/** Runs one statement of the ladder as a statement that really fails in the store. */
function failingAt(db: SqlExecutor, target: string): SqlExecutor {
  const swap = (sql: string) => (sql === target ? "UPDATE tasks SET no_such_column = 1" : sql);
  return {
    ...db,
    dialect: db.dialect,
    readOnly: db.readOnly,
    execute: (sql, params) => db.execute(swap(sql), params),
    select: (sql, params) => db.select(sql, params),
    batch: (statements, mode) => db.batch(statements.map((s) => ({ ...s, sql: swap(s.sql) })), mode),
    close: () => db.close(),
  };
}

describe("a failing data statement", () => {
  it("stops a statement-wise rung even with a message that a schema statement may pass", async () => {
    const db = await fixture("v1-fail.db", "v1.sql");
    const membership = LADDER[6]!.ddl.at(-1)!;
    const error = await migrateStore(failingAt(db, membership), OPTIONS).catch((e: unknown) => e);
    expect(error).toMatchObject({ code: "sql_error", message: "no such column: no_such_column" });
    expect(await version(db)).toBe(6);
    expect(await migrateStore(db, OPTIONS)).toMatchObject({ schemaVersion: 26 });
    expect(await db.select("SELECT count(*) AS n FROM task_lists")).toEqual([{ n: 3 }]);
  });

  it("rolls back a whole batch rung and leaves the store at its old version", async () => {
    const db = await fixture("v19-fail.db", "v19.sql");
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    const tagsStep = "UPDATE tags SET updated_at = $1 WHERE updated_at IS NULL";
    const error = await migrateStore(failingAt(db, tagsStep), OPTIONS).catch((e: unknown) => e);
    expect(error).toMatchObject({ code: "sql_error" });
    expect(await version(db)).toBe(19);
    expect(await columnsOf(db, "tags")).toEqual(["id", "name", "color"]);
  });
});

describe("the batch rungs", () => {
  it("go out without waiting for each other's answers, each after the first guarded by the rung before it", async () => {
    const bridge = driver.bridge();
    let open = 0;
    let most = 0;
    const counting = {
      invoke: async (cmd: string, args?: Record<string, unknown>) => {
        const batch = cmd.endsWith("|batch");
        if (batch) most = Math.max(most, ++open);
        try {
          return await bridge.invoke(cmd, args);
        } finally {
          if (batch) open--;
        }
      },
    };
    const db = openStoreExecutor("pipelined.db", counting as typeof bridge);
    const sentBefore = driver.sent.length;
    expect(await migrateStore(db, OPTIONS)).toMatchObject({ schemaVersion: 26, created: true });
    await db.close();
    expect(most).toBeGreaterThan(1);
    const guards = driver.sent
      .slice(sentBefore)
      .filter((c) => c.cmd.endsWith("|batch"))
      .map((c) => (c.args.statements as Statement[])[0]!)
      .filter((first) => first.sql.startsWith("UPDATE schema_meta"))
      .map((first) => [first.params?.[0], first.expect]);
    expect(guards).toEqual([20, 21, 22, 23, 24, 25].map((version) => [version, { rowsAffected: 1 }]));
  });

  it("report the first failure and keep nothing of the rungs sent after it", async () => {
    const db = await fixture("v19-fail-22.db", "v19.sql");
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    const [timeStep] = await LADDER[21]!.data!.build({ executor: db, role: "client", zone: fixedZone(0), now: "2026-01-01T00:00:00.000Z" });
    const error = await migrateStore(failingAt(db, timeStep!.sql), OPTIONS).catch((e: unknown) => e);
    expect(error).toMatchObject({ code: "sql_error", message: "no such column: no_such_column" });
    expect(await version(db)).toBe(21);
    const tables = await db.select("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('time_entries', 'templates', 'local_locks', 'sync_outbox')");
    expect(tables).toEqual([]);
    expect(await migrateStore(db, OPTIONS)).toMatchObject({ schemaVersion: 26 });
  });
});

describe("the columns that batch rungs add", () => {
  const columnReads = (sentBefore: number) =>
    driver.sent.slice(sentBefore).filter((c) => c.cmd.endsWith("|select") && String(c.args.sql).includes("pragma_table_info"));

  it("are read once for every batch rung of a new store", async () => {
    const db = store("columns-once.db");
    await db.select("SELECT 1");
    const sentBefore = driver.sent.length;
    await migrateStore(db, OPTIONS);
    expect(columnReads(sentBefore).map((c) => JSON.parse(String((c.args.params as unknown[])[0])))).toEqual([
      ["lists", "projects", "tasks", "tags", "comments", "attachments", "events", "sync_ctl"],
    ]);
  });

  it("are read again for a table that a rung created after the first read", async () => {
    const db = store("columns-created.db");
    const note = { table: "notes", column: "body", statement: "ALTER TABLE notes ADD COLUMN body TEXT" };
    const ladder = [
      ...LADDER.slice(0, 19),
      { version: 20, ddl: ["CREATE TABLE IF NOT EXISTS notes (id TEXT PRIMARY KEY, body TEXT)"], addColumns: [] },
      // The final origin row needs the sync protocol's column.
      { version: 21, ddl: [], addColumns: [note, { ...note, column: "title", statement: "ALTER TABLE notes ADD COLUMN title TEXT" }, ...COLUMNS_V26] },
    ];
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    expect(await migrateStore(db, OPTIONS, ladder)).toMatchObject({ schemaVersion: 21 });
    expect(info.mock.calls.map((c) => c.join(" "))).toEqual(["[migrate] v21 already in desired state: notes.body exists"]);
    expect(await columnsOf(db, "notes")).toEqual(["id", "body", "title"]);
  });
});

describe("the ladder", () => {
  it("refuses a ladder out of order before writing", async () => {
    const db = store("ladder.db");
    const ladder = [LADDER[0]!, LADDER[2]!];
    await expect(migrateStore(db, OPTIONS, ladder)).rejects.toThrow("migration ladder out of order: index 1 holds v3");
    expect(await db.select("SELECT name FROM sqlite_master")).toEqual([]);
  });
});
