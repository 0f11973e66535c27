import { describe, expect, it } from "vitest";
import type { List, Project } from "../../domain/model";
import { buildReadModel, updateReadModel, type ReadModelRows } from "../../domain/readModel";
import { task } from "../../domain/testing/fixtures";
import type { DataState } from "../../domain/commandState";
import { columnLayout, placeAfterMove, projectDeletion, sameColumnLayout } from "./columnModel";

const stamp = "2026-01-01T00:00:00.000Z";
const list = (id: string, title: string, order: number): List => ({ id, title, color: null, order, isDefault: false, isSample: false, extra: null, createdAt: stamp, updatedAt: stamp, deletedAt: null });
const project = (id: string, name: string, order: number): Project => ({ id, name, color: null, order, isSample: false, extra: null, createdAt: stamp, updatedAt: stamp, deletedAt: null });

// Home in Family only, Work in Family and Office, Errands in none, Diary locked in Family.
function rowsOf(): ReadModelRows {
  const tasks = [task({ id: "a", listId: "L1", order: 0 }), task({ id: "b", listId: "L1", order: 1 }), task({ id: "c", listId: "L1", parentId: "b", order: 0 }), task({ id: "d", listId: "L2", order: 0 })];
  const rows: ReadModelRows = {
    lists: [list("L1", "Home", 0), list("L2", "Work", 1), list("L3", "Errands", 2), list("L4", "Diary", 3)],
    projects: [project("P1", "Family", 0), project("P2", "Office", 1)],
    listProjects: [
      { listId: "L1", projectId: "P1" },
      { listId: "L2", projectId: "P1" },
      { listId: "L2", projectId: "P2" },
      { listId: "L4", projectId: "P1" },
    ],
    tasks,
    memberships: tasks.filter((t) => t.parentId === null).map((t) => ({ taskId: t.id, listId: t.listId, order: t.order })),
    locks: [{ entityType: "list", entityId: "L4" }],
    shares: [],
  };
  return rows;
}
const world = (unlocked = false) => buildReadModel(rowsOf(), { hasPin: true, unlocked });
const stateOf = (): DataState => {
  const { tasks, memberships, lists, projects, listProjects } = rowsOf();
  return { tasks: [...tasks], memberships: [...memberships], lists: [...lists], projects: [...projects], listProjects: [...listProjects], tags: [] };
};

const shape = (search: string, unlocked = false) => {
  const layout = columnLayout(world(unlocked), search);
  return { groups: layout.groups.map((g) => [g.project?.project.id ?? "none", g.lists.map((l) => l.list.id)]), hidden: layout.hiddenLocked };
};

describe("the column's groups", () => {
  it.each([
    ["", { groups: [["P1", ["L1", "L2", "L4"]], ["P2", ["L2"]], ["none", ["L3"]]], hidden: 0 }],
    ["wor", { groups: [["P1", ["L2"]], ["P2", ["L2"]]], hidden: 0 }],
    ["OFFICE", { groups: [["P2", ["L2"]]], hidden: 0 }],
    ["errand", { groups: [["none", ["L3"]]], hidden: 0 }],
    ["nothing", { groups: [], hidden: 0 }],
  ])("search %j", (search, expected) => {
    expect(shape(search)).toEqual(expected);
  });

  it("shows a locked list with its lock, and leaves out and counts the lists of a locked project while the lock is closed", () => {
    const closed = columnLayout(world(false), "");
    expect(closed.groups[0]!.lists.find((l) => l.list.id === "L4")?.lock).toBe("locked");
    expect(closed.hiddenLocked).toBe(0);
    const lockedProject = (unlocked: boolean) => buildReadModel({ ...rowsOf(), locks: [{ entityType: "project", entityId: "P2" }] }, { hasPin: true, unlocked });
    const shut = columnLayout(lockedProject(false), "");
    expect(shut.groups.map((g) => [g.project?.project.id ?? "none", g.lists.map((l) => l.list.id)])).toEqual([["P1", ["L1", "L4"]], ["none", ["L3"]]]);
    expect(shut.hiddenLocked).toBe(1);
    expect(columnLayout(lockedProject(true), "").hiddenLocked).toBe(0);
  });
});

describe("keeping the column's rows across writes", () => {
  // The column's memo keeps its last layout (and with it every row's element) while this answers true.
  const session = { hasPin: true, unlocked: false };
  const cases: [name: string, change: (rows: ReadModelRows) => ReadModelRows, search: string, same: boolean][] = [
    ["a task done", (rows) => ({ ...rows, tasks: rows.tasks.map((t) => (t.id === "a" ? { ...t, status: "done" as const } : t)) }), "", true],
    ["a task renamed, while searching", (rows) => ({ ...rows, tasks: rows.tasks.map((t) => (t.id === "d" ? { ...t, title: "New" } : t)) }), "o", true],
    ["a list renamed", (rows) => ({ ...rows, lists: rows.lists.map((l) => (l.id === "L3" ? { ...l, title: "Shop" } : l)) }), "", false],
    ["a list moved out of its project", (rows) => ({ ...rows, listProjects: rows.listProjects.filter((m) => m.listId !== "L1") }), "", false],
    ["the lock opened", (rows) => rows, "", false],
  ];
  it.each(cases)("%s", (name, change, search, same) => {
    const rows = rowsOf();
    const before = buildReadModel(rows, session);
    const next = change(rows);
    const unlocking = name === "the lock opened";
    const after = unlocking ? buildReadModel(next, { hasPin: true, unlocked: true }) : (updateReadModel(before, rows, next, session) ?? buildReadModel(next, session));
    const [a, b] = [columnLayout(before, search), columnLayout(after, search)];
    expect(sameColumnLayout(a, b)).toBe(same);
    // Equal layouts show the same groups: keeping the old one shows what a fresh one would.
    if (same) expect(b).toEqual(a);
  });
});

describe("deleting a project", () => {
  it("splits its lists into those that follow the choice and those kept for another project", () => {
    const model = world(true);
    expect(projectDeletion(stateOf(), model, "P1")).toEqual({ exclusive: ["L1", "L4"], elsewhere: ["L2"], deletedTasks: 3 });
    expect(projectDeletion(stateOf(), model, "P2")).toEqual({ exclusive: [], elsewhere: ["L2"], deletedTasks: 0 });
  });
});

describe("the place after a move", () => {
  it.each([
    [{ direction: "down" as const }, "a", 2],
    [{ direction: "up" as const }, "c", 2],
    [{ targetId: "a", zone: "before" as const }, "c", 1],
    [{ targetId: "c", zone: "after" as const }, "a", 3],
    [{ targetId: "b", zone: "before" as const }, "a", 1],
  ])("%j of %s is place %i", (move, id, place) => {
    expect(placeAfterMove(["a", "b", "c"], id, move)).toBe(place);
  });
});
