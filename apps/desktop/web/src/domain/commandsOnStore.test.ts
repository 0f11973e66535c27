// The task and placement commands run by the command runner on the real store through the driver: what
// the store holds after a command, after its undo, and when two windows move tasks at once.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { SEEDED_AT, storeRunners } from "../runner/testing/storeRunners";
import type { SqlExecutor } from "../store/executor";
import { createRepositories } from "../store/repositories/index";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { rowOf } from "./readModel";
import { repositoryReadModelSource } from "./readModelSource";
import { ReadModelStore } from "./readModelStore";
import type { WriteOp } from "./writeOps";

vi.setConfig({ testTimeout: 60_000 });

let driver: Driver;
beforeAll(async () => {
  driver = await startDriver();
}, 20_000);
afterAll(async () => {
  await driver?.stop();
});


/** A store seeded with `seed`, and `windows` runners on it, each with its own stage. */
const setup = (seed: WriteOp[], windows = 1, start = "2025-03-10T12:00:00.000Z") => storeRunners(driver, "commands", seed, { windows, start });

const row = async (db: SqlExecutor, id: string) =>
  (await db.select("SELECT parent_id, status, due_date, due_time, completed_at, list_id FROM tasks WHERE id = $1", [id]))[0];
const sequence = async (db: SqlExecutor, listId: string) =>
  (await db.select('SELECT task_id FROM task_lists WHERE list_id = $1 ORDER BY "order"', [listId])).map((r) => r.task_id);
const eventKinds = async (db: SqlExecutor) => (await db.select("SELECT kind, task_id FROM events ORDER BY at, rowid")).map((r) => `${r.task_id}:${r.kind}`);

const lists: WriteOp[] = [
  { kind: "list.insert", row: { id: "list_a", title: "Home", order: 0 } },
  { kind: "list.insert", row: { id: "list_b", title: "Work", order: 1 } },
];

describe("status commands on the store", () => {
  it("completing a daily task due yesterday at 09:00 leaves it open with the next due date and says when", async () => {
    const { db, runner, feedback } = await setup([
      ...lists,
      { kind: "task.insert", row: { id: "daily", listId: "list_a", title: "Stretch", dueDate: "2025-03-09", dueTime: "09:00", recurrence: { freq: "daily", interval: 1 } } },
    ]);
    expect(await runner.run("field.status", { taskId: "daily", status: "done" })).toMatchObject({ ok: true });
    expect(await row(db, "daily")).toMatchObject({ status: "open", due_date: "2025-03-11", due_time: "09:00", completed_at: "2025-03-10T12:00:00.000Z" });
    expect(await eventKinds(db)).toEqual(["daily:done", "daily:recurrenceRolled"]);
    expect(feedback.shown.at(-1)).toMatchObject({ key: "toast.doneNext", params: { title: "Stretch", date: "2025-03-11", time: "09:00" } });
  });

  it("completing the last open leaf completes its auto-completing parent, and the undo restores both", async () => {
    const { db, runner } = await setup([
      ...lists,
      { kind: "task.insert", row: { id: "parent", listId: "list_a", title: "Move" } },
      { kind: "task.insert", row: { id: "leaf1", listId: "list_a", parentId: "parent", title: "Pack", status: "done", completedAt: SEEDED_AT, order: 0 } },
      { kind: "task.insert", row: { id: "leaf2", listId: "list_a", parentId: "parent", title: "Clean", order: 1 } },
    ]);
    await runner.run("field.status", { taskId: "leaf2", status: "done" });
    expect(await row(db, "parent")).toMatchObject({ status: "done" });
    expect(await eventKinds(db)).toEqual(["leaf2:done", "parent:done"]);
    expect(await runner.undo()).toMatchObject({ ok: true });
    expect(await row(db, "parent")).toMatchObject({ status: "open", completed_at: null });
    expect(await row(db, "leaf2")).toMatchObject({ status: "open", completed_at: null });
    expect(await eventKinds(db)).toEqual([]);
  });
});

