import { describe, expect, it } from "vitest";
import { fixedZone, instantAt } from "./dates";
import type { Task } from "./model";
import { buildReadModel, topLevelRowsOf, updateReadModel, type TaskRow } from "./readModel";
import { listQuery, navigatorStats, NO_FILTER, passesFilter, searchShownSet, statsOf, visibleTaskTree, type ListQueryOptions, type TaskFilter } from "./taskQueries";
import { projectListRows, task } from "./testing/fixtures";

const zone = fixedZone(0);
const clock = { now: instantAt("2025-03-10", "12:00", zone), zone };
const rowOfTask = (t: Task): TaskRow => ({ task: t, rootId: t.id, access: "owner", visibility: "visible", listIds: [t.listId] });
const list = (id: string, order: number) => ({ id, title: id, color: null, order, isDefault: false, isSample: false, extra: null, createdAt: "", updatedAt: "", deletedAt: null });
const plain: ListQueryOptions = { query: "", filter: NO_FILTER, sort: "manual", hideDone: false, doneExpanded: null };

describe("search", () => {
  const tasks = [
    task({ id: "root", title: "Plan the trip" }),
    task({ id: "parent", parentId: "root", title: "Tickets" }),
    task({ id: "hit", parentId: "parent", title: "Book the ferry" }),
    task({ id: "below", parentId: "hit", title: "Compare prices" }),
    task({ id: "sibling", parentId: "parent", title: "Trains" }),
    task({ id: "other", title: "Groceries", notes: "Ｆｅｒｒｙ cheese" }),
  ];

  it("shows a sub-task's parent, root and own children, and matches notes after NFKC and case folding", () => {
    expect(searchShownSet(tasks, "  FERRY ")).toEqual(new Set(["hit", "parent", "root", "below", "other"]));
    expect(searchShownSet(tasks, "   ")).toBeNull();
  });

  it("keeps the roots that a sub-task match shows and counts the rest as hidden", () => {
    const result = listQuery([rowOfTask(tasks[0]!), rowOfTask(tasks[5]!), rowOfTask(task({ id: "x", title: "Laundry" }))], tasks.map(rowOfTask), { ...plain, query: "prices" }, clock);
    expect(result.open.map((r) => r.task.id)).toEqual(["root"]);
    expect(result.hiddenCount).toBe(2);
    expect(result.reorderable).toBe(false);
  });
});

describe("filters", () => {
  const cases: { filter: TaskFilter; fields: Partial<Task>; passes: boolean }[] = [
    { filter: { prio: ["do"], due: [] }, fields: { importance: "high", urgency: "medium" }, passes: true },
    { filter: { prio: ["do"], due: [] }, fields: { importance: "high", urgency: "low" }, passes: false },
    { filter: { prio: ["none"], due: [] }, fields: {}, passes: true },
    { filter: { prio: [], due: ["overdue"] }, fields: { dueDate: "2025-03-10", dueTime: "11:00" }, passes: true },
    { filter: { prio: [], due: ["overdue"] }, fields: { dueDate: "2025-03-10" }, passes: false },
    { filter: { prio: [], due: ["today"] }, fields: { dueDate: "2025-03-10" }, passes: true },
    { filter: { prio: [], due: ["week"] }, fields: { dueDate: "2025-03-17" }, passes: true },
    { filter: { prio: [], due: ["week"] }, fields: { dueDate: "2025-03-18" }, passes: false },
    { filter: { prio: [], due: ["none", "today"] }, fields: {}, passes: true },
    { filter: { prio: ["do"], due: ["none"] }, fields: { dueDate: "2025-03-10" }, passes: false },
    { filter: { prio: [], due: ["has"] }, fields: { dueDate: "2030-01-01" }, passes: true },
    { filter: { prio: [], due: ["has"] }, fields: {}, passes: false },
  ];
  it.each(cases)("$filter with $fields: $passes", ({ filter, fields, passes }) => {
    expect(passesFilter(task({ id: "t", ...fields }), filter, clock)).toBe(passes);
  });
});

