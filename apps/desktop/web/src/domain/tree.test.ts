import { describe, expect, it } from "vitest";
import { task } from "./testing/fixtures";
import {
  allCorrections,
  ancestorCorrections,
  ancestors,
  buildTaskTree,
  derivedStatus,
  descendants,
  parentLoopBreakers,
  progressOf,
  removeFromTree,
  replaceInTree,
  rootOf,
  subtreeEffort,
  withParentLoopsBroken,
} from "./tree";
import type { Task, TaskStatus } from "./model";

describe("derived status", () => {
  it.each<[TaskStatus, TaskStatus, TaskStatus]>([
    ["done", "todo", "in_progress"],
    ["done", "done", "done"],
    ["todo", "todo", "todo"],
    ["in_progress", "todo", "in_progress"],
  ])("leaves %s and %s give %s", (a, b, expected) => {
    const tree = buildTaskTree([task({ id: "p" }), task({ id: "a", parentId: "p", status: a }), task({ id: "b", parentId: "p", status: b })]);
    expect(derivedStatus(tree, "p")).toBe(expected);
  });

  it("counts leaves of the whole subtree, not direct children", () => {
    const tree = buildTaskTree([
      task({ id: "root", status: "todo" }),
      task({ id: "mid", parentId: "root", status: "done", effort: 50 }),
      task({ id: "leaf1", parentId: "mid", status: "done", effort: 2 }),
      task({ id: "leaf2", parentId: "mid", status: "todo", effort: 3 }),
      task({ id: "leaf3", parentId: "root", status: "done", effort: 5 }),
      task({ id: "gone", parentId: "root", status: "todo", deletedAt: "2024-01-02T00:00:00.000Z" }),
    ]);
    expect(progressOf(tree, "root")).toEqual({ done: 2, total: 3 });
    expect(subtreeEffort(tree, "root")).toBe(10);
    expect(subtreeEffort(tree, "leaf1")).toBe(2);
    expect(derivedStatus(tree, "root")).toBe("in_progress");
    expect(ancestorCorrections(tree, "leaf2")).toEqual([
      { id: "mid", from: "done", to: "in_progress" },
      { id: "root", from: "todo", to: "in_progress" },
    ]);
  });

  it("leaves parents that keep their own status alone", () => {
    const tree = buildTaskTree([
      task({ id: "manual", autoComplete: false }),
      task({ id: "c", parentId: "manual", status: "done" }),
      task({ id: "auto" }),
      task({ id: "d", parentId: "auto", status: "done" }),
    ]);
    expect(allCorrections(tree)).toEqual([{ id: "auto", from: "todo", to: "done" }]);
  });
});

describe("walks", () => {
  it("stop at a loop or a missing parent", () => {
    const tree = buildTaskTree([
      task({ id: "a", parentId: "b" }),
      task({ id: "b", parentId: "a" }),
      task({ id: "orphan", parentId: "nowhere" }),
      task({ id: "top" }),
      task({ id: "kid", parentId: "top", order: 1 }),
      task({ id: "kid0", parentId: "top", order: 0 }),
      task({ id: "grandkid", parentId: "kid" }),
    ]);
    expect(rootOf(tree, "a")).toBeNull();
    expect(rootOf(tree, "orphan")).toBeNull();
    expect(rootOf(tree, "grandkid")?.id).toBe("top");
    expect(ancestors(tree, "a").map((t) => t.id)).toEqual(["b"]);
    expect(descendants(tree, "a").map((t) => t.id)).toEqual(["b"]);
    expect(descendants(tree, "top").map((t) => t.id)).toEqual(["kid0", "kid", "grandkid"]);
    expect(progressOf(tree, "a")).toEqual({ done: 0, total: 0 });
  });

  it("follow at most 256 levels", () => {
    const chain = Array.from({ length: 400 }, (_, i) => task({ id: `t${i}`, parentId: i === 0 ? null : `t${i - 1}` }));
    const tree = buildTaskTree(chain);
    expect(ancestors(tree, "t399")).toHaveLength(256);
    expect(rootOf(tree, "t399")).toBeNull();
    expect(rootOf(tree, "t200")?.id).toBe("t0");
  });
});

