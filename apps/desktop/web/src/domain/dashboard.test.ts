import { describe, expect, it } from "vitest";
import { fixedZone, instantAt, weekInfoFromTable } from "./dates";
import type { ActivityEvent, Task } from "./model";
import { capacityVerdict, completionRecords, dashboardFigures, streakOf, type DashboardInput } from "./dashboard";
import { task } from "./testing/fixtures";
import { buildTaskTree, childrenOf, MAX_TREE_DEPTH, rootOf } from "./tree";
import { upcomingRows } from "./upcoming";

const zone = fixedZone(0);
const at = (date: string, time = "10:00") => new Date(instantAt(date, time, zone)).toISOString();
const TODAY = "2025-03-12";

let serial = 0;
const done = (taskId: string, when: string, payload: Record<string, unknown> = {}, kind = "done"): ActivityEvent => ({
  id: `evt_${++serial}`,
  at: when,
  entityType: "task",
  entityId: taskId,
  taskId,
  kind,
  payload: { points: 1, listIds: ["list_a"], ...payload } as ActivityEvent["payload"],
  actorId: null,
  actorName: null,
  actorGender: null,
});

function input(tasks: Task[], events: ActivityEvent[] = [], extra: Partial<DashboardInput> = {}): DashboardInput {
  return {
    tasks,
    events,
    now: at(TODAY, "12:00"),
    zone,
    week: weekInfoFromTable("GB"),
    listsOf: () => ["list_a"],
    projectsOf: (listId) => (listId === "list_a" ? ["project_p", "project_q"] : []),
    ...extra,
  };
}

describe("capacity", () => {
  it.each([
    { name: "five due in three days", overdue: 0, dueByDay: [0, 0, 0, 5], verdict: "atRisk", overDays: 1 },
    { name: "three overdue and two due today", overdue: 3, dueByDay: [2], verdict: "tight", clearDays: 2 },
    { name: "nothing due", overdue: 0, dueByDay: [], verdict: "onTrack", clearDays: 0 },
    { name: "a backlog that never clears", overdue: 100, dueByDay: [], verdict: "atRisk" },
  ])("$name: $verdict", ({ name: _name, overdue, dueByDay, verdict, ...rest }) => {
    expect(capacityVerdict({ overdue, dueByDay, capacity: 4, today: TODAY })).toMatchObject({ verdict, ...rest });
  });

  it("counts the overdue and due-today tasks of the view into the verdict", () => {
    const tasks = [
      ...["o1", "o2", "o3"].map((id) => task({ id, dueDate: "2025-03-10" })),
      ...["t1", "t2"].map((id) => task({ id, dueDate: TODAY })),
    ];
    const figures = dashboardFigures(input(tasks));
    expect(figures.capacity).toMatchObject({ verdict: "tight", clearDays: 2 });
    expect(figures.summary).toMatchObject({ overdue: 3, dueToday: 2 });
  });
});

describe("completion records and the streak", () => {
  it("counts a task completed, reopened and completed again once, and a repeating task per completion without a time to finish", () => {
    const tasks = [task({ id: "once", status: "done", createdAt: at("2025-03-01") }), task({ id: "daily", dueDate: TODAY, recurrence: { freq: "daily", interval: 1 } })];
    const events = [
      done("once", at("2025-03-10")),
      done("once", at("2025-03-11")),
      done("daily", at("2025-03-10")),
      done("daily", at("2025-03-10"), {}, "recurrenceRolled"),
      done("daily", at("2025-03-11"), {}, "recurrenceRolled"),
    ];
    const records = completionRecords(input(tasks, events));
    expect(records.filter((r) => r.taskId === "once").map((r) => [r.date, r.took])).toEqual([["2025-03-11", 10]]);
    expect(records.filter((r) => r.taskId === "daily").map((r) => [r.kind, r.took])).toEqual([
      ["recurrenceRolled", null],
      ["recurrenceRolled", null],
    ]);
    expect(records[0]!.projectIds).toEqual(["project_p", "project_q"]);
  });

  it.each([
    { dates: ["2025-03-11", "2025-03-10"], streak: 2 },
    { dates: [TODAY, "2025-03-11", "2025-03-09"], streak: 2 },
    { dates: ["2025-03-10"], streak: 0 },
    { dates: [], streak: 0 },
  ])("completions on $dates give a streak of $streak", ({ dates, streak }) => {
    expect(streakOf(dates.map((date) => ({ date }) as never), TODAY)).toBe(streak);
  });

  it("drops a record whose project the user cannot see and keeps only the scope's", () => {
    const tasks = [task({ id: "a", status: "done" })];
    const events = [done("a", at("2025-03-11"))];
    expect(completionRecords(input(tasks, events, { isVisibleProject: (id) => id !== "project_q" }))).toEqual([]);
    expect(completionRecords(input(tasks, events, { projectId: "project_x" }))).toEqual([]);
    expect(completionRecords(input(tasks, events, { projectId: "project_p" }))).toHaveLength(1);
  });
});