describe("the list query", () => {
  const dones = (n: number) => Array.from({ length: n }, (_, i) => rowOfTask(task({ id: `d${i}`, status: "done" })));

  it.each([
    { done: 6, doneExpanded: null, hideDone: false, state: "collapsed" },
    { done: 5, doneExpanded: null, hideDone: false, state: "expanded" },
    { done: 6, doneExpanded: true, hideDone: false, state: "expanded" },
    { done: 2, doneExpanded: false, hideDone: false, state: "collapsed" },
    { done: 2, doneExpanded: true, hideDone: true, state: "hidden" },
    { done: 0, doneExpanded: null, hideDone: true, state: "none" },
  ])("$done done rows, chosen $doneExpanded, hidden $hideDone: $state", ({ done, doneExpanded, hideDone, state }) => {
    const rows = [rowOfTask(task({ id: "open" })), ...dones(done)];
    expect(listQuery(rows, rows, { ...plain, doneExpanded, hideDone }, clock).doneState).toBe(state);
  });

  it("sorts by due date with undated last and untimed before timed, keeping ties in list order", () => {
    const rows = [
      task({ id: "none1" }),
      task({ id: "late", dueDate: "2025-03-12" }),
      task({ id: "timed", dueDate: "2025-03-11", dueTime: "08:00" }),
      task({ id: "untimed", dueDate: "2025-03-11" }),
      task({ id: "none2" }),
    ].map(rowOfTask);
    const result = listQuery(rows, rows, { ...plain, sort: "due" }, clock);
    expect(result.open.map((r) => r.task.id)).toEqual(["untimed", "timed", "late", "none1", "none2"]);
    expect(result.reorderable).toBe(false);
  });

  it("sorts by quadrant, then importance, then urgency", () => {
    const rows = [
      task({ id: "drop", importance: "low", urgency: "low" }),
      task({ id: "none" }),
      task({ id: "do_med", importance: "medium", urgency: "high" }),
      task({ id: "do_high", importance: "high", urgency: "medium" }),
      task({ id: "schedule", importance: "high" }),
    ].map(rowOfTask);
    expect(listQuery(rows, rows, { ...plain, sort: "priority" }, clock).open.map((r) => r.task.id)).toEqual(["do_high", "do_med", "schedule", "drop", "none"]);
  });
});

/** Three lists, one in a project, and a root with two sub-tasks shown in two of them. */
function countedRows() {
  return projectListRows([
    task({ id: "root", listId: "list_a" }),
    task({ id: "leaf1", parentId: "root", listId: "list_a", effort: 3 }),
    task({ id: "leaf2", parentId: "root", listId: "list_a", status: "done" }),
    task({ id: "solo", listId: "list_b", effort: 2 }),
    task({ id: "other", listId: "list_c", dueDate: "2025-03-01" }),
  ]);
}

