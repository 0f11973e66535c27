// The repositories against the real store through the driver, on a migrated store seeded by
// ./fixtures/workspace.sql.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { TooLongError } from "../../domain/errors";
import { deterministicIdGenerator } from "../../domain/ids";
import type { SqlExecutor } from "../executor";
import { startDriver, type Driver } from "../testing/driverHarness";
import { openMigratedStore } from "../testing/stores";
import { runSqlScript } from "../testing/sqlScript";
import { createRepositories, type Repositories } from "./index";

// Every test talks to a real driver process; a loaded machine may be slow.
vi.setConfig({ testTimeout: 30_000 });

const NOW = "2025-02-01T12:00:00.000Z";

let driver: Driver;
const executors: SqlExecutor[] = [];

beforeAll(async () => {
  driver = await startDriver();
}, 20_000);

afterAll(async () => {
  for (const db of executors) await db.close();
  await driver?.stop();
});

afterEach(() => vi.restoreAllMocks());

/** A fresh migrated store holding the workspace fixture, and its repositories. */
async function workspace(): Promise<{ db: SqlExecutor; repos: Repositories }> {
  const db = await openMigratedStore(driver, "workspace");
  executors.push(db);
  await runSqlScript(db, "./fixtures/workspace.sql", import.meta.url);
  return { db, repos: createRepositories(db, { ids: deterministicIdGenerator(), clock: { now: () => NOW } }) };
}

function quietInvalidRows() {
  return vi.spyOn(console, "warn").mockImplementation(() => undefined);
}

describe("removing lists", () => {
  it("moves a shared task's home and tombstones a task only there, with its subtree and comments", async () => {
    const { db, repos } = await workspace();
    quietInvalidRows();
    const removal = await repos.lists.remove("list_a");
    expect(removal).toEqual({
      stamp: NOW,
      ids: { tasks: ["task_only", "task_child", "task_grand"], comments: ["cmt_live"], lists: ["list_a"] },
    });
    expect(await db.select("SELECT id, list_id, deleted_at FROM tasks WHERE id IN ('task_shared', 'task_only', 'task_child', 'task_grand') ORDER BY id")).toEqual([
      { id: "task_child", list_id: "list_a", deleted_at: NOW },
      { id: "task_grand", list_id: "list_a", deleted_at: NOW },
      { id: "task_only", list_id: "list_a", deleted_at: NOW },
      { id: "task_shared", list_id: "list_b", deleted_at: null },
    ]);
    expect(await repos.tasks.listsOf("task_shared")).toEqual(["list_b"]);
    expect((await repos.lists.list()).map((l) => l.id)).toEqual(["list_b", "list_x", "list_y"]);
    expect((await repos.tasks.listAll()).map((t) => t.id)).toEqual(["task_b", "task_shared", "task_xy"]);
    expect(await db.select("SELECT id, deleted_at FROM comments ORDER BY id")).toEqual([
      { id: "cmt_live", deleted_at: NOW },
      { id: "cmt_old", deleted_at: "2024-01-06T00:00:00.000Z" },
    ]);

    // Restoring with that stamp brings back exactly what the removal tombstoned.
    expect(await repos.tasks.restore("task_only", "2024-01-01T00:00:00.000Z")).toBe(false);
    expect(await repos.tasks.restore("task_only", NOW)).toBe(true);
    expect(await db.select("SELECT id FROM tasks WHERE deleted_at IS NOT NULL")).toEqual([]);
    expect(await db.select("SELECT id FROM comments WHERE deleted_at IS NOT NULL")).toEqual([{ id: "cmt_old" }]);
  });

  it("tombstones a task that two removed lists share instead of moving it between them", async () => {
    const { db, repos } = await workspace();
    const removal = await repos.projects.remove("project_q", "all");
    expect(removal.ids).toEqual({ tasks: ["task_xy"], lists: ["list_x", "list_y"], projects: ["project_q"] });
    expect(await db.select("SELECT list_id, deleted_at FROM tasks WHERE id = 'task_xy'")).toEqual([{ list_id: "list_x", deleted_at: NOW }]);
    expect(await db.select("SELECT count(*) AS n FROM list_projects")).toEqual([{ n: 0 }]);
  });

  it("refuses to remove a task that is not live", async () => {
    const { repos } = await workspace();
    await repos.tasks.remove("task_b");
    await expect(repos.tasks.remove("task_b")).rejects.toThrow("task task_b not found");
  });
});

