// The write compiler against the real store through the driver.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { GuardMismatchError, InvalidPatchError, NotFoundError, TaskLoopError } from "../../domain/errors";
import type { ApplyContext, WriteOp } from "../../domain/writeOps";
import type { SqlExecutor } from "../executor";
import { startDriver, type Driver } from "../testing/driverHarness";
import { openMigratedStore, TEST_ORIGIN } from "../testing/stores";
import { compileWrites, runCompilation, writeCompiler } from "./compiler";

vi.setConfig({ testTimeout: 30_000 });

const T0 = "2025-03-01T10:00:00.000Z";
const T1 = "2025-03-01T11:00:00.000Z";
const T2 = "2025-03-01T12:00:00.000Z";
const at = (now: string, more: Partial<ApplyContext> = {}): ApplyContext => ({ now, origin: "command", ...more });

let driver: Driver;

beforeAll(async () => {
  driver = await startDriver();
}, 20_000);

afterAll(async () => {
  await driver?.stop();
});

/** A store with list L (tasks t1 with sub-tasks s1 and s2, and t2) and list M. */
async function store(): Promise<{ db: SqlExecutor; apply: ReturnType<typeof writeCompiler> }> {
  const db = await openMigratedStore(driver, "compiler");
  const apply = writeCompiler(db);
  await apply(
    [
      { kind: "list.insert", row: { id: "list_l", title: "L" } },
      { kind: "list.insert", row: { id: "list_m", title: "M" } },
      { kind: "task.insert", row: { id: "t1", listId: "list_l", title: "One" } },
      { kind: "task.insert", row: { id: "s1", listId: "list_l", parentId: "t1", title: "Sub one" } },
      { kind: "task.insert", row: { id: "s2", listId: "list_l", parentId: "t1", title: "Sub two" } },
      { kind: "task.insert", row: { id: "t2", listId: "list_l", title: "Two" } },
    ],
    at(T0, { system: true }),
  );
  return { db, apply };
}

const rows = (db: SqlExecutor, sql: string, params?: unknown[]) => db.select(sql, params);

describe("inserting tasks", () => {
  it("gives root inserts into one list consecutive orders and memberships, and sub-tasks their own places", async () => {
    const { db, apply } = await store();
    await apply(
      [
        { kind: "task.insert", row: { id: "t3", listId: "list_l", title: "Three" } },
        { kind: "task.insert", row: { id: "t4", listId: "list_l", title: "Four" } },
        { kind: "task.insert", row: { id: "s3", listId: "list_l", parentId: "t1", title: "Sub three" } },
      ],
      at(T1),
    );
    expect(await rows(db, `SELECT id, "order", row_origin, created_at FROM tasks ORDER BY rowid`)).toEqual([
      { id: "t1", order: 0, row_origin: TEST_ORIGIN, created_at: T0 },
      { id: "s1", order: 0, row_origin: TEST_ORIGIN, created_at: T0 },
      { id: "s2", order: 1, row_origin: TEST_ORIGIN, created_at: T0 },
      { id: "t2", order: 1, row_origin: TEST_ORIGIN, created_at: T0 },
      { id: "t3", order: 2, row_origin: TEST_ORIGIN, created_at: T1 },
      { id: "t4", order: 3, row_origin: TEST_ORIGIN, created_at: T1 },
      { id: "s3", order: 2, row_origin: TEST_ORIGIN, created_at: T1 },
    ]);
    expect(await rows(db, `SELECT task_id, "order" FROM task_lists WHERE list_id = 'list_l' ORDER BY "order"`)).toEqual([
      { task_id: "t1", order: 0 },
      { task_id: "t2", order: 1 },
      { task_id: "t3", order: 2 },
      { task_id: "t4", order: 3 },
    ]);
  });

  it("refuses an existing id, a missing list or parent, and a due time without a date, writing nothing", async () => {
    const { db, apply } = await store();
    const cases: [WriteOp, string][] = [
      [{ kind: "task.insert", row: { id: "t1", listId: "list_l", title: "Again" } }, "task t1 already exists"],
      [{ kind: "task.insert", row: { id: "t9", listId: "list_none", title: "X" } }, "list list_none not found"],
      [{ kind: "task.insert", row: { id: "t9", listId: "list_l", parentId: "t_none", title: "X" } }, "task t_none not found"],
      [{ kind: "task.insert", row: { id: "t9", listId: "list_l", title: "X", dueTime: "09:00" } }, "field dueTime cannot be patched this way"],
    ];
    for (const [op, message] of cases) {
      await expect(apply([{ kind: "list.insert", row: { id: "list_new", title: "N" } }, op], at(T1))).rejects.toThrow(message);
    }
    expect(await rows(db, "SELECT count(*) AS n FROM lists")).toEqual([{ n: 2 }]);
  });
});

