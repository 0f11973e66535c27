// The mapping of plug-in refusals for the cases a real store cannot be made to produce on demand.
import { describe, expect, it } from "vitest";
import { ConflictError, GuardMismatchError, StorageError } from "../domain/errors";
import { mapStoreFailure } from "./storeErrors";

const unique = (table: string, column: string, sqliteCode = 1555) => ({
  code: "constraint",
  message: `UNIQUE constraint failed: ${table}.${column}`,
  sqliteCode,
  statementIndex: 0,
});

describe("mapping store failures", () => {
  it.each([
    ["disk_full", "disk_full"],
    ["locked", "locked"],
    ["corrupt", "corrupt"],
    ["read_only", "read_only"],
    ["io_error", "io"],
    ["unavailable", "unavailable"],
  ])("turns %s into the storage error %s and keeps the host's value as cause", (code, storage) => {
    const cause = { code, message: "database or disk is full" };
    const error = mapStoreFailure(cause);
    expect(error).toBeInstanceOf(StorageError);
    expect(error).toMatchObject({ code: storage, message: `storage error: ${storage}` });
    expect(error.cause).toBe(cause);
  });

  it.each([
    ["a plain text", "the worker died", "the worker died"],
    ["a value without code and message", { code: 5 }, "nimbra-db call failed"],
    ["nothing", undefined, "nimbra-db call failed"],
  ])("turns %s into the internal error", (_, value, message) => {
    expect(mapStoreFailure(value)).toMatchObject({ code: "internal", message });
  });

  it("passes an error object through unchanged", () => {
    const error = new TypeError("x");
    expect(mapStoreFailure(error)).toBe(error);
  });

  it("takes a guard mismatch's index, -1 when the host gave none", () => {
    expect(mapStoreFailure({ code: "guard_mismatch", message: "m", statementIndex: 3 })).toEqual(new GuardMismatchError(3));
    expect(mapStoreFailure({ code: "guard_mismatch", message: "m" })).toMatchObject({ message: "guard mismatch at statement -1" });
  });

  it.each([
    ["a bound text", `INSERT INTO tasks (id, title) VALUES ($1, $2)`, ["task_9", "t"], "tasks task_9 already exists"],
    ["a bound number", `INSERT INTO tasks ("id", title) VALUES ($2, $1)`, ["t", 42], "tasks 42 already exists"],
    ["a bound byte array", `INSERT INTO tasks (id) VALUES ($1)`, [{ bytes: [1] }], "tasks  already exists"],
    ["a quoted literal", `INSERT INTO tasks (title, id) VALUES ('a, (b)', 'it''s')`, [], "tasks it's already exists"],
    [
      "a value after a sub-select",
      `INSERT OR ABORT INTO tasks (row_origin, id) VALUES ((SELECT origin FROM sync_ctl WHERE id = 1), $1)`,
      ["task_7"],
      "tasks task_7 already exists",
    ],
  ])("names the conflicting key from %s", (_, sql, params, message) => {
    const error = mapStoreFailure(unique("tasks", "id"), [{ sql, params: params as never }]);
    expect(error).toBeInstanceOf(ConflictError);
    expect(error.message).toBe(message);
  });

  it("falls back to unique where no key can be named", () => {
    const upsert = [{ sql: "INSERT INTO tasks SELECT * FROM old_tasks", params: [] }];
    expect(mapStoreFailure(unique("tasks", "id"), upsert)).toMatchObject({ code: "unique" });
    expect(mapStoreFailure(unique("tags", "name", 2067), [{ sql: "INSERT INTO tags (name) VALUES ($1)", params: ["a"] }])).toMatchObject({
      code: "unique",
      message: "UNIQUE constraint failed: tags.name",
    });
    expect(mapStoreFailure({ ...unique("tasks", "id"), statementIndex: undefined }, [])).toMatchObject({ code: "unique" });
  });

  it("keeps a constraint code that has no mapping of its own", () => {
    expect(mapStoreFailure({ code: "constraint", message: "m", sqliteCode: 19 })).toMatchObject({ code: "constraint", message: "m" });
  });
});