describe("writes", () => {
  it("creates a list at the end of the live lists, stamped with the store's origin, and reads it back", async () => {
    const { db, repos } = await workspace();
    const list = await repos.lists.create({ title: "New" });
    expect(list).toMatchObject({ id: "list_00000000-0000-4000-8000-000000000001", title: "New", order: 4, createdAt: NOW });
    expect(await db.select("SELECT row_origin FROM lists WHERE id = $1", [list.id])).toEqual([{ row_origin: "dev_test" }]);
  });

  it("refuses an operation list with a kind it does not know before anything is sent", async () => {
    const { db, repos } = await workspace();
    const ops = [{ kind: "list.tombstone", id: "list_b" }, { kind: "list.rename", id: "list_b" }] as never;
    await expect(repos.apply(ops, { now: NOW, origin: "command" })).rejects.toThrow("not implemented: WP-I1-12");
    expect(await db.select("SELECT deleted_at FROM lists WHERE id = 'list_b'")).toEqual([{ deleted_at: null }]);
  });
});

describe("comment bodies", () => {
  it("refuses a comment of 10,001 characters and writes nothing; accepts 10,000", async () => {
    const { db, repos } = await workspace();
    const error = await repos.comments.add({ taskId: "task_b", body: "x".repeat(10_001) }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TooLongError);
    expect((error as Error).message).toBe("body is longer than 10000 characters");
    expect(await db.select("SELECT count(*) AS n FROM comments WHERE task_id = 'task_b'")).toEqual([{ n: 0 }]);
    const comment = await repos.comments.add({ taskId: "task_b", body: "y".repeat(10_000) });
    expect(comment).toMatchObject({ taskId: "task_b", authorId: null, createdAt: NOW, editedAt: null });
    expect(comment.body).toHaveLength(10_000);
  });

  it("lets an older longer comment shrink but never grow", async () => {
    const { db, repos } = await workspace();
    await db.execute(
      `INSERT INTO comments (id, task_id, body, created_at, updated_at) VALUES ('cmt_long', 'task_b', $1, $2, $2)`,
      ["z".repeat(12_000), "2024-03-01T00:00:00.000Z"],
    );
    const edited = await repos.comments.update("cmt_long", "z".repeat(11_000));
    expect(edited).toMatchObject({ editedAt: NOW, updatedAt: NOW });
    expect(edited.body).toHaveLength(11_000);
    await expect(repos.comments.update("cmt_long", "z".repeat(11_001))).rejects.toThrow(TooLongError);
  });
});

