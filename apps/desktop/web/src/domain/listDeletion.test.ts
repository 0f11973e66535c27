import { describe, expect, it } from "vitest";
import { deterministicIdGenerator } from "./ids";
import { confirmDeletion, deleteList, deleteProject } from "./listDeletion";
import { applyResult, task, taskIn, world } from "./testing/world";

const NOW = "2025-03-10T12:00:00.000Z";
const facts = { hiddenListIds: [] as string[], counts: {} as Record<string, number> };

const state = () =>
  world({
    lists: ["list_a", "list_b", "list_c"],
    projects: ["project_p", "project_q"],
    links: [
      ["list_a", "project_p"],
      ["list_b", "project_p"],
      ["list_b", "project_q"],
    ],
    tasks: [task({ id: "only_a", order: 0 }), task({ id: "child", parentId: "only_a" }), task({ id: "shared", order: 1 }), task({ id: "in_c", listId: "list_c" })],
    memberOf: { shared: ["list_a", "list_c"] },
  });

describe("deleting a list", () => {
  it("keeps a task that lives in another list too, moving its home there, and deletes the rest with sub-tasks", () => {
    const before = state();
    const confirmation = confirmDeletion(before, "list", "list_a", facts);
    const result = deleteList(before, { listId: "list_a", confirmation, ...facts }, NOW, deterministicIdGenerator());
    expect(result.consequences).toMatchObject({ deletedRootIds: ["only_a"], keptRootIds: ["shared"], deletedTaskCount: 2, remainingLists: ["list_b", "list_c"] });
    expect(result.clearsUndoSlot).toBe(true);
    const after = applyResult(before, result, NOW);
    expect(taskIn(after, "shared")).toMatchObject({ listId: "list_c", deletedAt: null });
    expect(after.memberships.filter((m) => m.taskId === "shared").map((m) => m.listId)).toEqual(["list_c"]);
    expect(taskIn(after, "child").deletedAt).toBe(NOW);
  });

  it.each([
    { name: "no confirmation", confirm: () => null },
    { name: "a confirmation for another list", confirm: () => confirmDeletion(state(), "list", "list_c", facts) },
    { name: "a task changed since", confirm: () => confirmDeletion({ ...state(), tasks: state().tasks.map((t) => (t.id === "shared" ? { ...t, updatedAt: "2020-01-01T00:00:00.000Z" } : t)) }, "list", "list_a", facts) },
    { name: "a comment added since", confirm: () => confirmDeletion(state(), "list", "list_a", { ...facts, counts: { only_a: 1 } }) },
  ])("refuses with $name", ({ confirm }) => {
    expect(() => deleteList(state(), { listId: "list_a", confirmation: confirm(), ...facts }, NOW, deterministicIdGenerator())).toThrow("list.notFound");
  });

  it("cannot be confirmed while a list it touches is hidden behind the lock", () => {
    expect(confirmDeletion(state(), "list", "list_a", { ...facts, hiddenListIds: ["list_c"] })).toBeNull();
  });
});

describe("deleting a project", () => {
  it.each([
    { choice: "keep" as const, deletedLists: [] as string[] },
    { choice: "all" as const, deletedLists: ["list_a"] },
  ])("with $choice deletes lists $deletedLists and keeps a list shared with another project", ({ choice, deletedLists }) => {
    const before = state();
    const confirmation = confirmDeletion(before, "project", "project_p", facts);
    const result = deleteProject(before, { projectId: "project_p", choice, confirmation, ...facts }, NOW, deterministicIdGenerator());
    const after = applyResult(before, result, NOW);
    expect(after.lists.filter((l) => l.deletedAt !== null).map((l) => l.id)).toEqual(deletedLists);
    expect(after.projects.filter((p) => p.deletedAt !== null).map((p) => p.id)).toEqual(["project_p"]);
    expect(taskIn(after, "shared").deletedAt).toBeNull();
  });
});
