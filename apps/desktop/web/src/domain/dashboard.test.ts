import { describe, expect, it } from "vitest";
import { fixedZone, instantAt, weekInfoFromTable } from "./dates";
import type { ActivityEvent, Task } from "./model";
import { capacityVerdict, completionRecords, dashboardFigures, streakOf, type DashboardInput } from "./dashboard";
import { task } from "./testing/fixtures";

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