describe("reading tasks", () => {
  it("leaves a task with a broken repeat rule out of listAll and reports it once", async () => {
    const { repos } = await workspace();
    const warn = quietInvalidRows();
    await repos.tasks.listAll();
    const ids = (await repos.tasks.listAll()).map((t) => t.id);
    expect(ids).toEqual(["task_only", "task_child", "task_grand", "task_shared", "task_b", "task_xy"]);
    expect(repos.invalidRows.list()).toEqual([{ table: "tasks", id: "task_broken", issues: ["recurrence: invalid JSON"] }]);
    expect(warn).toHaveBeenCalledWith("[data] invalid row", { table: "tasks", id: "task_broken", issues: ["recurrence: invalid JSON"] });
  });

  it("lists a list's roots in membership order, each followed by its subtree, with live tags by name", async () => {
    const { repos } = await workspace();
    quietInvalidRows();
    expect((await repos.tasks.listByList("list_a")).map((t) => [t.id, t.status])).toEqual([
      ["task_only", "in_progress"],
      ["task_child", "todo"],
      ["task_grand", "done"],
      ["task_shared", "todo"],
    ]);
    const [inB] = await repos.tasks.listByList("list_b");
    expect(inB).toMatchObject({
      id: "task_b",
      tags: [
        { id: "tg_home", name: "home", color: null },
        { id: "tg_urgent", name: "urgent", color: null },
      ],
    });
    expect(await repos.tasks.listByList("list_missing")).toEqual([]);
  });

  it("lists deleted and unreachable tasks after the reachable ones when asked", async () => {
    const { db, repos } = await workspace();
    quietInvalidRows();
    await db.execute("UPDATE tasks SET deleted_at = $1 WHERE id = 'task_child'", [NOW]);
    const all = await repos.tasks.listAll({ includeDeleted: true });
    expect(all.map((t) => t.id)).toEqual(["task_only", "task_shared", "task_b", "task_xy", "task_child", "task_grand"]);
  });

  it("reads the live tasks first, then answers what listAll answers with the deleted ones", async () => {
    const { db, repos } = await workspace();
    quietInvalidRows();
    await db.execute("UPDATE tasks SET deleted_at = $1 WHERE id = 'task_child'", [NOW]);
    const first = await repos.tasks.listLiveFirst();
    // The unreachable live task (below a deleted one) comes after the reached ones; no deleted task is read yet.
    expect(first.live.map((t) => [t.id, t.deletedAt])).toEqual([
      ["task_only", null],
      ["task_shared", null],
      ["task_b", null],
      ["task_xy", null],
      ["task_grand", null],
    ]);
    expect(first.live.find((t) => t.id === "task_b")?.tags.map((tag) => tag.id)).toEqual(["tg_home", "tg_urgent"]);
    expect(await first.all()).toEqual(await repos.tasks.listAll({ includeDeleted: true }));
  });
});

describe("the order of every task", () => {
  it.each([
    { name: "each list's members in its order", tied: false, ids: ["task_only", "task_child", "task_grand", "task_shared", "task_b", "task_xy"] },
    { name: "members at one place in a list in the tasks' order", tied: true, ids: ["task_shared", "task_only", "task_child", "task_grand", "task_b", "task_xy"] },
  ])("puts $name", async ({ tied, ids }) => {
    const { db, repos } = await workspace();
    quietInvalidRows();
    await db.execute(`UPDATE tasks SET "order" = -1 WHERE id = 'task_shared'`);
    if (tied) await db.execute(`UPDATE task_lists SET "order" = 5 WHERE list_id = 'list_a'`);
    expect((await repos.tasks.listAll()).map((t) => t.id)).toEqual(ids);
    expect((await repos.tasks.listLiveFirst()).live.map((t) => t.id)).toEqual(ids);
  });
});

describe("the memberships read with the live tasks", () => {
  it.each([
    ["as stored", []],
    // Rows stored out of the lists' order, a task no longer live, a list no longer live, members at one place.
    ["after changes", [
      `UPDATE task_lists SET "order" = 9 WHERE task_id = 'task_only'`,
      `INSERT INTO task_lists (task_id, list_id, "order") VALUES ('task_b', 'list_a', -1), ('task_child', 'list_y', 4)`,
      `UPDATE tasks SET deleted_at = '${NOW}' WHERE id = 'task_shared'`,
      `UPDATE lists SET deleted_at = '${NOW}' WHERE id = 'list_x'`,
    ]],
    ["with members at one place", [`UPDATE task_lists SET "order" = 5 WHERE list_id = 'list_b'`]],
  ])("are what memberships() answers, %s", async (_what, changes) => {
    const { db, repos } = await workspace();
    quietInvalidRows();
    for (const sql of changes) await db.execute(sql);
    const first = await repos.tasks.listLiveFirst();
    expect(first.memberships).toStrictEqual(await repos.tasks.memberships());
    // The tasks the lists reach come first, as listAll answers them.
    const listed = await repos.tasks.listAll();
    expect(first.live.slice(0, listed.length)).toStrictEqual(listed);
  });
});