describe("placement commands on the store", () => {
  const tree: WriteOp[] = [
    ...lists,
    { kind: "task.insert", row: { id: "a", listId: "list_a", title: "A", order: 0 } },
    { kind: "task.insert", row: { id: "b", listId: "list_a", parentId: "a", title: "B", order: 0 } },
    { kind: "task.insert", row: { id: "c", listId: "list_a", parentId: "b", title: "C", order: 0 } },
    { kind: "task.insert", row: { id: "b2", listId: "list_a", parentId: "a", title: "B2", order: 1 } },
    { kind: "task.insert", row: { id: "d", listId: "list_a", title: "D", order: 1 } },
    { kind: "task.setLists", taskId: "a", listIds: ["list_a", "list_b"] },
    { kind: "task.insert", row: { id: "w", listId: "list_b", title: "W", order: 1 } },
  ];

  it("refuses dropping a task into its own grandchild and stores nothing", async () => {
    const { db, runner, feedback } = await setup(tree);
    const outcome = await runner.run("view.drop", { taskId: "a", listId: "list_a", targetId: "c", zone: "into" });
    expect(outcome).toMatchObject({ ok: false, cause: "refused" });
    expect((outcome as { error: { code: string } }).error.code).toBe("move.cycle");
    expect(feedback.shown.at(-1)).toMatchObject({ kind: "error" });
    expect(await row(db, "a")).toMatchObject({ parent_id: null });
  });

  it("outdents a sub-task to right after its former parent in every list of that root", async () => {
    const { db, runner } = await setup(tree);
    expect(await runner.run("sub.outdent", { taskId: "b2", listId: "list_a" })).toMatchObject({ ok: true });
    expect(await row(db, "b2")).toMatchObject({ parent_id: null, list_id: "list_a" });
    expect(await sequence(db, "list_a")).toEqual(["a", "b2", "d"]);
    expect(await sequence(db, "list_b")).toEqual(["a", "b2", "w"]);
    await runner.undo();
    expect(await row(db, "b2")).toMatchObject({ parent_id: "a" });
    expect(await sequence(db, "list_a")).toEqual(["a", "d"]);
    expect(await sequence(db, "list_b")).toEqual(["a", "w"]);
  });

  it("refuses the second of two crossing moves from two windows at the store, so no parent loop is stored", async () => {
    const { db, runners } = await setup(tree, 2);
    const [first, second] = runners;
    // Both windows see d and w as top-level tasks; each puts one under the other.
    const moves = await Promise.all([
      first!.runner.run("view.drop", { taskId: "d", listId: "list_a", targetId: "a", zone: "into" }),
      second!.runner.run("view.drop", { taskId: "a", listId: "list_a", targetId: "d", zone: "into" }),
    ]);
    expect(moves.map((m) => m.ok).sort()).toEqual([false, true]);
    expect(moves.find((m) => !m.ok)).toMatchObject({ cause: "refused", error: { name: "TaskLoopError", code: "cycle" } });
    const parents = await db.select("SELECT id, parent_id FROM tasks WHERE id IN ('a', 'd') ORDER BY id");
    expect(parents.filter((p) => p.parent_id !== null)).toHaveLength(1);
  });
});

describe("the read model on the store", () => {
  it("hides a task whose only list is locked until the lock opens", async () => {
    const { db } = await setup([...lists, { kind: "task.insert", row: { id: "t", listId: "list_a", title: "Secret" } }, { kind: "lock.set", entityType: "list", entityId: "list_a" }]);
    const store = new ReadModelStore({ source: repositoryReadModelSource(createRepositories(db)), session: { hasPin: true, unlocked: false } });
    await store.load();
    expect(rowOf(store.get(), "t").visibility).toBe("locked");
    store.setSession({ hasPin: true, unlocked: true });
    expect(rowOf(store.get(), "t").visibility).toBe("visible");
  });
});

