import { describe, expect, it } from "vitest";
import type { Id, Membership, Task } from "../../domain/model";
import { buildReadModel, rowOf, type ReadModelRows } from "../../domain/readModel";
import { list, task } from "../../domain/testing/fixtures";
import { firstViewSource, listsFirstSource, taskFirstRows, type FirstViewTasks } from "./firstView";

const DELETED = "2024-02-01T00:00:00.000Z";
const LISTS = [list("list_a", 0), list("list_b", 1), list("list_gone", 2, { deletedAt: DELETED })];

// A workspace of a few trees: a root in two lists with a two-level sub-tree, a sub-tree under a deleted task, a
// parent loop, a task whose parent is missing, and other tasks the first view must leave out.
const TASKS: Task[] = [
  task({ id: "root", listId: "list_a" }),
  task({ id: "mid", parentId: "root", listId: "list_a" }),
  task({ id: "leaf", parentId: "mid", listId: "list_a" }),
  task({ id: "leaf_gone", parentId: "mid", listId: "list_a", deletedAt: DELETED }),
  task({ id: "gone", listId: "list_b", deletedAt: DELETED }),
  task({ id: "under_gone", parentId: "gone", listId: "list_b" }),
  task({ id: "loop_1", parentId: "loop_2", listId: "list_a" }),
  task({ id: "loop_2", parentId: "loop_1", listId: "list_a" }),
  task({ id: "orphan", parentId: "nowhere", listId: "list_a" }),
  task({ id: "other", listId: "list_b" }),
];
const MEMBERSHIPS: Membership[] = [
  { taskId: "root", listId: "list_a", order: 0 },
  { taskId: "root", listId: "list_b", order: 4 },
  { taskId: "gone", listId: "list_b", order: 1 },
  { taskId: "other", listId: "list_b", order: 2 },
];

const byId = new Map(TASKS.map((t) => [t.id, t]));
const live = (t: Task) => t.deletedAt === null;
const repo: FirstViewTasks = {
  getMany: async (ids, { includeDeleted }) => ids.map((id) => byId.get(id)).filter((t): t is Task => t !== undefined && (includeDeleted || live(t))),
  subtasksOf: async (id) => TASKS.filter((t) => t.parentId === id && live(t)),
  listsOf: async (taskId) => {
    let at = byId.get(taskId);
    const seen = new Set<Id>();
    while (at && at.parentId !== null && !seen.has(at.id)) {
      seen.add(at.id);
      at = byId.get(at.parentId);
    }
    if (!at || at.parentId !== null) return [];
    return MEMBERSHIPS.filter((m) => m.taskId === at!.id && LISTS.some((l) => l.id === m.listId && l.deletedAt === null)).map((m) => m.listId);
  },
};

const rows = (tasks: Task[], memberships: Membership[]): ReadModelRows => ({ lists: LISTS, projects: [], listProjects: [], tasks, memberships, locks: [], shares: [] });
const OPEN = { hasPin: false, unlocked: false };
const facts = (model: ReturnType<typeof buildReadModel>, id: Id) => {
  const { visibility, access, row } = rowOf(model, id);
  return { visibility, access, listIds: row?.listIds ?? null, rootId: row?.rootId ?? null };
};

