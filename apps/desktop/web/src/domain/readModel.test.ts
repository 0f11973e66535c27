import { describe, expect, it } from "vitest";
import type { ListProject, LocalLock, Membership, Project, Task } from "./model";
import { buildReadModel, isListVisible, rowOf, topLevelRowsOf, updateReadModel, type ReadModelRows, type SessionFacts, type ShareFacts } from "./readModel";
import { list, task } from "./testing/fixtures";

const project = (id: string, order: number): Project => ({ ...list(id, order), name: id }) as unknown as Project;

function rows(fields: Partial<ReadModelRows> & { tasks: Task[] }): ReadModelRows {
  return {
    lists: [list("list_a", 0), list("list_b", 1), list("list_c", 2)],
    projects: [project("project_p", 0), project("project_q", 1)],
    listProjects: [],
    memberships: [],
    locks: [],
    shares: [],
    ...fields,
  };
}

const member = (taskId: string, listId: string, order = 0): Membership => ({ taskId, listId, order });
const lockOf = (entityType: "list" | "project", entityId: string): LocalLock => ({ entityType, entityId });
const link = (listId: string, projectId: string): ListProject => ({ listId, projectId });
const share = (entity: "list" | "project", entityId: string, role: ShareFacts["role"], status: ShareFacts["status"] = "active"): ShareFacts => ({
  entity,
  entityId,
  role,
  status,
});

const CLOSED: SessionFacts = { hasPin: true, unlocked: false };
const OPEN: SessionFacts = { hasPin: true, unlocked: true };
const NO_PIN: SessionFacts = { hasPin: false, unlocked: false };

describe("locks", () => {
  const data = rows({
    tasks: [task({ id: "only_locked" }), task({ id: "child", parentId: "only_locked" }), task({ id: "both" })],
    memberships: [member("only_locked", "list_a"), member("both", "list_a", 3), member("both", "list_b", 1)],
    locks: [lockOf("list", "list_a")],
  });

  it("locks a task whose only list is locked until the lock opens, and its sub-tasks with it", () => {
    const closed = buildReadModel(data, CLOSED);
    expect(rowOf(closed, "only_locked").visibility).toBe("locked");
    expect(rowOf(closed, "child").visibility).toBe("locked");
    expect(closed.aiExcludedTasks.has("child")).toBe(true);
    const open = buildReadModel(data, OPEN);
    expect(rowOf(open, "only_locked").visibility).toBe("visible");
    expect(topLevelRowsOf(open, "list_a").map((r) => r.task.id)).toEqual(["only_locked", "both"]);
  });

  it("keeps a task with a locked and an open list visible, under the open list only", () => {
    const model = buildReadModel(data, CLOSED);
    expect(rowOf(model, "both")).toMatchObject({ visibility: "visible", row: { listIds: ["list_b"] } });
    expect(isListVisible(model, "list_a")).toBe(false);
    expect(model.taskOrderByList.get("list_b")).toEqual(new Map([["both", 1]]));
    expect(model.lists.find((e) => e.list.id === "list_a")).toMatchObject({ lock: "locked", hidden: true, unlisted: false });
  });

  it("locks nothing without a PIN", () => {
    const model = buildReadModel(data, NO_PIN);
    expect(rowOf(model, "only_locked").visibility).toBe("visible");
    expect(model.lists.every((e) => e.lock === "none")).toBe(true);
  });

  it("hides a list of a locked project as unlisted, and the project's other lists stay in its entry", () => {
    const model = buildReadModel(
      rows({ tasks: [task({ id: "t", listId: "list_c" })], listProjects: [link("list_c", "project_p"), link("list_b", "project_q")], locks: [lockOf("project", "project_p")] }),
      CLOSED,
    );
    expect(model.lists.find((e) => e.list.id === "list_c")).toMatchObject({ lock: "inLockedProject", hidden: true, unlisted: true });
    expect(model.projects.map((p) => [p.project.id, p.hidden, p.listIds])).toEqual([
      ["project_p", true, []],
      ["project_q", false, ["list_b"]],
    ]);
    expect(rowOf(model, "t").visibility).toBe("locked");
  });
});