describe("editing commands on the store", () => {
  const seed: WriteOp[] = [
    ...lists,
    { kind: "project.insert", row: { id: "p1", name: "House", order: 0 } },
    { kind: "tag.insert", row: { id: "tag_extra", name: "extra", color: null, isSample: false, extra: null, updatedAt: SEEDED_AT, deletedAt: null } },
    { kind: "task.insert", row: { id: "t", listId: "list_a", title: "Pay rent", order: 0 } },
    { kind: "task.setLists", taskId: "t", listIds: ["list_a"] },
  ];
  const one = async (db: SqlExecutor, sql: string) => (await db.select(sql))[0];

  it("writes titles, fields, tags, sub-tasks, colours and project links, and undoes what is undoable", async () => {
    const { db, runner } = await setup(seed);
    const steps: [string, Record<string, unknown>, string, Record<string, unknown>][] = [
      ["task.edit", { taskId: "t", field: "title", value: "  Pay the rent " }, "SELECT title FROM tasks WHERE id = 't'", { title: "Pay the rent" }],
      ["field.patch", { taskId: "t", patch: { effort: 3, estimateSeconds: 600 } }, "SELECT weight, time_estimate_seconds FROM tasks WHERE id = 't'", { weight: 3, time_estimate_seconds: 600 }],
      ["field.tags", { taskId: "t", tagIds: [], create: "Home" }, "SELECT count(*) AS n FROM task_tags WHERE task_id = 't'", { n: 1 }],
      ["sub.add", { parentId: "t", text: "Find the bank details" }, "SELECT title, list_id FROM tasks WHERE parent_id = 't'", { title: "Find the bank details", list_id: "list_a" }],
      ["list.colour", { id: "list_a", slot: "green" }, "SELECT color FROM lists WHERE id = 'list_a'", { color: "green" }],
      ["project.colour", { id: "p1", slot: "purple" }, "SELECT color FROM projects WHERE id = 'p1'", { color: "purple" }],
      ["list.assignProjects", { listId: "list_a", projectIds: ["p1"] }, "SELECT group_concat(list_id) AS ids FROM list_projects WHERE project_id = 'p1'", { ids: "list_a" }],
      ["project.assignLists", { projectId: "p1", listIds: ["list_b"] }, "SELECT group_concat(list_id) AS ids FROM list_projects WHERE project_id = 'p1'", { ids: "list_b" }],
    ];
    for (const [name, input, sql, expected] of steps) {
      expect(await runner.run(name, input), name).toMatchObject({ ok: true });
      expect(await one(db, sql), name).toMatchObject(expected);
    }
    expect(await runner.run("bulk.tags", { taskIds: ["t"], tagIds: ["tag_extra"] })).toMatchObject({ ok: true });
    expect(await one(db, "SELECT count(*) AS n FROM task_tags WHERE task_id = 't'")).toMatchObject({ n: 2 });
    await runner.undo();
    expect(await one(db, "SELECT count(*) AS n FROM task_tags WHERE task_id = 't'")).toMatchObject({ n: 1 });
  });

  it("creates a project, reorders lists by a drop, and saves a smart list that the repository reads back", async () => {
    const { db, runner } = await setup(seed);
    const created = await runner.run("project.create", { name: " Garden " });
    expect(created).toMatchObject({ ok: true });
    expect(await one(db, "SELECT name FROM projects WHERE name = 'Garden'")).toMatchObject({ name: "Garden" });
    expect(await runner.run("nav.reorder", { kind: "list", id: "list_b", targetId: "list_a", zone: "before" })).toMatchObject({ ok: true });
    expect(await db.select("SELECT id FROM lists WHERE deleted_at IS NULL ORDER BY \"order\", id")).toEqual([{ id: "list_b" }, { id: "list_a" }]);
    expect(await runner.run("smart.save", { name: "Soon", rules: { due: ["week"] }, smartLists: [] })).toMatchObject({ ok: true });
    expect(await createRepositories(db).smartLists.list()).toMatchObject([{ name: "Soon", rules: { v: 1, due: ["next7"] } }]);
  });

  it("adds, edits and deletes a comment, the delete undone", async () => {
    const { db, runner } = await setup(seed);
    expect(await runner.run("comment.add", { taskId: "t", body: " Paid by card " })).toMatchObject({ ok: true });
    const [stored] = await createRepositories(db).comments.listByTask("t");
    expect(stored).toMatchObject({ body: "Paid by card", authorId: null });
    const viewer = { userId: null, localAuthor: true };
    expect(await runner.run("comment.edit", { comment: stored, body: "Paid in cash", viewer })).toMatchObject({ ok: true });
    const [edited] = await createRepositories(db).comments.listByTask("t");
    expect(edited).toMatchObject({ body: "Paid in cash" });
    expect(await runner.run("comment.delete", { comment: edited, viewer })).toMatchObject({ ok: true });
    expect(await createRepositories(db).comments.listByTask("t")).toEqual([]);
    await runner.undo();
    expect(await createRepositories(db).comments.listByTask("t")).toMatchObject([{ body: "Paid in cash" }]);
    expect(await eventKinds(db)).toEqual(["t:commentAdded", "t:commentEdited"]);
  });

  it("refuses a comment by another author and a blank title, storing nothing", async () => {
    const { db, runner, feedback } = await setup(seed);
    await runner.run("comment.add", { taskId: "t", body: "Mine" });
    const [stored] = await createRepositories(db).comments.listByTask("t");
    expect(await runner.run("comment.delete", { comment: { ...stored, authorId: "someone" }, viewer: { userId: "me", localAuthor: false } })).toMatchObject({ ok: false });
    expect(feedback.shown.at(-1)).toMatchObject({ kind: "error", key: "errors.commentDelete" });
    expect(await runner.run("task.edit", { taskId: "t", field: "title", value: "   " })).toMatchObject({ ok: false, cause: "refused" });
    expect(await one(db, "SELECT title FROM tasks WHERE id = 't'")).toMatchObject({ title: "Pay rent" });
    expect(await createRepositories(db).comments.listByTask("t")).toHaveLength(1);
  });
});

