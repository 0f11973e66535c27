import { describe, expect, it } from "vitest";
import { prepareCommandIndexes, StateIndex } from "./commandState";
import { task } from "./testing/fixtures";
import { buildTaskTree } from "./tree";

describe("the commands' indexes made ahead of the first command", () => {
  it("are made in steps and are what a command then reads, also once some tasks are replaced in place", async () => {
    const tasks = [task({ id: "a" }), task({ id: "b", parentId: "a", order: 2 }), task({ id: "c", parentId: "a", order: 1 }), task({ id: "d", deletedAt: "2024-02-01T00:00:00.000Z" })];
    const state = { tasks, lists: [], memberships: [{ taskId: "a", listId: "list_a", order: 0 }], projects: [], listProjects: [], tags: [] };
    let pauses = 0;
    await prepareCommandIndexes(state, async () => void pauses++);
    const index = new StateIndex(state);
    expect([pauses, index.tree, [...index.tasks.keys()]]).toEqual([2, buildTaskTree(tasks), ["a", "b", "c", "d"]]);
    const next = tasks.map((t) => (t.id === "b" ? { ...t, status: "done" as const } : t));
    const entries = (tree: ReturnType<typeof buildTaskTree>) => [[...tree.byId], [...tree.children]];
    expect(entries(new StateIndex({ ...state, tasks: next }).tree)).toEqual(entries(buildTaskTree(next)));
  });
});