describe("parent loops stored by an older build", () => {
  it("read as a root at the loop's member that is in a list, so the subtree does not vanish", async () => {
    const { db, repos } = await workspace();
    quietInvalidRows();
    // task_only -> task_child -> task_grand -> task_only.
    await db.execute("UPDATE tasks SET parent_id = 'task_grand' WHERE id = 'task_only'");
    const inA = await repos.tasks.listByList("list_a");
    expect(inA.map((t) => [t.id, t.parentId])).toEqual([
      ["task_only", null],
      ["task_child", "task_only"],
      ["task_grand", "task_child"],
      ["task_shared", null],
    ]);
    const all = await repos.tasks.listAll();
    expect(all.map((t) => t.id)).toEqual(["task_only", "task_child", "task_grand", "task_shared", "task_b", "task_xy"]);
    expect(await (await repos.tasks.listLiveFirst()).all()).toEqual(await repos.tasks.listAll({ includeDeleted: true }));
    expect(await repos.tasks.listsOf("task_grand")).toEqual(["list_a"]);
    // The store keeps what it holds until a write changes it.
    expect(await db.select("SELECT parent_id FROM tasks WHERE id = 'task_only'")).toEqual([{ parent_id: "task_grand" }]);
  });
});

describe("activity and versions", () => {
  it("pages newest first and continues after the last event seen, even among events at one instant", async () => {
    const { db, repos } = await workspace();
    const at = "2024-05-01T00:00:00.000Z";
    for (const [id, when] of [["evt_1", "2024-04-01T00:00:00.000Z"], ["evt_2", at], ["evt_3", at], ["evt_4", at]]) {
      await db.execute(
        "INSERT INTO events (id, at, entity_type, entity_id, task_id, kind, payload) VALUES ($1, $2, 'task', 'task_b', 'task_b', 'task.edited', '{}')",
        [id, when],
      );
    }
    const first = await repos.activity.listRecent({ kinds: ["task.edited"] }, { limit: 2 });
    expect(first.map((e) => e.id)).toEqual(["evt_4", "evt_3"]);
    const last = first.at(-1)!;
    const next = await repos.activity.listRecent({}, { limit: 5, before: { at: last.at, seq: last.seq } });
    expect(next.map((e) => e.id)).toEqual(["evt_2", "evt_1"]);
    expect(await repos.activity.listRecent({ kinds: [] }, { limit: 5 })).toEqual([]);
  });

  it("shows two identical consecutive versions once", async () => {
    const { db, repos } = await workspace();
    for (const title of ["Old", "Old", "Older"]) {
      await db.execute(
        "INSERT INTO task_versions (task_id, snapshot, updated_at, captured_at, id) VALUES ('task_b', $1, $2, $3, lower(hex(randomblob(16))))",
        [JSON.stringify({ title, status: "open" }), title === "Older" ? "2024-01-01T00:00:00.000Z" : "2024-02-01T00:00:00.000Z", NOW],
      );
    }
    const versions = await repos.versions.listByTask("task_b");
    expect(versions.map((v) => [v.seq, v.snapshot])).toEqual([
      [3, { title: "Older", status: "todo" }],
      [2, { title: "Old", status: "todo" }],
    ]);
  });
});

describe("locks", () => {
  it("keeps a damaged lock row locking what it names, and reports it", async () => {
    const { db, repos } = await workspace();
    const warn = quietInvalidRows();
    await db.batch(
      [
        { sql: "INSERT INTO local_locks (entity_type, entity_id) VALUES ('list', 'list_b')" },
        { sql: "INSERT INTO local_locks (entity_type, entity_id) VALUES ('list', $1)", params: [new Uint8Array([...new TextEncoder().encode("list_a")])] },
        { sql: "INSERT INTO local_locks (entity_type, entity_id) VALUES ('project', 'not an id')" },
      ],
      "atomic",
    );
    expect(await repos.locks.list()).toEqual([
      { entityType: "list", entityId: "list_b" },
      { entityType: "list", entityId: "list_a" },
      { entityType: "project", entityId: "not an id" },
    ]);
    expect(warn).toHaveBeenCalled();
  });
});

describe("the store", () => {
  it("reports its version, origin and binding", async () => {
    const { repos } = await workspace();
    expect(await repos.store.info()).toEqual({ schemaVersion: 26, origin: "dev_test", synced: false });
  });
});
