// The executor against the real store through the driver: what it sends, how answers come back, and how
// refusals become front-end errors.
import { copyFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { ConflictError, DomainError, DuplicateRowError, GuardMismatchError, StorageError } from "../domain/errors";
import { sendOpen } from "./bridge";
import { openStoreExecutor, type ColumnTable, type SqlExecutor, type Statement } from "./executor";
import { migrateStore } from "./migrations/runner";
import { startDriver, type Driver } from "./testing/driverHarness";

// Every test talks to a real driver process; a loaded machine may be slow.
vi.setConfig({ testTimeout: 30_000 });

let driver: Driver;
let db: SqlExecutor;

const NOW = "2025-01-15T10:00:00.000Z";

beforeAll(async () => {
  driver = await startDriver();
  db = openStoreExecutor("nimbra.db", driver.bridge());
  await migrateStore(db, { origin: "dev_test" });
  await db.batch(
    [
      { sql: `INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ('list_a', 'A', 0, $1, $1)`, params: [NOW] },
      {
        sql: `INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at) VALUES ($1, 'list_a', 'T', 'open', 0, $2, $2)`,
        params: ["task_1", NOW],
      },
      {
        sql: `INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at) VALUES ($1, 'list_a', 'U', 'open', 1, $2, $2)`,
        params: ["task_2", NOW],
      },
    ],
    "atomic",
  );
}, 30_000);

afterAll(async () => {
  await db?.close();
  await driver?.stop();
});

/** The commands sent while `work` runs. */
async function commandsDuring(work: () => Promise<unknown>): Promise<string[]> {
  const before = driver.sent.length;
  await work();
  return driver.sent.slice(before).map((c) => c.cmd.replace("plugin:nimbra-db|", ""));
}

describe("batches", () => {
  it("sends nothing for an empty batch", async () => {
    let result: unknown;
    const sent = await commandsDuring(async () => (result = await db.batch([], "atomic")));
    expect(sent).toEqual([]);
    expect(result).toEqual({ results: [], failedGroups: [] });
  });

  it("sends 5 MiB of statements as begin, two parts and commit, with one result per statement", async () => {
    await db.execute("CREATE TABLE big (n INTEGER, body TEXT)");
    const body = "x".repeat(100 * 1024);
    const statements: Statement[] = Array.from({ length: 51 }, (_, n) => ({
      sql: "INSERT INTO big (n, body) VALUES ($1, $2)",
      params: [n, body],
    }));
    let results: unknown[] = [];
    const sent = await commandsDuring(async () => (results = (await db.batch(statements, "atomic")).results));
    expect(sent).toEqual(["batch_begin", "batch_part", "batch_part", "batch_commit"]);
    expect(results).toHaveLength(51);
    expect(results[50]).toMatchObject({ rowsAffected: 1 });
    expect(await db.select("SELECT count(*) AS n, min(n) AS lo, max(n) AS hi FROM big")).toEqual([{ n: 51, lo: 0, hi: 50 }]);
  });

  it("rolls back a multi-part batch whose last statement fails, with the index counted over the whole list", async () => {
    const body = "y".repeat(100 * 1024);
    const statements: Statement[] = Array.from({ length: 50 }, () => ({
      sql: "INSERT INTO big (n, body) VALUES (1000, $1)",
      params: [body],
    }));
    statements.push({ sql: "UPDATE big SET n = n WHERE n = -1", expect: { rowsAffected: 1 } });
    const error = await db.batch(statements, "atomic").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(GuardMismatchError);
    expect((error as GuardMismatchError).message).toBe("guard mismatch at statement 50");
    expect(await db.select("SELECT count(*) AS n FROM big WHERE n = 1000")).toEqual([{ n: 0 }]);
  });

  it("reports failed groups of a resilient batch and keeps the others", async () => {
    const result = await db.batch(
      [
        { sql: "INSERT INTO big (n) VALUES (2000)", group: 1 },
        { sql: "INSERT INTO timer_state (task_id, state, session_started_at) VALUES ('task_1', 'bogus', $1)", params: [NOW], group: 2 },
      ],
      "resilient",
    );
    expect(result.failedGroups).toEqual([{ group: 2, error: expect.stringMatching(/^check: CHECK constraint failed/) }]);
    expect(await db.select("SELECT count(*) AS n FROM big WHERE n = 2000")).toEqual([{ n: 1 }]);
  });
});

describe("values", () => {
  it("refuses a date object before anything is sent", async () => {
    let error: unknown;
    const sent = await commandsDuring(async () => {
      error = await db.execute("SELECT $1", [new Date()]).catch((e: unknown) => e);
    });
    expect(sent).toEqual([]);
    expect(error).toBeInstanceOf(TypeError);
    expect((error as Error).message).toBe("cannot bind a value of type Date");
  });

  it("reads BLOB cells as byte arrays and keeps text, integer and real cells", async () => {
    const rows = await db.select("SELECT $1 AS blob, $2 AS text, $3 AS int, $4 AS real, $5 AS big, $6 AS flag", [
      new Uint8Array([0, 7, 255]),
      "نص",
      42,
      1.5,
      2n ** 53n + 1n,
      true,
    ]);
    expect(rows).toEqual([{ blob: new Uint8Array([0, 7, 255]), text: "نص", int: 42, real: 1.5, big: 2 ** 53, flag: 1 }]);
    expect(rows[0]!.blob).toBeInstanceOf(Uint8Array);
  });
});

describe("reads one list per column", () => {
  // Every kind of cell, in columns that vary, that never vary, and that vary only after their first rows.
  const CELLS = [
    [1, "plain", null, 1.5, "same", "a"],
    [2, 'quote " back \\ tab \t nul \u0000 line \u2028', null, -0, "same", "a"],
    [3, "عربي 😀", null, 2 ** 53 + 2, "same", "a"],
    [4, "", null, 1e300, "same", "b"],
  ];
  beforeAll(async () => {
    await db.execute("CREATE TABLE cells (k INTEGER PRIMARY KEY, txt, gap, num, fixed, late)");
    for (const row of CELLS) await db.execute("INSERT INTO cells VALUES ($1, $2, $3, $4, $5, $6)", row);
  });

  /** The rows of a by-column table as row objects, name for name. */
  const asRows = (table: ColumnTable) =>
    Array.from({ length: table.count }, (_, at) =>
      Object.fromEntries(table.columns.map((name, c) => [name, Array.isArray(table.values[c]) ? (table.values[c] as unknown[])[at] : table.values[c]])),
    );

  it.each([
    ["every kind of cell", "SELECT * FROM cells ORDER BY k", []],
    ["integers beyond 2^53 and broken text", "SELECT k * 9007199254740993 AS big, CAST(x'41ff42' AS TEXT) AS broken, k FROM cells ORDER BY k", []],
    ["blobs, the same in every row", "SELECT k, $1 AS blob, x'' AS empty FROM cells ORDER BY k", [new Uint8Array([0, 7, 255])]],
    ["bound values in every row", "SELECT $1 AS big, $2 AS text, $3 AS flag, k FROM cells", [2n ** 60n, "نص", true]],
    ["one row", "SELECT * FROM cells WHERE k = 3", []],
    ["no row", "SELECT * FROM cells WHERE k > 9", []],
    ["names given twice", "SELECT 2 AS b, k AS a, 3 AS b FROM cells", []],
    ["the tasks", "SELECT * FROM tasks ORDER BY id", []],
  ])("answers the row objects' cells for %s", async (_what, sql, params) => {
    const rows = await db.select(sql, params);
    const table = await db.selectColumns(sql, params);
    expect(asRows(table)).toStrictEqual(rows);
    expect(table.count).toBe(rows.length);
    // Each row's byte array is its own.
    const blob = table.columns.indexOf("blob");
    if (blob >= 0) expect(new Set(table.values[blob] as unknown[]).size).toBe(table.count);
  });

  it("writes a column that does not vary once, and a statement without result columns as no table", async () => {
    const table = await db.selectColumns("SELECT k, fixed, gap, late FROM cells ORDER BY k");
    expect(table).toEqual({ columns: ["fixed", "gap", "k", "late"], count: 4, values: ["same", null, [1, 2, 3, 4], ["a", "a", "a", "b"]] });
    expect(driver.sent.at(-1)!.args.form).toBe("columns");
    expect(await db.selectColumns("UPDATE cells SET k = k WHERE 0")).toEqual({ columns: [], count: 0, values: [] });
  });

  const answering = (answer: unknown) =>
    openStoreExecutor("nimbra.db", { invoke: async (cmd) => (cmd === "plugin:nimbra-db|open" ? { db: "db1" } : answer) });

  it.each([
    ["a column longer than the count", { columns: ["a"], count: 1, values: [[1, 2]] }],
    ["a column shorter than the count", { columns: ["a"], count: 2, values: [[1]] }],
    ["more columns than names", { columns: ["a"], count: 0, values: [[], []] }],
    ["a name that is not text", { columns: [1], count: 0, values: [[]] }],
    ["a count that is not a whole number", { columns: ["a"], count: 1.5, values: [1] }],
    ["a negative count", { columns: ["a"], count: -1, values: [1] }],
    ["no count", { columns: ["a"], values: [[1]] }],
    ["an object for every row", { columns: ["a"], count: 2, values: [{ bytes: [1] }] }],
    ["a flag for every row", { columns: ["a"], count: 2, values: [true] }],
    ["the table form", { columns: ["a"], rows: [[1]] }],
    ["row objects", [{ a: 1 }]],
    ["null", null],
  ])("refuses an answer with %s as an invalid answer", async (_what, answer) => {
    const error = await answering(answer).selectColumns("SELECT 1").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DomainError);
    expect((error as Error).message).toMatch(/^nimbra-db returned an invalid (column table|column)$/);
  });
});