describe("a task window's first view", () => {
  const whole = buildReadModel(rows(TASKS, MEMBERSHIPS), OPEN);

  it.each([
    ["a root with its sub-tree", "root", ["root", "mid", "leaf"]],
    ["a sub-task, with its parents and what is below it", "mid", ["mid", "root", "leaf"]],
    ["a leaf, with its parents", "leaf", ["leaf", "mid", "root"]],
    ["a task below a deleted one", "under_gone", ["under_gone", "gone"]],
    ["a deleted task itself", "leaf_gone", ["leaf_gone", "mid", "root"]],
  ])("reads %s and shows it as the whole workspace does", async (_name, id, expected) => {
    const first = await taskFirstRows(repo, id);
    expect(first.tasks.map((t) => t.id).sort()).toEqual([...expected].sort());
    const model = buildReadModel(rows(first.tasks, first.memberships), OPEN);
    for (const shown of expected) expect(facts(model, shown)).toEqual(facts(whole, shown));
  });

  it.each([
    ["an unknown task", "missing"],
    ["a task in a parent loop", "loop_1"],
    ["a task whose parent is missing", "orphan"],
  ])("ends on %s without lists, as not found", async (_name, id) => {
    const first = await taskFirstRows(repo, id);
    expect(first.memberships).toEqual([]);
    expect(rowOf(buildReadModel(rows(first.tasks, first.memberships), OPEN), id).row).toBeNull();
  });

  it("answers the first view once, then the whole rows on every later read", async () => {
    const full = { tasks: TASKS, memberships: MEMBERSHIPS, locks: [], shares: [] };
    const local = { locks: [{ entityType: "list" as const, entityId: "list_b" }], shares: [] };
    const source = firstViewSource(
      { loadLists: async () => ({ lists: LISTS, projects: [], listProjects: [], locks: local.locks }), loadTasks: async () => full, loadLocal: async () => local },
      () => taskFirstRows(repo, "leaf"),
    );
    const first = await source.loadTasks();
    expect(first.tasks.map((t) => t.id)).toEqual(["leaf", "mid", "root"]);
    expect(first.locks).toEqual(local.locks);
    expect(await source.loadTasks()).toBe(full);
    expect(await source.loadTasks()).toBe(full);
  });

  // A source that counts its reads and answers the rows of the moment; `follow` as the window's bus gives it.
  const counting = () => {
    const reads = { lists: 0, tasks: 0, local: 0, first: 0 };
    let title = "before";
    const listeners = new Set<() => void>();
    const local = { locks: [], shares: [] };
    const source = firstViewSource(
      {
        loadLists: async () => (reads.lists++, { lists: [list(`list_${title}`, 0)], projects: [], listProjects: [], locks: [] }),
        loadTasks: async () => (reads.tasks++, { tasks: TASKS, memberships: MEMBERSHIPS, ...local }),
        loadLocal: async () => (reads.local++, local),
      },
      async () => (reads.first++, { tasks: [task({ id: "root", title })], memberships: [] }),
      (changed) => (listeners.add(changed), () => listeners.delete(changed)),
    );
    const change = (next: string) => {
      title = next;
      for (const changed of [...listeners]) changed();
    };
    return { reads, source, change, listeners };
  };

  it("asks its first reads at once, together, and answers them without reading again", async () => {
    const { reads, source, listeners } = counting();
    expect(reads).toEqual({ lists: 1, tasks: 0, local: 1, first: 1 });
    expect((await source.loadLists()).lists.map((l) => l.id)).toEqual(["list_before"]);
    expect((await source.loadTasks()).tasks.map((t) => t.title)).toEqual(["before"]);
    expect(reads).toEqual({ lists: 1, tasks: 0, local: 1, first: 1 });
    // Both handed out: another window's change is the read model's to follow from here.
    expect(listeners.size).toBe(0);
  });

  it.each([
    ["before either is handed out", false],
    ["after the lists, before the tasks", true],
  ])("drops what a change %s made stale, and reads the first view anew", async (_name, listsFirst) => {
    const { reads, source, change, listeners } = counting();
    if (listsFirst) await source.loadLists();
    change("after");
    if (!listsFirst) expect((await source.loadLists()).lists.map((l) => l.id)).toEqual(["list_after"]);
    const tasks = await source.loadTasks();
    expect(tasks.tasks.map((t) => t.title)).toEqual(["after"]);
    expect(reads.first).toBe(2);
    expect(reads.tasks).toBe(0);
    expect(listeners.size).toBe(0);
    // The first view was handed out: later reads are the whole workspace.
    expect(await source.loadTasks()).toMatchObject({ tasks: TASKS });
  });
});


describe("the capture window's lists first", () => {
  it("reads no task until widened, and shows the lists as the whole workspace does", async () => {
    const local = { locks: [{ entityType: "list" as const, entityId: "list_b" }], shares: [] };
    const full = { tasks: TASKS, memberships: MEMBERSHIPS, ...local };
    let taskReads = 0;
    const source = listsFirstSource({
      loadLists: async () => ({ lists: LISTS, projects: [], listProjects: [], locks: local.locks }),
      loadTasks: async () => (taskReads++, full),
      loadLocal: async () => local,
    });
    const first = { ...(await source.loadLists()), ...(await source.loadTasks()) };
    expect(taskReads).toBe(0);
    expect(first.tasks).toEqual([]);
    const locked = { hasPin: true, unlocked: false };
    expect(buildReadModel(first, locked).lists).toEqual(buildReadModel({ ...rows(TASKS, MEMBERSHIPS), ...local }, locked).lists);
    source.widen();
    expect(await source.loadTasks()).toBe(full);
  });
});