describe("navigator statistics", () => {
  it("counts leaves once per list and the project's lists together, and overdue open leaves", () => {
    const model = buildReadModel(
      {
        lists: ["list_a", "list_b"].map((id, order) => ({ id, title: id, color: null, order, isDefault: false, isSample: false, extra: null, createdAt: "", updatedAt: "", deletedAt: null })),
        projects: [{ id: "project_p", name: "P", color: null, order: 0, isSample: false, extra: null, createdAt: "", updatedAt: "", deletedAt: null }],
        listProjects: [
          { listId: "list_a", projectId: "project_p" },
          { listId: "list_b", projectId: "project_p" },
        ],
        tasks: [
          task({ id: "root", listId: "list_a" }),
          task({ id: "leaf1", parentId: "root", dueDate: "2025-03-01", effort: 3 }),
          task({ id: "leaf2", parentId: "root", status: "done" }),
          task({ id: "solo", listId: "list_b", effort: 2 }),
        ],
        memberships: [
          { taskId: "root", listId: "list_a", order: 0 },
          { taskId: "root", listId: "list_b", order: 1 },
          { taskId: "solo", listId: "list_b", order: 0 },
        ],
        locks: [],
        shares: [],
      },
      { hasPin: false, unlocked: false },
    );
    expect(topLevelRowsOf(model, "list_b").map((r) => r.task.id)).toEqual(["solo", "root"]);
    const stats = navigatorStats(model, clock);
    expect(stats.lists.get("list_a")).toEqual({ total: 2, done: 1, open: 1, overdue: 1, openPoints: 3 });
    expect(stats.projects.get("project_p")).toEqual({ total: 3, done: 1, open: 2, overdue: 1, openPoints: 5 });
    // The list page's header shows these counts: each list's are its own top-level rows' counts, asked again or not.
    for (const listId of ["list_a", "list_b"]) {
      const own = statsOf(visibleTaskTree(model), topLevelRowsOf(model, listId).map((row) => row.task.id), clock);
      expect(navigatorStats(model, clock).lists.get(listId)).toEqual(own);
      expect(stats.lists.get(listId)).toEqual(own);
    }
  });

  it("after a write to a few tasks' fields, counts as a fresh build of the same rows does", () => {
    const session = { hasPin: false, unlocked: false };
    const rows = countedRows();
    const before = buildReadModel(rows, session);
    // A leaf under a root shown in two lists (one in a project) is done and another reopens with a due date; then
    // another list's task loses its due date. The lists that no changed task shows under keep their counts.
    const steps: { changes: [string, Partial<Task>][]; untouched: string }[] = [
      { changes: [["leaf1", { status: "done" }], ["leaf2", { status: "todo", dueDate: "2025-03-02" }]], untouched: "list_c" },
      { changes: [["other", { dueDate: null }]], untouched: "list_a" },
    ];
    let model = before;
    let current = rows;
    for (const { changes, untouched } of steps) {
      const earlier = navigatorStats(model, clock);
      const tasks = current.tasks.map((t) => {
        const change = changes.find(([id]) => id === t.id);
        return change ? { ...t, ...change[1] } : t;
      });
      const next = { ...current, tasks };
      model = updateReadModel(model, current, next, session)!;
      current = next;
      expect(model.taskOrderByList).toBe(before.taskOrderByList);
      const stats = navigatorStats(model, clock);
      expect(stats.lists.get(untouched)).toBe(earlier.lists.get(untouched));
      expect(stats).toEqual(navigatorStats(buildReadModel(next, session), clock));
    }
  });

  it.each<[string, string, Partial<Task>]>([
    ["a parent's own status (not a leaf)", "root", { status: "done" }],
    ["a leaf's effort", "leaf1", { effort: 8 }],
    ["a done leaf reopened with a past due date", "leaf2", { status: "todo", dueDate: "2025-03-01" }],
    ["a top-level leaf done", "solo", { status: "done" }],
    ["an overdue leaf's due date moved ahead", "other", { dueDate: "2025-04-01" }],
  ])("after changing %s, every list and project counts as a fresh build does", (_, id, change) => {
    const session = { hasPin: false, unlocked: false };
    const rows = countedRows();
    const before = buildReadModel(rows, session);
    navigatorStats(before, clock);
    const next = { ...rows, tasks: rows.tasks.map((t) => (t.id === id ? { ...t, ...change } : t)) };
    const model = updateReadModel(before, rows, next, session)!;
    expect(navigatorStats(model, clock)).toEqual(navigatorStats(buildReadModel(next, session), clock));
  });

  it("asked with a new clock reading at each write, reuses the untouched lists' counts within a minute and counts as afresh at every moment", () => {
    const session = { hasPin: false, unlocked: false };
    // "late" is due at 12:01 and "today" on the 10th without a time; "work" is the list a write touches.
    const rows = {
      lists: [list("list_due", 0), list("list_work", 1)],
      projects: [],
      listProjects: [],
      tasks: [task({ id: "late", listId: "list_due", dueDate: "2025-03-10", dueTime: "12:01" }), task({ id: "today", listId: "list_due", dueDate: "2025-03-10" }), task({ id: "work", listId: "list_work" })],
      memberships: [
        { taskId: "late", listId: "list_due", order: 0 },
        { taskId: "today", listId: "list_due", order: 1 },
        { taskId: "work", listId: "list_work", order: 0 },
      ],
      locks: [],
      shares: [],
    };
    const at = (time: string, ms = 0) => instantAt("2025-03-10", time, zone) + ms;
    // Each step: the clock's reading, and whether the list no write touched keeps its counts object.
    const steps: [now: number, reused: boolean][] = [
      [at("12:00", 5_000), false],
      [at("12:00", 59_999), true],
      [at("12:01"), false],
      [at("12:01", 1), false],
      [at("12:01", 30_000), true],
      [instantAt("2025-03-11", "00:00", zone), false],
      [instantAt("2025-03-11", "00:00", zone) + 1, false],
    ];
    let current = rows;
    let model = buildReadModel(rows, session);
    let last: ReturnType<typeof navigatorStats> | null = null;
    steps.forEach(([now, reused], i) => {
      const next = { ...current, tasks: current.tasks.map((t) => (t.id === "work" ? { ...t, title: `Work ${i}` } : t)) };
      const previous = model;
      model = updateReadModel(model, current, next, session)!;
      current = next;
      const fresh = navigatorStats(buildReadModel(next, session), { now, zone });
      // The column asks for its previous model, then for the updated one at the new reading.
      const earlier = i > 0 ? navigatorStats(previous, { now: steps[i - 1]![0], zone }) : null;
      const stats = navigatorStats(model, { now, zone });
      expect(stats).toEqual(fresh);
      if (earlier) expect(stats.lists.get("list_due") === earlier.lists.get("list_due"), `step ${i}`).toBe(reused);
      last = stats;
    });
    expect(last!.lists.get("list_due")).toMatchObject({ open: 2, overdue: 2 });
  });

  it.each<[string, string[], string]>([
    ["a sub-task", ["leaf1"], "list_c"],
    ["a root shown in two lists, with its sub-tasks", ["root", "leaf1", "leaf2"], "list_c"],
    ["a list's only task", ["other"], "list_a"],
  ])("after deleting %s, counts as a fresh build of the same rows does", (_, deleted, untouched) => {
    const session = { hasPin: false, unlocked: false };
    const rows = countedRows();
    const before = buildReadModel(rows, session);
    const earlier = navigatorStats(before, clock);
    const next = { ...rows, tasks: rows.tasks.map((t) => (deleted.includes(t.id) ? { ...t, deletedAt: "2025-03-10T12:00:00.000Z" } : t)) };
    const model = updateReadModel(before, rows, next, session)!;
    expect(model).not.toBeNull();
    const stats = navigatorStats(model, clock);
    expect(stats.lists.get(untouched)).toBe(earlier.lists.get(untouched));
    expect(stats).toEqual(navigatorStats(buildReadModel(next, session), clock));
  });
});
