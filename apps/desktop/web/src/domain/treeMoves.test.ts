import { describe, expect, it } from "vitest";
import { CommandRefusedError } from "./errors";
import { deterministicIdGenerator } from "./ids";
import { moveTasksToList, setTaskLists } from "./listMembership";
import { applyResult, applyUndo, sequenceOf, task, taskIn, world } from "./testing/world";
import { dropTask, menuMove } from "./treeMoves";

const NOW = "2025-03-10T12:00:00.000Z";
const ids = () => deterministicIdGenerator();

/** a > b > c (a chain), d beside a, e beside it; a and d also live in list_b. */
const tree = () =>
  world({
    lists: ["list_a", "list_b"],
    tasks: [
      task({ id: "a", order: 0 }),
      task({ id: "b", parentId: "a", order: 0 }),
      task({ id: "c", parentId: "b", order: 0 }),
      task({ id: "b2", parentId: "a", order: 1 }),
      task({ id: "d", order: 1 }),
      task({ id: "e", order: 2 }),
    ],
    memberOf: { a: ["list_a", "list_b"], d: ["list_a", "list_b"] },
  });

const refusal = (fn: () => unknown) => {
  try {
    fn();
  } catch (error) {
    return error instanceof CommandRefusedError ? error.code : String(error);
  }
  return "no refusal";
};

describe("refused and empty moves", () => {
  it.each([
    { name: "drop into its own grandchild", run: () => dropTask(tree(), { taskId: "a", listId: "list_a", targetId: "c", zone: "into" }, NOW, ids()), code: "move.cycle" },
    { name: "drop before its own child", run: () => dropTask(tree(), { taskId: "a", listId: "list_a", targetId: "b2", zone: "before" }, NOW, ids()), code: "move.cycle" },
    { name: "indent the first task", run: () => menuMove(tree(), { taskId: "a", listId: "list_a", move: "indent" }, NOW, ids()), code: "move.noTaskAbove" },
    { name: "outdent a top-level task", run: () => menuMove(tree(), { taskId: "d", listId: "list_a", move: "outdent" }, NOW, ids()), code: "move.topLevel" },
    { name: "lists of a sub-task", run: () => setTaskLists(tree(), { taskId: "b", listIds: ["list_b"] }, NOW, ids()), code: "membership.subtask" },
    { name: "no lists", run: () => setTaskLists(tree(), { taskId: "d", listIds: [] }, NOW, ids()), code: "lists.empty" },
    { name: "a task outside the list", run: () => menuMove(tree(), { taskId: "e", listId: "list_b", move: "up" }, NOW, ids()), code: "task.notFound" },
  ])("$name is refused with $code", ({ run, code }) => {
    expect(refusal(run)).toBe(code);
  });

  it("changes nothing when a task is dropped before itself or moved up from the top", () => {
    expect(dropTask(tree(), { taskId: "d", listId: "list_a", targetId: "d", zone: "before" }, NOW, ids()).writes).toEqual([]);
    expect(menuMove(tree(), { taskId: "a", listId: "list_a", move: "up" }, NOW, ids()).writes).toEqual([]);
    expect(dropTask(tree(), { taskId: "d", listId: "list_a", targetId: "a", zone: "after" }, NOW, ids()).writes).toEqual([]);
  });
});

