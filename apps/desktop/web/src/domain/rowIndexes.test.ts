// The parent positions of a task array are shared with the next array only while every parent stays in place:
// each array of a sequence gets the positions a fresh index of its own rows gives.
import { describe, expect, it } from "vitest";
import type { Task } from "./model";
import { noteReplaced } from "./layeredMap";
import { buildReadModel } from "./readModel";
import { MISSING_PARENT, NO_PARENT, parentPositions } from "./rowIndexes";
import { task } from "./testing/fixtures";
import { listRow } from "./testing/world";

/** The array with the task at `at` replaced, as the runner makes it (the replaced place noted). */
function replaced(tasks: readonly Task[], at: number, patch: Partial<Task>): Task[] {
  const next = tasks.slice();
  next[at] = { ...tasks[at]!, ...patch };
  noteReplaced(tasks, next, [at]);
  return next;
}

const START: Task[] = [
  task({ id: "a", listId: "list_a" }),
  task({ id: "a1", listId: "list_a", parentId: "a" }),
  task({ id: "a2", listId: "list_a", parentId: "a1" }),
  task({ id: "b", listId: "list_a", order: 1 }),
  task({ id: "orphan", listId: "list_a", parentId: "gone" }),
];

describe("parent positions over a sequence of task arrays", () => {
  // Each step changes the array before it; then every task's parent position, and its root in a full build.
  const steps: [string, (tasks: readonly Task[]) => Task[], number[], Record<string, string | null>][] = [
    ["a title changes", (tasks) => replaced(tasks, 1, { title: "Renamed" }), [NO_PARENT, 0, 1, NO_PARENT, MISSING_PARENT], { a: "a", a1: "a", a2: "a", b: "b", orphan: null }],
    ["a sub-task moves under another task", (tasks) => replaced(tasks, 2, { parentId: "b" }), [NO_PARENT, 0, 3, NO_PARENT, MISSING_PARENT], { a: "a", a1: "a", a2: "b", b: "b", orphan: null }],
    ["a sub-task becomes a root", (tasks) => replaced(tasks, 1, { parentId: null }), [NO_PARENT, NO_PARENT, 3, NO_PARENT, MISSING_PARENT], { a: "a", a1: "a1", a2: "b", b: "b", orphan: null }],
    ["a root moves below a task after it", (tasks) => replaced(tasks, 0, { parentId: "b" }), [3, NO_PARENT, 3, NO_PARENT, MISSING_PARENT], { a: "b", a1: "a1", a2: "b", b: "b", orphan: null }],
    ["a task is deleted", (tasks) => replaced(tasks, 3, { deletedAt: "2025-06-01T09:00:00.000Z" }), [3, NO_PARENT, 3, NO_PARENT, MISSING_PARENT], { a: "b", a1: "a1", a2: "b", b: "b", orphan: null }],
  ];

  it("gives the first array its parents, with none and missing parents told apart", () => {
    expect([...parentPositions(START)]).toEqual([NO_PARENT, 0, 1, NO_PARENT, MISSING_PARENT]);
  });

  it("gives every array of the sequence the positions of its own rows, and the read model its roots", () => {
    const lists = [listRow("list_a", 0)];
    const session = { hasPin: false, unlocked: false };
    let tasks: readonly Task[] = START;
    buildReadModel({ lists, projects: [], listProjects: [], tasks, memberships: [], locks: [], shares: [] }, session);
    for (const [what, step, positions, roots] of steps) {
      tasks = step(tasks);
      const model = buildReadModel({ lists, projects: [], listProjects: [], tasks, memberships: [], locks: [], shares: [] }, session);
      expect([...parentPositions(tasks)], what).toEqual(positions);
      expect(Object.fromEntries(tasks.map((t) => [t.id, model.access.rows.get(t.id)?.rootId ?? null])), what).toEqual(roots);
    }
  });
});
