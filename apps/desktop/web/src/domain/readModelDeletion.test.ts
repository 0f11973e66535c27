// A deletion updates the read model in place: the deleted rows leave the visible rows and their lists, and the
// result is the model a full build makes of the same rows.
import { describe, expect, it } from "vitest";
import type { Id, Task } from "./model";
import { noteReplaced } from "./layeredMap";
import { buildReadModel, updateReadModel, type ReadModel, type ReadModelRows, type SessionFacts } from "./readModel";
import { task } from "./testing/fixtures";
import { listRow } from "./testing/world";

const STAMP = "2025-06-01T09:00:00.000Z";
const SESSIONS: [string, SessionFacts][] = [
  ["no PIN", { hasPin: false, unlocked: false }],
  ["closed lock", { hasPin: true, unlocked: false }],
];

/**
 * Two lists (list_b locked); "a" in both lists with the chain a > a1 > a2, "b" with b1, "c" alone, "d" deleted
 * before with its child d1.
 */
function before(): ReadModelRows {
  const tasks: Task[] = [
    task({ id: "a", listId: "list_a" }),
    task({ id: "a1", listId: "list_a", parentId: "a" }),
    task({ id: "a2", listId: "list_a", parentId: "a1" }),
    task({ id: "b", listId: "list_b", order: 1 }),
    task({ id: "b1", listId: "list_b", parentId: "b" }),
    task({ id: "c", listId: "list_a", order: 2 }),
    task({ id: "d", listId: "list_a", order: 3, deletedAt: "2025-01-01T00:00:00.000Z" }),
    task({ id: "d1", listId: "list_a", parentId: "d", deletedAt: "2025-01-01T00:00:00.000Z" }),
  ];
  return {
    lists: [listRow("list_a", 0), listRow("list_b", 1)],
    projects: [],
    listProjects: [],
    tasks,
    memberships: [
      { taskId: "a", listId: "list_a", order: 0 },
      { taskId: "a", listId: "list_b", order: 5 },
      { taskId: "b", listId: "list_b", order: 1 },
      { taskId: "c", listId: "list_a", order: 2 },
      { taskId: "d", listId: "list_a", order: 3 },
    ],
    locks: [{ entityType: "list", entityId: "list_b" }],
    shares: [],
  };
}

/** The same rows with some tasks tombstoned or brought back, each a new object as a re-read gives. */
function changed(rows: ReadModelRows, deleted: Id[], revived: Id[] = []): ReadModelRows {
  const tasks = rows.tasks.map((t) =>
    deleted.includes(t.id) ? { ...t, deletedAt: STAMP } : revived.includes(t.id) ? { ...t, deletedAt: null } : t,
  );
  return { ...rows, tasks };
}

/** An updated model may keep its rows in layers: compared as one map. */
const plain = (model: ReadModel) => ({ ...model, access: { ...model.access, rows: new Map(model.access.rows) } });

describe("a deletion in the read model", () => {
  describe.each(SESSIONS)("with %s", (_name, session) => {
    it.each([
      ["a root with its whole chain, in two lists", ["a", "a1", "a2"]],
      ["a sub-task with the one below it", ["a1", "a2"]],
      ["the last sub-task", ["a2"]],
      ["two roots at once", ["a", "a1", "a2", "b", "b1"]],
      ["a root without sub-tasks", ["c"]],
    ])("of %s is updated in place as a full build makes it", (_case, deleted) => {
      const rows = before();
      const previous = buildReadModel(rows, session);
      const next = changed(rows, deleted);
      const update = updateReadModel(previous, rows, next, session);
      expect(update).not.toBeNull();
      expect(plain(update!)).toEqual(plain(buildReadModel(next, session)));
      for (const id of deleted) expect(update!.access.rows.get(id)?.visibility).toBe("deleted");
      expect(update!.tasks.some((row) => deleted.includes(row.task.id))).toBe(false);
    });

    it.each([
      ["a root whose sub-tasks stay live", before(), ["a"], []],
      ["a sub-task whose own sub-task stays live", before(), ["a1"], []],
      ["a task brought back", before(), [], ["d", "d1"]],
    ])("of %s needs a full build", (_case, rows, deleted, revived) => {
      const previous = buildReadModel(rows, session);
      expect(updateReadModel(previous, rows, changed(rows, deleted, revived), session)).toBeNull();
    });
  });

  it("keeps the orders of lists it did not touch", () => {
    const rows = before();
    const previous = buildReadModel(rows, { hasPin: false, unlocked: false });
    const update = updateReadModel(previous, rows, changed(rows, ["b", "b1"]), { hasPin: false, unlocked: false })!;
    expect(update.taskOrderByList.get("list_a")).toBe(previous.taskOrderByList.get("list_a"));
    expect([...update.taskOrderByList.get("list_b")!.keys()]).toEqual(["a"]);
  });
});