describe("parent loops stored by older builds", () => {
  it("breaks each loop at one member, preferring one that a test picks, then the earliest created", () => {
    const tasks = [
      task({ id: "a", parentId: "c", createdAt: "2024-01-03T00:00:00.000Z" }),
      task({ id: "b", parentId: "a", createdAt: "2024-01-01T00:00:00.000Z" }),
      task({ id: "c", parentId: "b", createdAt: "2024-01-02T00:00:00.000Z" }),
      task({ id: "d", parentId: "a" }),
      task({ id: "self", parentId: "self" }),
      task({ id: "root" }),
      task({ id: "orphan", parentId: "gone" }),
    ];
    expect(parentLoopBreakers(tasks)).toEqual(new Set(["b", "self"]));
    expect(parentLoopBreakers(tasks, (t) => t.id === "a")).toEqual(new Set(["a", "self"]));
    const repaired = withParentLoopsBroken(tasks, parentLoopBreakers(tasks));
    const tree = buildTaskTree(repaired);
    expect(rootOf(tree, "d")?.id).toBe("b");
    expect(descendants(tree, "b").map((t) => t.id)).toEqual(["c", "a", "d"]);
  });
});

describe("replacing tasks in a tree", () => {
  const tasks = [
    task({ id: "root", order: 0 }),
    task({ id: "a", parentId: "root", order: 1 }),
    task({ id: "b", parentId: "root", order: 2 }),
    task({ id: "c", parentId: "a", order: 0 }),
    task({ id: "gone", parentId: "root", order: 3, deletedAt: "2024-01-02T00:00:00.000Z" }),
    task({ id: "solo", order: 1 }),
  ];
  const plain = (tree: ReturnType<typeof buildTaskTree>) => ({ byId: new Map(tree.byId), children: new Map(tree.children) });
  const withChanges = (changes: Record<string, Partial<Task>>) => tasks.map((t) => (changes[t.id] ? { ...t, ...changes[t.id] } : t));

  it.each<[string, Record<string, Partial<Task>>]>([
    ["a leaf's status", { c: { status: "done" } }],
    ["a parent's and a root's fields", { a: { title: "A", status: "done" }, root: { effort: 5 } }],
    ["siblings together", { a: { status: "done" }, b: { dueDate: "2025-01-01" } }],
    ["a deleted task's fields", { gone: { title: "Still gone" } }],
    ["a leaf's deletion", { c: { deletedAt: "2025-01-01T00:00:00.000Z" } }],
    ["a subtree's deletion", { a: { deletedAt: "2025-01-01T00:00:00.000Z" }, c: { deletedAt: "2025-01-01T00:00:00.000Z" } }],
    ["the last child's deletion with an edit of its parent", { c: { deletedAt: "2025-01-01T00:00:00.000Z" }, a: { title: "A" } }],
    ["a whole tree's deletion", Object.fromEntries(["root", "a", "b", "c"].map((id) => [id, { deletedAt: "2025-01-01T00:00:00.000Z" }]))],
  ])("gives the tree a fresh build gives after %s", (_, changes) => {
    const after = withChanges(changes);
    const tree = replaceInTree(buildTaskTree(tasks), after.filter((t) => changes[t.id]));
    expect(tree && plain(tree)).toEqual(plain(buildTaskTree(after)));
  });

  it.each<[string, Record<string, Partial<Task>>]>([
    ["a new parent", { c: { parentId: "b" } }],
    ["another sibling order", { b: { order: 0 } }],
    ["a deletion that leaves a live sub-task", { a: { deletedAt: "2025-01-01T00:00:00.000Z" } }],
    ["a restore", { gone: { deletedAt: null } }],
  ])("refuses %s, which moves a task", (_, changes) => {
    expect(replaceInTree(buildTaskTree(tasks), withChanges(changes).filter((t) => changes[t.id]))).toBeNull();
  });

  it.each<[string, string[], string[] | null]>([
    ["a leaf", ["c"], ["root", "a", "b", "gone", "solo"]],
    ["a subtree", ["a", "c"], ["root", "b", "gone", "solo"]],
    ["a whole tree", ["root", "a", "b", "c"], ["gone", "solo"]],
    ["a task without its sub-task", ["a"], null],
    ["a task not in the tree", ["gone"], null],
  ])("removes %s as a fresh build of the rest would, or refuses", (_, ids, rest) => {
    const tree = removeFromTree(buildTaskTree(tasks), ids);
    expect(tree && plain(tree)).toEqual(rest && plain(buildTaskTree(tasks.filter((t) => rest.includes(t.id)))));
  });

  it("leaves the tree it was made from as it was", () => {
    const tree = buildTaskTree(tasks);
    const before = plain(tree);
    replaceInTree(tree, [{ ...tasks[3]!, status: "done" }]);
    expect(plain(tree)).toEqual(before);
    expect(tree.children.get("a")![0]!.status).toBe("todo");
  });
});
