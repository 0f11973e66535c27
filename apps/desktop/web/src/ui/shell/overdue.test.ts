import { describe, expect, it } from "vitest";
import type { Task } from "../../domain/model";
import { buildReadModel, updateReadModel, type ReadModelRows } from "../../domain/readModel";
import { projectListRows, task } from "../../domain/testing/fixtures";
import { overdueCount } from "./overdue";

const session = { hasPin: false, unlocked: false };
const TODAY = "2025-03-10";

/** "root" (in lists a and b) with two sub-tasks, "solo" in list b (of project p), "other" in list c. */
function rows(): ReadModelRows {
  return projectListRows([
    task({ id: "root", listId: "list_a" }),
    task({ id: "leaf1", parentId: "root", listId: "list_a", dueDate: "2025-03-01" }),
    task({ id: "leaf2", parentId: "root", listId: "list_a", dueDate: "2025-03-02", status: "done" }),
    task({ id: "solo", listId: "list_b", dueDate: "2025-03-05" }),
    task({ id: "other", listId: "list_c", dueDate: "2025-03-01" }),
  ]);
}

describe("overdue count", () => {
  it("follows each write to a few tasks as a fresh count of the same rows does, in every scope and on a later day", () => {
    // Each step changes some tasks' own fields (the model is updated in place, or drops a deleted task) and gives
    // the count without a scope, in project p's lists, and a week later.
    const steps: { changes: [string, Partial<Task>][]; all: number; inProject: number; later: number }[] = [
      { changes: [], all: 3, inProject: 2, later: 3 },
      { changes: [["leaf1", { status: "done" }]], all: 2, inProject: 1, later: 2 },
      { changes: [["solo", { dueDate: "2025-03-12" }], ["leaf2", { status: "todo" }]], all: 2, inProject: 1, later: 3 },
      { changes: [["leaf1", { status: "todo" }]], all: 3, inProject: 2, later: 4 },
      { changes: [["other", { deletedAt: "2025-03-09T00:00:00.000Z" }]], all: 2, inProject: 2, later: 3 },
      { changes: [["leaf2", { dueDate: null }], ["root", { title: "Renamed" }]], all: 1, inProject: 1, later: 2 },
    ];
    let current = rows();
    let model = buildReadModel(current, session);
    for (const { changes, all, inProject, later } of steps) {
      const tasks = current.tasks.map((t) => {
        const change = changes.find(([id]) => id === t.id);
        return change ? { ...t, ...change[1] } : t;
      });
      const next = { ...current, tasks };
      model = updateReadModel(model, current, next, session) ?? buildReadModel(next, session);
      current = next;
      const fresh = buildReadModel(next, session);
      expect([overdueCount(model, TODAY, undefined), overdueCount(fresh, TODAY, undefined)]).toEqual([all, all]);
      expect([overdueCount(model, TODAY, "project_p"), overdueCount(fresh, TODAY, "project_p")]).toEqual([inProject, inProject]);
      expect(overdueCount(model, "2025-03-17", undefined)).toBe(later);
      // Back to the day and scope of the first ask: counted afresh, the same.
      expect(overdueCount(model, TODAY, undefined)).toBe(all);
    }
  });
});