describe("a field change whose task array notes what it replaced", () => {
  /** The rows with the named tasks done, in a copy of the task array that notes their places, as the runner makes it. */
  const done = (rows: ReadModelRows, ids: Id[]): ReadModelRows => {
    const tasks = rows.tasks.slice();
    const at: number[] = [];
    tasks.forEach((t, i) => {
      if (!ids.includes(t.id)) return;
      tasks[i] = { ...t, status: "done" };
      at.push(i);
    });
    noteReplaced(rows.tasks, tasks, at);
    return { ...rows, tasks };
  };

  describe.each(SESSIONS)("with %s", (_name, session) => {
    it.each([
      ["a root", ["a"]],
      ["a sub-task and a task of the locked list", ["a2", "b1"]],
      ["a task deleted before", ["d1"]],
    ])("updates %s, then again on top, as a full build makes it", (_case, ids) => {
      const rows = before();
      const first = done(rows, ids);
      const once = updateReadModel(buildReadModel(rows, session), rows, first, session)!;
      expect(plain(once)).toEqual(plain(buildReadModel(first, session)));
      // A second change on top reads the first one's noted rows, as the next completion does.
      const second = done(first, ["c"]);
      const twice = updateReadModel(once, first, second, session)!;
      expect(plain(twice)).toEqual(plain(buildReadModel(second, session)));
    });
  });
});

describe("deletions one after another, each in a task array that notes what it replaced", () => {
  /**
   * The rows with the tasks `deleted` names tombstoned and those `done` names completed, in a copy of the task
   * array that notes their places, as the runner makes it.
   */
  const changedInPlace = (rows: ReadModelRows, deleted: Id[], done: Id[]): ReadModelRows => {
    const tasks = rows.tasks.slice();
    const at: number[] = [];
    tasks.forEach((t, i) => {
      const dies = deleted.includes(t.id);
      if (!dies && !done.includes(t.id)) return;
      tasks[i] = dies ? { ...t, deletedAt: STAMP } : { ...t, status: "done" };
      at.push(i);
    });
    noteReplaced(rows.tasks, tasks, at);
    return { ...rows, tasks };
  };
  /** The rows with "c" a second time, ahead of "a": the visible rows then stand out of the order of their ids' places. */
  const twice = (): ReadModelRows => {
    const rows = before();
    return { ...rows, tasks: [task({ id: "c", listId: "list_a", order: 4 }), ...rows.tasks] };
  };

  describe.each(SESSIONS)("with %s", (_name, session) => {
    it.each<[string, ReadModelRows, [Id[], Id[]][]]>([
      ["a root with its chain, then another root", before(), [[["a", "a1", "a2"], []], [["b", "b1"], []]]],
      ["a last sub-task, then its root with the rest", before(), [[["a2"], []], [["a", "a1"], []]]],
      ["a root while other tasks are completed", before(), [[["b", "b1"], ["a1", "c"]], [["a", "a1", "a2"], ["c"]]]],
      ["roots beside a task that comes twice", twice(), [[["b", "b1"], []], [["a", "a1", "a2"], []]]],
      ["completions beside a task that comes twice", twice(), [[[], ["c", "b1"]], [[], ["a2"]]]],
    ])("of %s are updated as a full build makes them", (_case, rows, steps) => {
      let model = buildReadModel(rows, session);
      let current = rows;
      for (const [deleted, done] of steps) {
        const next = changedInPlace(current, deleted, done);
        model = updateReadModel(model, current, next, session) ?? buildReadModel(next, session);
        expect(plain(model)).toEqual(plain(buildReadModel(next, session)));
        current = next;
      }
    });
  });
});
