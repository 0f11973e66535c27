import { describe, expect, it } from "vitest";
import { fixedZone } from "../../domain/dates";
import type { Task } from "../../domain/model";
import type { ReadModel, TaskRow } from "../../domain/readModel";
import { task } from "../../domain/testing/fixtures";
import { pickNextTask, type NextTaskInput } from "./nextTask";

const zone = fixedZone(180);
const row = (t: Task, extra: Partial<TaskRow> = {}): TaskRow => ({ task: t, rootId: t.id, access: "owner", visibility: "visible", listIds: [t.listId], ...extra });
const modelOf = (rows: TaskRow[]) => ({ tasks: rows }) as unknown as ReadModel;
// 10:00 on 10 March in a zone three hours ahead of UTC.
const base: NextTaskInput = { now: "2025-03-10T07:00:00.000Z", zone, skipped: null, snoozedUntil: {} };
const pick = (tasks: (Task | TaskRow)[], input: Partial<NextTaskInput> = {}) =>
  pickNextTask(modelOf(tasks.map((t) => ("task" in t ? t : row(t)))), { ...base, ...input });

describe("the next task", () => {
  it("shows the oldest overdue task even when a newer one is urgent and important", () => {
    const tasks = [
      task({ id: "newer", dueDate: "2025-03-09", importance: "high", urgency: "high" }),
      task({ id: "older", dueDate: "2025-03-07" }),
      task({ id: "today", dueDate: "2025-03-10", importance: "high", urgency: "high" }),
    ];
    expect(pick(tasks)).toEqual({ taskId: "older", reason: "overdue", days: 3 });
  });

  it.each([
    ["due today before an undated do", [task({ id: "a", importance: "high", urgency: "high" }), task({ id: "b", dueDate: "2025-03-10" })], { taskId: "b", reason: "today" }],
    ["the quadrant before importance", [task({ id: "a", importance: "high" }), task({ id: "b", importance: "medium", urgency: "medium" })], { taskId: "b", reason: "do" }],
    ["higher importance within a quadrant", [task({ id: "a", importance: "medium" }), task({ id: "b", importance: "high" })], { taskId: "b", reason: "schedule" }],
    ["the earlier due date, none last", [task({ id: "a" }), task({ id: "b", dueDate: "2025-04-01" })], { taskId: "b", reason: "none" }],
    ["then the task's order", [task({ id: "a", order: 2 }), task({ id: "b", order: 1 })], { taskId: "b", reason: "none" }],
  ])("orders %s", (_name, tasks, expected) => {
    expect(pick(tasks)).toEqual(expected);
  });

  it("leaves out what the user cannot act on now", () => {
    const tasks = [
      task({ id: "done", status: "done", dueDate: "2025-03-01" }),
      task({ id: "future", startDate: "2025-03-11", dueDate: "2025-03-02" }),
      row(task({ id: "viewer", dueDate: "2025-03-03" }), { access: "viewer" }),
      row(task({ id: "locked", dueDate: "2025-03-03" }), { visibility: "locked" }),
      task({ id: "started", startDate: "2025-03-10" }),
    ];
    expect(pick(tasks)?.taskId).toBe("started");
    expect(pick([task({ id: "done", status: "done" })])).toBeNull();
  });

  it("hides a task snoozed until later today and shows it once that time has passed", () => {
    const tasks = [task({ id: "snoozed", dueDate: "2025-03-08" }), task({ id: "other" })];
    const snoozedUntil = { snoozed: "2025-03-10T09:00:00.000Z" };
    expect(pick(tasks, { snoozedUntil })?.taskId).toBe("other");
    expect(pick(tasks, { snoozedUntil, now: "2025-03-10T09:00:01.000Z" })?.taskId).toBe("snoozed");
  });

  it.each([
    ["a snooze ending exactly now", { snoozed: "2025-03-10T07:00:00.000Z" }, "snoozed"],
    ["a snooze that ended", { snoozed: "2025-03-10T06:59:59.000Z" }, "snoozed"],
    ["a snooze of another task", { other: "2025-03-11T07:00:00.000Z" }, "snoozed"],
    ["a snooze until tomorrow", { snoozed: "2025-03-11T07:00:00.000Z" }, "other"],
    ["an unreadable snooze", { snoozed: "soon" }, "snoozed"],
  ])("with %s", (_name, snoozedUntil, expected) => {
    const tasks = [task({ id: "snoozed", dueDate: "2025-03-08" }), task({ id: "other" })];
    expect(pick(tasks, { snoozedUntil })?.taskId).toBe(expected);
  });

  it("shows nothing when the only candidate is snoozed", () => {
    expect(pick([task({ id: "only" })], { snoozedUntil: { only: "2025-03-10T08:00:00.000Z" } })).toBeNull();
  });

  it("honours today's skip list and ignores yesterday's, by the local day", () => {
    const tasks = [task({ id: "skipped", dueDate: "2025-03-08" }), task({ id: "other" })];
    expect(pick(tasks, { skipped: { day: "2025-03-10", ids: ["skipped"] } })?.taskId).toBe("other");
    expect(pick(tasks, { skipped: { day: "2025-03-09", ids: ["skipped"] } })?.taskId).toBe("skipped");
    // 23:30 UTC on the 9th is already the 10th three hours ahead.
    expect(pick(tasks, { now: "2025-03-09T23:30:00.000Z", skipped: { day: "2025-03-10", ids: ["skipped"] } })?.taskId).toBe("other");
  });
});