describe("access and sharing", () => {
  const cases: { name: string; shares: ShareFacts[]; links?: ListProject[]; access: string; visibility: string }[] = [
    { name: "own data", shares: [], access: "owner", visibility: "visible" },
    { name: "viewer share", shares: [share("list", "list_a", "viewer")], access: "viewer", visibility: "visible" },
    {
      name: "an editor share on a project raises the role",
      shares: [share("project", "project_p", "editor"), share("project", "project_q", "viewer")],
      links: [link("list_a", "project_p"), link("list_a", "project_q")],
      access: "editor",
      visibility: "visible",
    },
    { name: "ended share without project share", shares: [share("list", "list_a", "editor", "ended")], access: "owner", visibility: "noAccess" },
    {
      name: "ended share kept alive by an active project share",
      shares: [share("list", "list_a", "editor", "ended"), share("project", "project_p", "viewer")],
      links: [link("list_a", "project_p")],
      access: "viewer",
      visibility: "visible",
    },
  ];
  it.each(cases)("$name", ({ shares, links, access, visibility }) => {
    const model = buildReadModel(
      rows({ tasks: [task({ id: "root" }), task({ id: "sub", parentId: "root" })], memberships: [member("root", "list_a")], shares, listProjects: links ?? [] }),
      NO_PIN,
    );
    expect(rowOf(model, "sub")).toMatchObject({ access, visibility });
  });

  it("reads an unknown id as a viewer without access, and a deleted ancestor hides its sub-tasks", () => {
    const model = buildReadModel(rows({ tasks: [task({ id: "root", deletedAt: "2024-02-01T00:00:00.000Z" }), task({ id: "sub", parentId: "root" })] }), NO_PIN);
    expect(rowOf(model, "missing")).toEqual({ access: "viewer", visibility: "noAccess", row: null });
    expect(rowOf(model, "sub").visibility).toBe("deleted");
    expect(model.tasks).toEqual([]);
  });

  it("leaves out a task caught in a parent loop instead of hanging", () => {
    const model = buildReadModel(rows({ tasks: [task({ id: "x", parentId: "y" }), task({ id: "y", parentId: "x" }), task({ id: "z" })] }), NO_PIN);
    expect(model.tasks.map((r) => r.task.id)).toEqual(["z"]);
  });
});

describe("rows by task id", () => {
  it("reads like a map filled in stored order, holding only tasks that have a root", () => {
    const model = buildReadModel(
      rows({
        tasks: [task({ id: "b" }), task({ id: "loop1", parentId: "loop2" }), task({ id: "loop2", parentId: "loop1" }), task({ id: "a" }), task({ id: "orphan", parentId: "gone" }), task({ id: "a_sub", parentId: "a" })],
      }),
      NO_PIN,
    );
    const byId = model.access.rows;
    expect([...byId.keys()]).toEqual(["b", "a", "a_sub"]);
    expect([...byId.values()].map((r) => r.rootId)).toEqual(["b", "a", "a"]);
    expect(byId.size).toBe(3);
    const has = ["a", "a_sub", "loop1", "orphan", "missing"].map((id) => [id, byId.has(id), byId.get(id)?.task.id ?? null]);
    expect(has).toEqual([
      ["a", true, "a"],
      ["a_sub", true, "a_sub"],
      ["loop1", false, null],
      ["orphan", false, null],
      ["missing", false, null],
    ]);
    expect(new Map(byId)).toEqual(new Map([...byId.entries()]));
  });

  it("lets the last of two rows with one id stand for it, in the place of the first", () => {
    const first = task({ id: "dup", title: "first", listId: "list_a" });
    const last = task({ id: "dup", title: "last", listId: "list_b" });
    const model = buildReadModel(rows({ tasks: [first, task({ id: "other" }), last, task({ id: "sub", parentId: "dup" })] }), NO_PIN);
    expect([...model.access.rows].map(([id, row]) => [id, row.task.title])).toEqual([
      ["dup", "last"],
      ["other", "other"],
      ["sub", "sub"],
    ]);
    expect(model.access.rows.size).toBe(3);
    // The sub-task's root is the row that stands for its parent's id.
    expect(rowOf(model, "sub").row).toMatchObject({ rootId: "dup", listIds: ["list_b"] });
  });
});

describe("a list's top-level rows after an update of some tasks' own fields", () => {
  // Each case: the places of "a", "b" and "c" in list_a, then the order before and after "c" is done and made the
  // oldest (its creation time decides only between rows that share a place).
  it.each([
    ["distinct places", [1, 2, 3], ["a", "b", "c"], ["a", "b", "c"]],
    ["one shared place", [1, 1, 1], ["a", "b", "c"], ["c", "a", "b"]],
  ])("%s", (_name, places, before, after) => {
    const tasks = ["a", "b", "c"].map((id, i) => task({ id, createdAt: `2024-01-0${i + 2}T00:00:00.000Z` }));
    const data = rows({ tasks, memberships: tasks.map((t, i) => member(t.id, "list_a", places[i])) });
    const first = buildReadModel(data, NO_PIN);
    expect(topLevelRowsOf(first, "list_a").map((r) => r.task.id)).toEqual(before);
    const next = { ...data, tasks: data.tasks.map((t) => (t.id === "c" ? { ...t, status: "done" as const, createdAt: "2024-01-01T00:00:00.000Z" } : t)) };
    const updated = updateReadModel(first, data, next, NO_PIN)!;
    expect(updated.taskOrderByList).toBe(first.taskOrderByList);
    const shown = topLevelRowsOf(updated, "list_a");
    expect(shown.map((r) => r.task.id)).toEqual(after);
    // The rows handed out are the updated model's, not those of the model the order was first worked out for.
    expect(shown.find((r) => r.task.id === "c")!.task.status).toBe("done");
    expect(shown).toEqual(topLevelRowsOf(buildReadModel(next, NO_PIN), "list_a"));
  });
});