describe("trends and breakdowns", () => {
  it.each([
    [7, 7, false, "2025-03-06", "2025-03-06"],
    [90, 13, true, "2024-12-13", "2024-12-18"],
  ] as const)("period %s has %s buckets (weekly %s), the oldest from %s to %s", (period, count, weekly, from, to) => {
    const figures = dashboardFigures(input([task({ id: "a", status: "done" })], [done("a", at(TODAY))]), period);
    expect([figures.completed.length, figures.weekly, figures.completed[0]!.from, figures.completed[0]!.to]).toEqual([count, weekly, from, to]);
    expect(figures.completed.at(-1)).toMatchObject({ to: TODAY, count: 1, points: 1, onTime: 1, late: 0 });
    expect(figures.pointsPerWeek.map((w) => w.weekStart).at(-1)).toBe("2025-03-10");
  });

  it("counts a leaf in two projects in both, keeps a no-project row, and tags with a No tag row", () => {
    const tasks = [
      task({ id: "a", status: "done", effort: 2, tags: [{ id: "tg1", name: "home", color: null }] }),
      task({ id: "b", listId: "list_b", effort: 1, estimateSeconds: 600 }),
    ];
    const figures = dashboardFigures(
      input(tasks, [done("a", at(TODAY), { points: 2 })], {
        listsOf: (id) => [id === "b" ? "list_b" : "list_a"],
        projects: [{ id: "project_p" }, { id: "project_q" }],
        tags: [{ name: "home" }],
        timeEntries: [{ id: "te", taskId: "b", kind: "session", seconds: 900, startedAt: at(TODAY), endedAt: at(TODAY), deviceId: "d", authorId: null, createdAt: at(TODAY), updatedAt: at(TODAY), deletedAt: null }],
      }),
    );
    expect(figures.projects.map((p) => [p.projectId, p.done, p.total, p.pointsDone, p.periodDone, p.periodPoints])).toEqual([
      ["project_p", 1, 1, 2, 1, 2],
      ["project_q", 1, 1, 2, 1, 2],
      [null, 0, 1, 0, 0, 0],
    ]);
    expect(figures.multiProject).toBe(true);
    expect(figures.tags).toEqual([
      { name: "home", done: 1, total: 1, periodDone: 1, periodPoints: 2 },
      { name: null, done: 0, total: 1, periodDone: 0, periodPoints: 0 },
    ]);
    expect(figures.timeVsEstimate).toEqual([{ projectId: null, spent: 900, estimate: 600, percent: 150, over: true }]);
  });

  it("gives each project row, the no-project row too, the due range, overdue and due-soon counts of its own tasks", () => {
    const tasks = [
      task({ id: "p1", dueDate: "2025-03-20" }),
      task({ id: "p2", dueDate: "2025-03-11" }),
      task({ id: "p3", dueDate: "2025-03-01", status: "done" }),
      task({ id: "n1", listId: "list_b", dueDate: "2025-03-14" }),
      task({ id: "n2", listId: "list_b", dueDate: "2025-03-30" }),
      task({ id: "n2s", listId: "list_b", parentId: "n2", dueDate: "2025-03-09", tags: [{ id: "tg", name: "kid", color: null }] }),
    ];
    const figures = dashboardFigures(input(tasks, [], { listsOf: (id) => [id.startsWith("n") ? "list_b" : "list_a"], projects: [{ id: "project_p" }], tags: [{ name: "kid" }] }));
    expect(figures.projects.map((p) => [p.projectId, p.dueFrom, p.dueTo, p.overdue, p.dueSoon, p.total])).toEqual([
      ["project_p", "2025-03-11", "2025-03-20", 1, 0, 3],
      [null, "2025-03-14", "2025-03-30", 1, 1, 2],
    ]);
    expect(figures.tags.map((t) => [t.name, t.total])).toEqual([
      ["kid", 1],
      [null, 4],
    ]);
  });
});