describe("view moves on the store", () => {
  const MONDAY_FIRST = { firstDay: 1, weekend: [0, 6] };
  const dates = async (db: SqlExecutor, id: string) =>
    (await db.select("SELECT start_date, due_date, due_time, reminder_offset_min FROM tasks WHERE id = $1", [id]))[0];
  it.each([
    [
      "the all-day row clears the time and the reminder",
      { dueDate: "2025-03-10", dueTime: "09:00", reminderOffsetMin: 15 },
      { kind: "calendarAllDay", date: "2025-03-12" },
      "2025-03-10T12:00:00.000Z",
      { due_date: "2025-03-12", due_time: null, reminder_offset_min: null },
    ],
    ["later this week on the week's last day changes nothing", { dueDate: "2025-03-10" }, { kind: "upcomingBucket", bucket: "laterThisWeek" }, "2025-03-16T12:00:00.000Z", null],
    ["a start resized past the due date becomes the due date", { startDate: "2025-03-10", dueDate: "2025-03-12" }, { kind: "timelineResize", edge: "start", date: "2025-03-20" }, "2025-03-10T12:00:00.000Z", { start_date: "2025-03-12" }],
  ])("%s, and Undo restores it", async (_name, fields, move, now, after) => {
    const { db, runner } = await setup([...lists, { kind: "task.insert", row: { id: "t", listId: "list_a", title: "Pay", ...fields } } as WriteOp], 1, now);
    const before = await dates(db, "t");
    expect(await runner.run("view.move", { taskId: "t", move, week: MONDAY_FIRST, toast: { key: "views.movedTo", params: { title: "Pay", to: "x" } } })).toMatchObject({ ok: true });
    if (after === null) {
      expect(await dates(db, "t")).toEqual(before);
      return;
    }
    expect(await dates(db, "t")).toMatchObject(after);
    expect(await runner.undo()).toMatchObject({ ok: true });
    expect(await dates(db, "t")).toEqual(before);
  });
});
