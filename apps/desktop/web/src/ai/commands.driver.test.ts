// The assistant's commands on the real store through the driver: what the store holds after each, and after
// its undo.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { WriteOp } from "../domain/writeOps";
import { SEEDED_AT, storeRunners } from "../runner/testing/storeRunners";
import type { SqlExecutor } from "../store/executor";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { aiCommandDefs } from "./commands";

vi.setConfig({ testTimeout: 60_000 });

let driver: Driver;
beforeAll(async () => {
  driver = await startDriver();
}, 20_000);
afterAll(async () => {
  await driver?.stop();
});

const setup = (seed: WriteOp[]) => storeRunners(driver, "ai", seed, { extra: aiCommandDefs() });

const select = (db: SqlExecutor, sql: string, params: unknown[] = []) => db.select(sql, params);
const live = (db: SqlExecutor, table: string) => select(db, `SELECT COUNT(*) AS n FROM ${table} WHERE deleted_at IS NULL`).then((r) => Number(r[0]!.n));

const home: WriteOp[] = [{ kind: "list.insert", row: { id: "list_a", title: "Home", order: 0, color: "red" } }];

describe("ai.addSubtasks", () => {
  it("reopens a done auto-completing task (in progress, with one sub-task done), and its undo removes the sub-tasks and makes it done again", async () => {
    const { db, runner, feedback } = await setup([
      ...home,
      { kind: "task.insert", row: { id: "parent", listId: "list_a", title: "Trip", status: "done", completedAt: SEEDED_AT, autoComplete: true } },
      { kind: "task.insert", row: { id: "old", listId: "list_a", parentId: "parent", title: "Passport", status: "done", completedAt: SEEDED_AT, order: 0 } },
    ]);
    expect(await runner.run("ai.addSubtasks", { parentId: "parent", titles: ["Book hotel", " Pack "] })).toMatchObject({ ok: true });
    const children = await select(db, "SELECT title, status, \"order\" FROM tasks WHERE parent_id = 'parent' AND deleted_at IS NULL ORDER BY \"order\"");
    expect(children.map((c) => [c.title, c.status])).toEqual([
      ["Passport", "done"],
      ["Book hotel", "open"],
      ["Pack", "open"],
    ]);
    expect(await select(db, "SELECT status, completed_at FROM tasks WHERE id = 'parent'")).toEqual([{ status: "wip", completed_at: null }]);
    const reopened = await select(db, "SELECT payload FROM events WHERE task_id = 'parent' AND kind = 'statusChanged'");
    expect(JSON.parse(String(reopened[0]!.payload))).toMatchObject({ auto: true, from: "done" });
    expect(feedback.shown.at(-1)).toMatchObject({ key: "ai.added", params: { n: 2 } });

    expect(await runner.undo()).toMatchObject({ ok: true });
    expect(await live(db, "tasks")).toBe(2);
    expect(await select(db, "SELECT status, completed_at FROM tasks WHERE id = 'parent'")).toEqual([{ status: "done", completed_at: SEEDED_AT }]);
  });
});

describe("ai.applyPriority", () => {
  it("writes the levels and one edited event with both quadrants", async () => {
    const { db, runner } = await setup([...home, { kind: "task.insert", row: { id: "t", listId: "list_a", title: "Taxes", importance: "low", urgency: "low" } }]);
    expect(await runner.run("ai.applyPriority", { taskId: "t", importance: "high", urgency: "high", label: "Do first" })).toMatchObject({ ok: true });
    expect(await select(db, "SELECT importance, urgency FROM tasks WHERE id = 't'")).toEqual([{ importance: "high", urgency: "high" }]);
    const events = await select(db, "SELECT kind, payload FROM events WHERE task_id = 't'");
    expect(events).toHaveLength(1);
    expect(events[0]!.kind).toBe("edited");
    expect(JSON.parse(String(events[0]!.payload))).toMatchObject({ field: "priority", quadrantFrom: "drop", quadrantTo: "do" });
  });
});

describe("ai.savePlan", () => {
  const seed: WriteOp[] = [...home, { kind: "project.insert", row: { id: "p_old", name: "House", order: 0, color: "red" } }];
  const draft = {
    projects: [{ key: "p1", name: " Garden " }],
    lists: [
      { key: "l1", name: "Beds", projectKey: "p1" },
      { key: "l2", id: "list_a" },
    ],
    tasks: [
      { key: "t1", title: "Dig beds", listKey: "l1", estimateMinutes: 90, start: "2025-03-20", due: "2025-03-15", importance: "high", urgency: "low" },
      { key: "t2", title: "Buy seeds", parentKey: "t1", start: "2025-03-11", due: "2025-03-12" },
      { key: "t3", title: "Ask neighbour", listKey: "l2", notes: "About the fence" },
    ],
  };

  it("creates the project in the next free colour, keeps a start only before its due, counts minutes in seconds, and undo deletes it all", async () => {
    const { db, runner } = await setup(seed);
    expect(await runner.run("ai.savePlan", { draft })).toMatchObject({ ok: true });
    expect(await select(db, "SELECT name, color, \"order\" FROM projects WHERE name = 'Garden'")).toEqual([{ name: "Garden", color: "orange", order: 1 }]);
    const lists = await select(db, "SELECT l.title, lp.project_id IS NOT NULL AS linked FROM lists l LEFT JOIN list_projects lp ON lp.list_id = l.id WHERE l.title = 'Beds'");
    expect(lists).toEqual([{ title: "Beds", linked: 1 }]);
    const tasks = await select(db, "SELECT title, start_date, due_date, time_estimate_seconds AS estimate_seconds, importance, description AS notes, parent_id IS NOT NULL AS sub FROM tasks ORDER BY title");
    expect(tasks).toEqual([
      { title: "Ask neighbour", start_date: null, due_date: null, estimate_seconds: null, importance: "none", notes: "About the fence", sub: 0 },
      { title: "Buy seeds", start_date: "2025-03-11", due_date: "2025-03-12", estimate_seconds: null, importance: "none", notes: null, sub: 1 },
      { title: "Dig beds", start_date: null, due_date: "2025-03-15", estimate_seconds: 5400, importance: "high", notes: null, sub: 0 },
    ]);

    expect(await runner.undo()).toMatchObject({ ok: true });
    expect([await live(db, "tasks"), await live(db, "lists"), await live(db, "projects")]).toEqual([0, 1, 1]);
  });

  it("fails with task.notFound and writes nothing for an unknown parent key", async () => {
    const { db, runner } = await setup(seed);
    const result = await runner.run("ai.savePlan", { draft: { ...draft, tasks: [...draft.tasks, { key: "t4", title: "Orphan", parentKey: "nope" }] } });
    expect(result).toMatchObject({ ok: false, error: { code: "task.notFound" } });
    expect([await live(db, "tasks"), await live(db, "lists"), await live(db, "projects")]).toEqual([0, 1, 1]);
  });
});