describe("store failures", () => {
  it("names the table and the id of an INSERT that clashes with an existing task", async () => {
    const error = await db
      .execute(
        `INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at) VALUES ($1, 'list_a', 'again', 'open', 5, $2, $2)`,
        ["task_1", NOW],
      )
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ConflictError);
    expect(error).toMatchObject({ code: "conflict", message: "tasks task_1 already exists", id: "task_1" });
    expect((error as Error).cause).toMatchObject({ code: "constraint", sqliteCode: 1555 });
  });

  it("reads the conflicting id from a literal inside a batch, at the failing statement", async () => {
    const error = await db
      .batch(
        [
          { sql: "INSERT INTO big (n) VALUES (3000)" },
          { sql: `INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ('list_a', 'Copy, of A', 1, '${NOW}', '${NOW}')` },
        ],
        "atomic",
      )
      .catch((e: unknown) => e);
    expect(error).toMatchObject({ code: "conflict", message: "lists list_a already exists" });
    expect(await db.select("SELECT count(*) AS n FROM big WHERE n = 3000")).toEqual([{ n: 0 }]);
  });

  it("reports a second row for one dependency pair as a duplicate", async () => {
    const insert = (id: string) => ({
      sql: `INSERT INTO task_dependencies (id, predecessor_id, successor_id, created_at, updated_at, deleted_at)
            VALUES ($1, 'task_1', 'task_2', $2, $2, $3)`,
      params: [id, NOW, id === "dep_a" ? NOW : null],
    });
    await db.batch([insert("dep_a")], "atomic");
    const error = await db.batch([insert("dep_b")], "atomic").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DuplicateRowError);
  });

  it.each([
    ["unique", `INSERT INTO tags (id, name) VALUES ('tg_1', 'work')`, `INSERT INTO tags (id, name) VALUES ('tg_2', 'work')`],
    ["foreign_key", null, `INSERT INTO task_lists (task_id, list_id, "order") VALUES ('task_1', 'list_missing', 0)`],
    ["check", null, `INSERT INTO local_locks (entity_type, entity_id) VALUES ('task', 'task_1')`],
    ["not_null", null, `INSERT INTO device_meta (key, value) VALUES ('k', NULL)`],
  ])("maps a %s failure to its own code with the store's message", async (code, setup, sql) => {
    if (setup) await db.execute(setup);
    const error = await db.execute(sql).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DomainError);
    expect(error).toMatchObject({ code, message: expect.stringContaining("constraint failed") });
  });

  it("passes other codes through with the store's message", async () => {
    const error = await db.select("SELECT * FROM no_such_table").catch((e: unknown) => e);
    expect(error).toMatchObject({ code: "sql_error", message: "no such table: no_such_table" });
    const refused = await db.execute("BEGIN").catch((e: unknown) => e);
    expect(refused).toMatchObject({ code: "unsupported", message: "SqlExecutor: BEGIN is not accepted from JS is not supported by this implementation" });
  });
});

