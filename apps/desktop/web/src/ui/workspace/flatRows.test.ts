import { describe, expect, it } from "vitest";
import type { Id, Task } from "../../domain/model";
import { buildReadModel, topLevelRowsOf, updateReadModel, type ReadModel, type ReadModelRows } from "../../domain/readModel";
import { visibleTaskTree } from "../../domain/taskQueries";
import { LayeredMap } from "../../domain/layeredMap";
import { list, task } from "../../domain/testing/fixtures";
import { flattenRows, type FlatRows } from "./flatRows";

// Three top-level tasks: r1 with c1 (itself with g1) and c2, r2 with c3, and r3 alone.
const TASKS: Task[] = [
  task({ id: "r1", order: 0 }),
  task({ id: "c1", parentId: "r1", order: 0 }),
  task({ id: "g1", parentId: "c1", order: 0 }),
  task({ id: "c2", parentId: "r1", order: 1 }),
  task({ id: "r2", order: 1 }),
  task({ id: "c3", parentId: "r2", order: 0 }),
  task({ id: "r3", order: 2 }),
];
const SESSION = { hasPin: false, unlocked: false };
const DELETED = { deletedAt: "2024-02-01T00:00:00.000Z" };

const LISTS = [list("list_a", 0)];
const MEMBERSHIPS = TASKS.filter((t) => t.parentId === null).map((t) => ({ taskId: t.id, listId: "list_a", order: t.order }));
const rows = (tasks: Task[]): ReadModelRows => ({ lists: LISTS, projects: [], listProjects: [], memberships: MEMBERSHIPS, locks: [], shares: [], tasks });

/** The open top-level rows of list_a and their drawn order, made afresh or from `last`. */
function flat(model: ReadModel, shut: ReadonlySet<Id>, last: FlatRows | null = null): FlatRows {
  const roots = topLevelRowsOf(model, "list_a").filter((row) => row.task.status !== "done");
  return flattenRows(roots, model.access.rows, visibleTaskTree(model), shut, last);
}

const drawn = (rows: FlatRows) => rows.entries.map((entry) => `${"-".repeat(entry.depth)}${entry.row.task.id}:${entry.row.task.status}`);

describe("the drawn order made from the last one", () => {
  const shut = new Set<Id>();
  it.each<[string, (t: Task) => Task, ReadonlySet<Id>, string[]]>([
    ["a sub-task done", (t) => (t.id === "c2" ? { ...t, status: "done" } : t), shut, ["r1:todo", "-c1:todo", "--g1:todo", "-c2:done", "r2:todo", "-c3:todo", "r3:todo"]],
    ["a grandchild renamed", (t) => (t.id === "g1" ? { ...t, title: "renamed" } : t), shut, ["r1:todo", "-c1:todo", "--g1:todo", "-c2:todo", "r2:todo", "-c3:todo", "r3:todo"]],
    ["a top-level task done", (t) => (t.id === "r2" ? { ...t, status: "done" } : t), shut, ["r1:todo", "-c1:todo", "--g1:todo", "-c2:todo", "r3:todo"]],
    ["a sub-task deleted with its own", (t) => (t.id === "c1" || t.id === "g1" ? { ...t, ...DELETED } : t), shut, ["r1:todo", "-c2:todo", "r2:todo", "-c3:todo", "r3:todo"]],
    ["a top-level task deleted with its sub-task", (t) => (t.id === "r2" || t.id === "c3" ? { ...t, ...DELETED } : t), shut, ["r1:todo", "-c1:todo", "--g1:todo", "-c2:todo", "r3:todo"]],
    ["sub-tasks swapped", (t) => (t.id === "c1" ? { ...t, order: 2 } : t), shut, ["r1:todo", "-c2:todo", "-c1:todo", "--g1:todo", "r2:todo", "-c3:todo", "r3:todo"]],
    ["a sub-task moved under another task", (t) => (t.id === "c3" ? { ...t, parentId: "r3" } : t), shut, ["r1:todo", "-c1:todo", "--g1:todo", "-c2:todo", "r2:todo", "r3:todo", "-c3:todo"]],
    ["a collapsed task's sub-task done", (t) => (t.id === "g1" ? { ...t, status: "done" } : t), new Set(["c1"]), ["r1:todo", "-c1:todo", "-c2:todo", "r2:todo", "-c3:todo", "r3:todo"]],
  ])("%s: the same order as a fresh walk", (_name, change, collapsed, expected) => {
    const before = rows(TASKS);
    const after = rows(TASKS.map(change));
    const first = buildReadModel(before, SESSION);
    const next = updateReadModel(first, before, after, SESSION) ?? buildReadModel(after, SESSION);
    const last = flat(first, collapsed);
    const patched = flat(next, collapsed, last);
    expect(drawn(patched)).toEqual(expected);
    expect(drawn(patched)).toEqual(drawn(flat(next, collapsed)));
    // The same change with the rows by id layered over the last ones, as a model made from the last one holds them.
    const fresh = buildReadModel(after, SESSION);
    const changed = new Map(after.tasks.filter((t, i) => t !== before.tasks[i]).map((t) => [t.id, fresh.access.rows.get(t.id)!]));
    const roots = topLevelRowsOf(fresh, "list_a").filter((row) => row.task.status !== "done");
    expect(drawn(flattenRows(roots, LayeredMap.over(first.access.rows, changed), visibleTaskTree(fresh), collapsed, last))).toEqual(expected);
  });

  it("keeps every run of a task whose own fields changed, and walks the changed one again", () => {
    const before = rows(TASKS);
    const after = rows(TASKS.map((t) => (t.id === "c3" ? { ...t, status: "done" as const } : t)));
    const first = buildReadModel(before, SESSION);
    const next = updateReadModel(first, before, after, SESSION)!;
    const last = flat(first, shut);
    const patched = flat(next, shut, last);
    const byId = (rows: FlatRows, id: Id) => rows.entries.find((entry) => entry.row.task.id === id);
    for (const id of ["r1", "c1", "g1", "c2", "r3"]) expect(byId(patched, id)).toBe(byId(last, id));
    for (const id of ["r2", "c3"]) expect(byId(patched, id)).not.toBe(byId(last, id));
  });

  it("walks everything again when the collapsed rows change", () => {
    const model = buildReadModel(rows(TASKS), SESSION);
    const open = flat(model, shut);
    expect(drawn(flat(model, new Set(["r1"]), open))).toEqual(["r1:todo", "r2:todo", "-c3:todo", "r3:todo"]);
  });
});
