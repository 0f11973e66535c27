import { describe, expect, it } from "vitest";
import type { DataState } from "./commandState";
import { fixedZone, instantAt } from "./dates";
import { deleteTasks } from "./deleteCommands";
import { TaskCommandError } from "./errors";
import { deterministicIdGenerator } from "./ids";
import { bulkStatus, setCompletionPolicy, setTaskStatus } from "./statusCommands";
import { applyResult, applyUndo, task, taskIn, world } from "./testing/world";

const zone = fixedZone(0);
const NOW = new Date(instantAt("2025-03-10", "12:00", zone)).toISOString();
const ids = () => deterministicIdGenerator();

const family = () =>
  world({
    lists: ["list_a"],
    tasks: [
      task({ id: "parent", title: "Move house", effort: 0 }),
      task({ id: "leaf1", parentId: "parent", status: "done", completedAt: "2025-03-01T10:00:00.000Z", order: 0, effort: 2 }),
      task({ id: "leaf2", parentId: "parent", order: 1, effort: 3 }),
    ],
  });

describe("completing a repeating task", () => {
  it("rolls a daily task due yesterday at 09:00 to its next occurrence and records both events", () => {
    const state = { ...world({ lists: ["list_a"], tasks: [task({ id: "daily", title: "Stretch", dueDate: "2025-03-09", dueTime: "09:00", recurrence: { freq: "daily", interval: 1 } })] }), zone };
    const result = setTaskStatus(state, { taskId: "daily", status: "done" }, NOW, ids());
    const after = taskIn(applyResult(state, result, NOW), "daily");
    expect(after).toMatchObject({ status: "todo", dueDate: "2025-03-11", dueTime: "09:00", completedAt: NOW });
    expect(result.events.map((e) => e.row.kind)).toEqual(["done", "recurrenceRolled"]);
    expect(result.events[0]!.row.payload).toMatchObject({ taskTitle: "Stretch", dueAt: "2025-03-09T09:00", onTime: false, listIds: ["list_a"] });
    expect(result.events[1]!.row.payload).toMatchObject({ from: "2025-03-09T09:00", to: "2025-03-11T09:00", missed: 1 });
    expect(result.undo).toMatchObject({ labelKey: "toast.doneNext", labelParams: { title: "Stretch", date: "2025-03-11", time: "09:00" } });
  });

  it("completes a repeating task whose count has run out like any other task", () => {
    const state = {
      ...world({ lists: ["list_a"], tasks: [task({ id: "t", dueDate: "2025-03-10", recurrence: { freq: "daily", interval: 1, count: 1, anchor: "2025-03-10" } })] }),
      zone,
    };
    const result = setTaskStatus(state, { taskId: "t", status: "done" }, NOW, ids());
    expect(taskIn(applyResult(state, result, NOW), "t")).toMatchObject({ status: "done", dueDate: "2025-03-10" });
    expect(result.undo?.labelKey).toBe("toast.done");
  });
});

describe("auto-completing parents", () => {
  it("completes the parent with the last open leaf, and the undo restores both and retracts both events", () => {
    const state = { ...family(), zone };
    const result = setTaskStatus(state, { taskId: "leaf2", status: "done" }, NOW, ids());
    const after = applyResult(state, result, NOW);
    expect(taskIn(after, "parent")).toMatchObject({ status: "done", completedAt: NOW });
    expect(result.events.map((e) => [e.row.entityId, e.row.kind])).toEqual([
      ["leaf2", "done"],
      ["parent", "done"],
    ]);
    expect(result.events[1]!.row.payload).toMatchObject({ points: 5 });
    const undone = applyUndo(after, result, NOW);
    expect(taskIn(undone, "parent")).toMatchObject({ status: "todo", completedAt: null });
    expect(taskIn(undone, "leaf2")).toMatchObject({ status: "todo", completedAt: null });
    expect(result.undo!.inverse.at(-1)).toEqual({ kind: "event.retract", ids: result.events.map((e) => e.row.id) });
    expect(result.undo!.fieldExpectations).toContainEqual({ entity: "task", id: "parent", field: "status", written: "done" });
  });

  it("reopens only the leaf completed last when a done parent is reopened", () => {
    let state: DataState = { ...family(), zone };
    state = applyResult(state, setTaskStatus(state, { taskId: "parent", status: "done" }, NOW, ids()), NOW);
    const result = setTaskStatus(state, { taskId: "parent", status: "todo" }, "2025-03-10T13:00:00.000Z", ids());
    const after = applyResult(state, result, "2025-03-10T13:00:00.000Z");
    expect(["leaf1", "leaf2", "parent"].map((id) => taskIn(after, id).status)).toEqual(["done", "todo", "in_progress"]);
    expect(result.undo?.labelKey).toBe("toast.reopened");
  });

  it("refuses in progress on an auto-completing parent, and completes its open leaves on done", () => {
    const state = { ...family(), zone };
    expect(() => setTaskStatus(state, { taskId: "parent", status: "in_progress" }, NOW, ids())).toThrow(TaskCommandError);
    const result = setTaskStatus(state, { taskId: "parent", status: "done" }, NOW, ids());
    expect(result.undo).toMatchObject({ labelKey: "toast.doneWithSub", labelParams: { n: 2 } });
  });

  it("corrects the parent when its policy is switched back on", () => {
    const state = { ...world({ lists: ["list_a"], tasks: [task({ id: "p", autoComplete: false }), task({ id: "c", parentId: "p", status: "done" })] }), zone };
    const result = setCompletionPolicy(state, { taskId: "p", autoComplete: true }, NOW, ids());
    expect(taskIn(applyResult(state, result, NOW), "p")).toMatchObject({ status: "done", autoComplete: true });
    expect(result.events.map((e) => e.row.kind)).toEqual(["edited", "done"]);
    expect(taskIn(applyUndo(applyResult(state, result, NOW), result, NOW), "p")).toMatchObject({ status: "todo", autoComplete: false });
  });
});

describe("bulk commands", () => {
  it("completes the leaves of a parent and the parent itself only when it does not follow them", () => {
    const state = {
      ...world({ lists: ["list_a"], tasks: [task({ id: "p", autoComplete: false }), task({ id: "c1", parentId: "p" }), task({ id: "c2", parentId: "p", status: "done" }), task({ id: "solo" })] }),
      zone,
    };
    const result = bulkStatus(state, { taskIds: ["p", "solo"] }, NOW, ids());
    expect(result.writes.map((w) => (w.kind === "task.update" ? w.id : w.kind))).toEqual(["p", "c1", "solo"]);
    expect(result.undo).toMatchObject({ labelKey: "toast.bulkDone", labelParams: { n: 3 } });
  });

  it("deletes a parent and its child in one go as one root", () => {
    const state = family();
    const result = deleteTasks(state, { taskIds: ["leaf1", "parent", "leaf1"] }, NOW, ids());
    expect(result.writes.filter((w) => w.kind === "task.tombstoneSubtree")).toEqual([{ kind: "task.tombstoneSubtree", rootId: "parent" }]);
    expect(result.undo).toMatchObject({ labelKey: "toast.deletedWithSub", labelParams: { n: 2 } });
    const after = applyResult(state, result, NOW);
    expect(after.tasks.every((t) => t.deletedAt === NOW)).toBe(true);
    expect(applyUndo(after, result, NOW).tasks.every((t) => t.deletedAt === null)).toBe(true);
  });
});