describe("guards", () => {
  it("fails an update with a stale guard with the guard mismatch and writes nothing", async () => {
    const { db, apply } = await store();
    const error = await apply([{ kind: "task.update", id: "t1", patch: { title: "New" }, guard: "2020-01-01T00:00:00.000Z" }], at(T1)).catch(
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(GuardMismatchError);
    expect((error as Error).message).toBe("guard mismatch at statement 0");
    // Later in a list, the statement index counts the statements before it; nothing of the list is kept.
    await expect(
      apply(
        [
          { kind: "task.update", id: "t2", patch: { title: "Kept?" } },
          { kind: "task.update", id: "t1", patch: { title: "New" }, guard: "2020-01-01T00:00:00.000Z" },
        ],
        at(T1),
      ),
    ).rejects.toThrow(/^guard mismatch at statement [1-9]\d*$/);
    expect(await rows(db, "SELECT id, title, updated_at FROM tasks WHERE id IN ('t1', 't2') ORDER BY id")).toEqual([
      { id: "t1", title: "One", updated_at: T0 },
      { id: "t2", title: "Two", updated_at: T0 },
    ]);
    await apply([{ kind: "task.update", id: "t1", patch: { title: "New" }, guard: T0 }], at(T1));
    expect(await rows(db, "SELECT title, updated_at FROM tasks WHERE id = 't1'")).toEqual([{ title: "New", updated_at: T1 }]);
  });

  it("reports a tombstoned task as not found without a guard, and refuses patching its home, parent or tags", async () => {
    const { db, apply } = await store();
    await apply([{ kind: "task.tombstoneSubtree", rootId: "t2" }], at(T1));
    await expect(apply([{ kind: "task.update", id: "t2", patch: { title: "X" } }], at(T2))).rejects.toThrow(new NotFoundError("task", "t2"));
    for (const field of ["listId", "parentId", "tags"]) {
      const error = await apply([{ kind: "task.update", id: "t1", patch: { title: "X", [field]: null } }], at(T2)).catch((e: unknown) => e);
      expect(error).toEqual(new InvalidPatchError(field));
    }
    await expect(apply([{ kind: "task.update", id: "t1", patch: { dueTime: "10:00" } }], at(T2))).rejects.toThrow(
      "field dueTime cannot be patched this way",
    );
    expect(await rows(db, "SELECT title FROM tasks WHERE id = 't1'")).toEqual([{ title: "One" }]);
  });

  it("moves updated_at one millisecond past a stored value that lies in the future", async () => {
    const { db, apply } = await store();
    const future = "2030-01-01T00:00:00.000Z";
    await db.execute("UPDATE tasks SET updated_at = $1 WHERE id = 't1'", [future]);
    await apply([{ kind: "task.update", id: "t1", patch: { urgency: "high" } }], at(T1));
    expect(await rows(db, "SELECT updated_at FROM tasks WHERE id = 't1'")).toEqual([{ updated_at: "2030-01-01T00:00:00.001Z" }]);
  });
});

describe("tombstones and undo", () => {
  it("restores exactly the rows one deletion took, not a comment deleted earlier", async () => {
    const { db, apply } = await store();
    await apply(
      [
        { kind: "comment.insert", row: { id: "c1", taskId: "t1", body: "one" } },
        { kind: "comment.insert", row: { id: "c2", taskId: "s1", body: "two" } },
        { kind: "comment.insert", row: { id: "c3", taskId: "s2", body: "three" } },
        { kind: "comment.insert", row: { id: "c_old", taskId: "s2", body: "old" } },
      ],
      at(T0),
    );
    await apply([{ kind: "comment.tombstone", id: "c_old" }], at(T0));
    const removal = await apply([{ kind: "task.tombstoneSubtree", rootId: "t1" }], at(T1));
    expect(removal.tombstoned).toEqual({ tasks: ["t1", "s1", "s2"], comments: ["c1", "c2", "c3"] });
    expect(removal.stamp).toBe(T1);
    expect(await rows(db, "SELECT DISTINCT deleted_at FROM tasks WHERE id IN ('t1', 's1', 's2')")).toEqual([{ deleted_at: T1 }]);

    await apply([{ kind: "task.untombstoneSubtree", rootId: "t1", stamp: T1 }], at(T2));
    expect(await rows(db, "SELECT id FROM tasks WHERE deleted_at IS NOT NULL")).toEqual([]);
    expect(await rows(db, "SELECT id, deleted_at FROM comments WHERE deleted_at IS NOT NULL")).toEqual([{ id: "c_old", deleted_at: T0 }]);
  });

  it("finds the rows of a subtree deletion and of its undo by their ids, never by visiting every live row", async () => {
    const { db } = await store();
    const plans = async (ops: WriteOp[]) => {
      const compiled = await compileWrites(db, ops, at(T1));
      const found: { sql: string; plan: string[] }[] = [];
      for (const { sql, params } of compiled.statements) {
        if (!sql.includes("UPDATE")) continue;
        const plan = await db.select(`EXPLAIN QUERY PLAN ${sql}`, params);
        found.push({ sql, plan: plan.map((row) => String(row.detail)) });
      }
      return found;
    };
    for (const ops of [
      [{ kind: "task.tombstoneSubtree", rootId: "t1" }],
      [{ kind: "task.untombstoneSubtree", rootId: "t1", stamp: T0 }],
    ] as WriteOp[][]) {
      const statements = await plans(ops);
      const tasks = statements.find(({ sql }) => sql.startsWith("UPDATE tasks SET deleted_at"))!;
      expect(tasks.plan.some((line) => /^SEARCH tasks USING INDEX sqlite_autoindex_tasks_1 \(id=\?\)/.test(line))).toBe(true);
      for (const { plan } of statements) expect(plan.filter((line) => line.includes("deleted_at"))).toEqual([]);
    }
  });

  it("revives an unlinked dependency's own row instead of inserting a second one", async () => {
    const { db, apply } = await store();
    await apply([{ kind: "dependency.link", row: { id: "dep_one", predecessorId: "t1", successorId: "t2" } }], at(T0));
    await apply([{ kind: "dependency.tombstone", id: "dep_one" }], at(T1));
    // The command computes the pair's id afresh; the row that already holds the pair comes back.
    const relink = await apply([{ kind: "dependency.link", row: { id: "dep_two", predecessorId: "t1", successorId: "t2" } }], at(T2));
    expect(relink.scope.taskIds).toEqual(["t1", "t2"]);
    expect(await rows(db, "SELECT id, deleted_at, updated_at FROM task_dependencies")).toEqual([{ id: "dep_one", deleted_at: null, updated_at: T2 }]);
    await expect(
      apply([{ kind: "dependency.link", row: { id: "dep_one", predecessorId: "t1", successorId: "t2" } }], at(T2)),
    ).rejects.toThrow("duplicate row");
  });
});

describe("moving tasks", () => {
  it("refuses to move a task below itself and writes nothing of the list", async () => {
    const { db, apply } = await store();
    const moves: WriteOp[] = [
      { kind: "task.update", id: "t2", patch: { title: "Kept?" } },
      { kind: "task.move", updates: [{ id: "t1", parentId: "s2", order: 0 }] },
    ];
    const error = await apply(moves, at(T1)).catch((e: unknown) => e);
    expect(error).toEqual(new TaskLoopError("t1", "s2"));
    expect((error as Error).message).toBe("task t1 cannot move under s2: it would become its own ancestor");
    await expect(apply([{ kind: "task.move", updates: [{ id: "t1", parentId: "t1", order: 0 }] }], at(T1))).rejects.toThrow(TaskLoopError);
    // Two moves that only together make a loop.
    await expect(
      apply([{ kind: "task.move", updates: [{ id: "t1", parentId: "t2", order: 0 }, { id: "t2", parentId: "s1", order: 0 }] }], at(T1)),
    ).rejects.toThrow(new TaskLoopError("t2", "s1"));
    expect(await rows(db, "SELECT id, parent_id, title FROM tasks WHERE id IN ('t1', 't2') ORDER BY id")).toEqual([
      { id: "t1", parent_id: null, title: "One" },
      { id: "t2", parent_id: null, title: "Two" },
    ]);
  });

  it("checks the ancestry inside the batch, so a parent changed by another window meanwhile cannot close a loop", async () => {
    const { db } = await store();
    // Moving s1 under t2 is fine as compiled; before the batch runs, another window moves t2 under s1.
    const compiled = await compileWrites(db, [{ kind: "task.move", updates: [{ id: "s1", parentId: "t2", order: 0 }] }], at(T1));
    await db.execute("UPDATE tasks SET parent_id = 's1' WHERE id = 't2'");
    await expect(runCompilation(compiled)).rejects.toThrow(new TaskLoopError("s1", "t2"));
    expect(await rows(db, "SELECT parent_id FROM tasks WHERE id = 's1'")).toEqual([{ parent_id: "t1" }]);
  });

  it("gives a task that becomes a root task without any membership a place at the end of its home list", async () => {
    const { db, apply } = await store();
    await apply([{ kind: "task.move", updates: [{ id: "s2", parentId: null, order: 2 }] }], at(T1));
    expect(await rows(db, `SELECT task_id, "order" FROM task_lists WHERE list_id = 'list_l' ORDER BY "order"`)).toEqual([
      { task_id: "t1", order: 0 },
      { task_id: "t2", order: 1 },
      { task_id: "s2", order: 2 },
    ]);
  });
});

describe("memberships and order", () => {
  it("sets a task's lists once each, moves its home to the first live list named, and leaves a sub-task alone", async () => {
    const { db, apply } = await store();
    await apply([{ kind: "task.setLists", taskId: "t1", listIds: ["list_m", "list_m"] }], at(T1));
    expect(await rows(db, `SELECT list_id, "order" FROM task_lists WHERE task_id = 't1'`)).toEqual([{ list_id: "list_m", order: 0 }]);
    expect(await rows(db, "SELECT list_id FROM tasks WHERE id = 't1'")).toEqual([{ list_id: "list_m" }]);
    const result = await apply([{ kind: "task.setLists", taskId: "s1", listIds: ["list_m"] }], at(T1));
    expect(result.rowsAffected).toBe(0);
    await expect(apply([{ kind: "task.setLists", taskId: "t1", listIds: [] }], at(T1))).rejects.toThrow(
      "A task must belong to at least one list",
    );
  });

  it("renumbers a list's members with the named ones first, and lists with only the changed rows written", async () => {
    const { db, apply } = await store();
    await apply([{ kind: "task.insert", row: { id: "t3", listId: "list_l", title: "Three" } }], at(T0));
    await apply([{ kind: "task.reorderInList", listId: "list_l", ids: ["t3", "t_unknown", "t1"] }], at(T1));
    expect(await rows(db, `SELECT task_id FROM task_lists WHERE list_id = 'list_l' ORDER BY "order"`)).toEqual([
      { task_id: "t3" },
      { task_id: "t1" },
      { task_id: "t2" },
    ]);
    const reorder = await apply([{ kind: "list.reorder", ids: ["list_l", "list_m"] }], at(T1));
    expect(reorder.rowsAffected).toBe(0);
    await apply([{ kind: "list.reorder", ids: ["list_m"] }], at(T2));
    expect(await rows(db, `SELECT id, "order", updated_at FROM lists ORDER BY "order"`)).toEqual([
      { id: "list_m", order: 0, updated_at: T2 },
      { id: "list_l", order: 1, updated_at: T2 },
    ]);
  });
});

describe("sample rows", () => {
  it("become the user's own when the user edits them, but a tag linked to a sample task stays sample", async () => {
    const { db, apply } = await store();
    await db.execute("UPDATE tasks SET is_sample = 1 WHERE id IN ('t1', 't2')");
    await apply([{ kind: "tag.insert", row: { id: "tg_s", name: "sample tag", color: null, isSample: true, extra: null, updatedAt: T0, deletedAt: null } }], at(T0, { system: true }));
    await apply([{ kind: "task.update", id: "t1", patch: { title: "Mine now" } }], at(T1));
    await apply([{ kind: "taskTag.add", taskId: "t2", tagId: "tg_s" }], at(T1));
    expect(await rows(db, "SELECT id, is_sample FROM tasks WHERE id IN ('t1', 't2') ORDER BY id")).toEqual([
      { id: "t1", is_sample: 0 },
      { id: "t2", is_sample: 0 },
    ]);
    expect(await rows(db, "SELECT is_sample FROM tags")).toEqual([{ is_sample: 1 }]);
  });
});

describe("restoring backup rows", () => {
  it("writes a file's rows over the store's, keeps existing events and versions, and stamps updated_at when asked", async () => {
    const { db, apply } = await store();
    const task = {
      id: "t_restored",
      listId: "list_m",
      parentId: null,
      title: "From the file",
      notes: "Kept",
      status: "in_progress",
      importance: "high",
      urgency: "low",
      effort: 3,
      startDate: null,
      dueDate: "2025-04-01",
      dueTime: "08:30",
      reminderOffsetMin: 15,
      recurrence: { freq: "weekly", interval: 2 },
      order: 4,
      completedAt: null,
      autoComplete: false,
      estimateSeconds: 900,
      isSample: false,
      extra: { fromPeer: 1 },
      createdAt: T0,
      updatedAt: T0,
      deletedAt: null,
    };
    const version = { id: "ver_1", taskId: "t_restored", snapshot: { title: "Older", status: "todo" }, updatedAt: T0, capturedAt: T0 };
    const event = { id: "evt_r", at: T0, entityType: "task", entityId: "t1", taskId: "t1", kind: "edited", payload: { field: "title" } };
    const ops: WriteOp[] = [
      { kind: "restore.upsert", entity: "tasks", row: task, stamp: null },
      { kind: "restore.upsert", entity: "taskLists", row: { taskId: "t_restored", listId: "list_m", order: 7 }, stamp: null },
      { kind: "restore.upsert", entity: "taskVersions", row: version, stamp: null },
      { kind: "restore.upsert", entity: "events", row: event, stamp: null },
    ];
    await apply(ops, at(T1, { origin: "restore" }));
    await apply(
      [
        { kind: "restore.upsert", entity: "tasks", row: { ...task, title: "Again" }, stamp: T2 },
        { kind: "restore.upsert", entity: "taskVersions", row: { ...version, updatedAt: T2 }, stamp: T2 },
        { kind: "restore.upsert", entity: "events", row: { ...event, kind: "done" }, stamp: T2 },
      ],
      at(T2, { origin: "restore" }),
    );
    const [row] = await rows(db, "SELECT * FROM tasks WHERE id = 't_restored'");
    expect(row).toMatchObject({
      title: "Again",
      description: "Kept",
      status: "wip",
      weight: 3,
      due_time: "08:30",
      recurrence: JSON.stringify({ freq: "weekly", interval: 2 }),
      auto_complete: 0,
      extra_json: JSON.stringify({ fromPeer: 1 }),
      updated_at: T2,
      row_origin: TEST_ORIGIN,
    });
    expect(await rows(db, `SELECT "order" FROM task_lists WHERE task_id = 't_restored'`)).toEqual([{ order: 7 }]);
    expect(await rows(db, "SELECT id, snapshot, updated_at FROM task_versions WHERE id = 'ver_1'")).toEqual([
      { id: "ver_1", snapshot: JSON.stringify({ title: "Older", status: "open" }), updated_at: T0 },
    ]);
    expect(await rows(db, "SELECT kind FROM events WHERE id = 'evt_r'")).toEqual([{ kind: "edited" }]);
  });
});