describe("outdent and indent", () => {
  it("outdents a sub-task to right after its former parent in every list of that root, and undoes it", () => {
    const state = tree();
    const result = menuMove(state, { taskId: "b2", listId: "list_a", move: "outdent" }, NOW, ids());
    const after = applyResult(state, result, NOW);
    expect(taskIn(after, "b2").parentId).toBeNull();
    expect(sequenceOf(after, "list_a")).toEqual(["a", "b2", "d", "e"]);
    expect(sequenceOf(after, "list_b")).toEqual(["a", "b2", "d"]);
    expect(result.events.map((e) => [e.row.kind, e.row.payload])).toEqual([["moved", { taskTitle: "b2", from: "a", to: null }]]);
    expect(result.undo?.labelKey).toBe("task.outdent");
    const undone = applyUndo(after, result, NOW);
    expect(taskIn(undone, "b2")).toMatchObject({ parentId: "a", order: 1 });
    expect(sequenceOf(undone, "list_a")).toEqual(["a", "d", "e"]);
    expect(sequenceOf(undone, "list_b")).toEqual(["a", "d"]);
  });

  it("indents a top-level task under the one above, giving up its lists, and the undo gives them back", () => {
    const state = tree();
    const result = menuMove(state, { taskId: "d", listId: "list_a", move: "indent" }, NOW, ids());
    const after = applyResult(state, result, NOW);
    expect(taskIn(after, "d")).toMatchObject({ parentId: "a", order: 2 });
    expect(sequenceOf(after, "list_a")).toEqual(["a", "e"]);
    expect(sequenceOf(after, "list_b")).toEqual(["a"]);
    const undone = applyUndo(after, result, NOW);
    expect(sequenceOf(undone, "list_a")).toEqual(["a", "d", "e"]);
    expect(sequenceOf(undone, "list_b")).toEqual(["a", "d"]);
  });
});

describe("auto-complete repair", () => {
  it("completes the old parent when its last open child moves away, and the undo reopens it", () => {
    const state = world({
      lists: ["list_a"],
      tasks: [task({ id: "p", order: 0 }), task({ id: "done_child", parentId: "p", status: "done", order: 0 }), task({ id: "open_child", parentId: "p", order: 1 }), task({ id: "q", order: 1 })],
    });
    const result = dropTask(state, { taskId: "open_child", listId: "list_a", targetId: "q", zone: "into" }, NOW, ids());
    const after = applyResult(state, result, NOW);
    expect(taskIn(after, "p")).toMatchObject({ status: "done", completedAt: NOW });
    expect(result.events.map((e) => [e.row.entityId, e.row.kind])).toEqual([
      ["open_child", "moved"],
      ["p", "done"],
    ]);
    expect(result.writes.find((w) => w.kind === "task.update")).toMatchObject({ id: "p", guard: "2024-01-01T00:00:00.000Z" });
    const undone = applyUndo(after, result, NOW);
    expect(taskIn(undone, "p")).toMatchObject({ status: "todo", completedAt: null });
    expect(result.undo!.inverse.at(-1)).toEqual({ kind: "event.retract", ids: [result.events[1]!.row.id] });
  });
});

describe("lists of a task", () => {
  it("moves a top-level task from its source list to the target in place, and a sub-task to the top level after its root", () => {
    const state = tree();
    const result = moveTasksToList(state, { taskIds: ["d", "b"], fromListId: "list_a", toListId: "list_b" }, NOW, ids());
    const after = applyResult(state, result, NOW);
    expect(after.memberships.filter((m) => m.taskId === "d").map((m) => m.listId)).toEqual(["list_b"]);
    expect(taskIn(after, "d").listId).toBe("list_b");
    expect(taskIn(after, "b")).toMatchObject({ parentId: null, listId: "list_b" });
    expect(sequenceOf(after, "list_b")).toEqual(["a", "b", "d"]);
    expect(taskIn(after, "b2").order).toBe(0);
    expect(result.undo).toMatchObject({ labelKey: "toast.movedN", labelParams: { n: 2, list: "list_b" } });
    const undone = applyUndo(after, result, NOW);
    expect(taskIn(undone, "b")).toMatchObject({ parentId: "a", order: 0, listId: "list_a" });
    expect(undone.memberships.filter((m) => m.taskId === "d").map((m) => m.listId).sort()).toEqual(["list_a", "list_b"]);
  });

  it("keeps the home list when it stays, else takes the first new list", () => {
    const state = tree();
    const result = setTaskLists(state, { taskId: "e", listIds: ["list_b"] }, NOW, ids());
    expect(result.writes).toEqual([
      { kind: "task.setLists", taskId: "e", listIds: ["list_b"] },
      { kind: "task.setHome", id: "e", listId: "list_b" },
    ]);
    expect(result.events[0]!.row.payload).toEqual({ taskTitle: "e", added: ["list_b"], removed: ["list_a"] });
    expect(setTaskLists(state, { taskId: "d", listIds: ["list_b", "list_a"] }, NOW, ids()).writes).toEqual([]);
  });
});