describe("roots and the handed-over tree", () => {
  // Chains the walk must treat as the tree does: a loop, a missing parent, and chains at and past the depth limit.
  const chain = (prefix: string, length: number) =>
    Array.from({ length }, (_, i) => task({ id: `${prefix}${i}`, parentId: i === 0 ? null : `${prefix}${i - 1}`, status: i === length - 1 ? "done" : "todo", effort: 1 }));
  const varied = [
    task({ id: "top", dueDate: TODAY, tags: [{ id: "tg_a", name: "a", color: null }] }),
    task({ id: "kid", parentId: "top", status: "done", effort: 2 }),
    task({ id: "grandkid", parentId: "kid", effort: 3 }),
    task({ id: "loop_a", parentId: "loop_b" }),
    task({ id: "loop_b", parentId: "loop_a" }),
    task({ id: "self", parentId: "self" }),
    task({ id: "orphan", parentId: "gone" }),
    ...chain("at_limit_", MAX_TREE_DEPTH + 1),
    ...chain("past_limit_", MAX_TREE_DEPTH + 2),
  ];
  const events = [done("kid", at(TODAY)), done("at_limit_256", at(TODAY)), done("past_limit_257", at(TODAY)), done("orphan", at(TODAY))];

  const orders = [
    { name: "as listed", tasks: varied },
    { name: "children before their parents", tasks: [...varied].reverse() },
  ];

  it.each(orders)("counts only tasks whose root the tree reaches, $name", ({ tasks }) => {
    const tree = buildTaskTree(tasks);
    const reached = tasks.filter((t) => rootOf(tree, t.id) !== null && childrenOf(tree, t.id).length === 0);
    const figures = dashboardFigures(input(tasks, events));
    expect(figures.completion).toEqual({ done: reached.filter((t) => t.status === "done").length, total: reached.length });
    expect(reached.map((t) => t.id)).toEqual(expect.arrayContaining(["grandkid", "at_limit_256"]));
    expect(reached.map((t) => t.id)).not.toContain("past_limit_257");
    // "at_limit_256" alone: "kid" has a child, and a broken or too deep chain has no root
    expect([figures.onTime.total, figures.summary.doneThisWeek]).toEqual([1, 1]);
  });

  it.each(orders)("counts the open and overdue tasks Upcoming's own walk finds, $name", ({ tasks }) => {
    // Every task overdue, sub-tasks too: each one counts exactly when its chain reaches a root.
    const dated = tasks.map((t) => ({ ...t, dueDate: "2025-03-10" }));
    const walked = upcomingRows({ tasks: dated, today: TODAY, week: weekInfoFromTable("GB"), sorted: false });
    const figures = dashboardFigures(input(dated, events));
    expect(walked.counts.overdue).toBeGreaterThan(MAX_TREE_DEPTH);
    expect([figures.summary.overdue, figures.remaining]).toEqual([walked.counts.overdue, Object.values(walked.counts).reduce((sum, n) => sum + n, 0)]);
  });

  it("gives the same figures with the caller's tree as with one built from the tasks", () => {
    const base = input(varied, events, { projects: [{ id: "project_p" }, { id: "project_q" }] });
    for (const period of [7, 30, 90] as const) expect(dashboardFigures({ ...base, tree: buildTaskTree(varied) }, period)).toEqual(dashboardFigures(base, period));
  });
});