describe("opening and closing", () => {
  it("fails every call after close with the storage error unavailable, and closes once", async () => {
    const other = openStoreExecutor("other.db", driver.bridge());
    await other.execute("CREATE TABLE t (x)");
    const sent = await commandsDuring(async () => {
      await other.close();
      await other.close();
    });
    expect(sent).toEqual(["close"]);
    const error = await other.select("SELECT * FROM t").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(StorageError);
    expect((error as Error).message).toBe("storage error: unavailable");
  });

  it("keeps a refused open and reports it on every later call", async () => {
    const outside = openStoreExecutor("/etc/passwd.db", driver.bridge());
    for (const attempt of [() => outside.select("SELECT 1"), () => outside.execute("SELECT 1")]) {
      expect(await attempt().catch((e: unknown) => e)).toMatchObject({ code: "outside_scope" });
    }
    await outside.close();
  });

  it.each(["/home/u/.local/share/zuzi.ulvo.nimbra/nimbra.db", "C:\\Users\\u\\AppData\\Roaming\\ZUZI.ULVO.NIMBRA\\x.db", "/nimbra.db", "/Nimbra-backup.sqlite3"])(
    "refuses the 1.x path %s at once, without a call",
    async (path) => {
      const sent = await commandsDuring(async () => {
        expect(() => openStoreExecutor(path, driver.bridge())).toThrow(`PD-969: ${path} belongs to Nimbra 1.x and is never opened or written`);
      });
      expect(sent).toEqual([]);
    },
  );

  it("takes over an open sent before it: no open of its own, and a refusal reported as its own open's", async () => {
    let early: SqlExecutor | null = null;
    const sent = await commandsDuring(async () => {
      early = openStoreExecutor("early.db", driver.bridge(), { opened: sendOpen(driver.bridge(), "early.db", false) });
      await early.execute("CREATE TABLE t (x)");
      expect(await early.select("SELECT count(*) AS n FROM t")).toEqual([{ n: 0 }]);
    });
    expect(sent).toEqual(["open", "execute", "select"]);
    await early!.close();
    const refused = openStoreExecutor("/etc/passwd.db", driver.bridge(), { opened: sendOpen(driver.bridge(), "/etc/passwd.db", false) });
    expect(await refused.select("SELECT 1").catch((e: unknown) => e)).toMatchObject({ code: "outside_scope" });
    expect(() => sendOpen(driver.bridge(), "/nimbra.db", false)).toThrow("PD-969: /nimbra.db belongs to Nimbra 1.x");
  });

  it("opens a bare name by name and an import copy's nimbra.db by path, read-only", async () => {
    const source = openStoreExecutor("source.db", driver.bridge());
    await source.execute("CREATE TABLE kept (x)");
    await source.execute("INSERT INTO kept VALUES (7)");
    await source.close();
    const importDir = join(driver.tempDir, `zuzi.ulvo.nimbra2-${process.getuid!()}`, "nimbra2-import-1");
    mkdirSync(importDir, { recursive: true, mode: 0o700 });
    copyFileSync(join(driver.dataRoot, "source.db"), join(importDir, "nimbra.db"));

    const before = driver.sent.length;
    const copy = openStoreExecutor(join(importDir, "nimbra.db"), driver.bridge(), { readOnly: true });
    expect(await copy.select("SELECT x FROM kept")).toEqual([{ x: 7 }]);
    await copy.close();
    expect(driver.sent[before]).toEqual({ cmd: "plugin:nimbra-db|open", args: { path: join(importDir, "nimbra.db"), readOnly: true } });
    expect(driver.sent.find((c) => c.cmd.endsWith("|open") && c.args.name === "source.db")?.args).toEqual({
      name: "source.db",
      readOnly: false,
    });
  });
});
