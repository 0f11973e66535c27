import { describe, expect, it } from "vitest";
import { fixedZone } from "./dates";
import { deterministicIdGenerator } from "./ids";
import type { Task } from "./model";
import { applyResult, applyUndo, task, taskIn, world } from "./testing/world";
import { planViewMove, quadrantLevels, runViewMove, type ViewMove } from "./viewMoves";

const MONDAY_FIRST = { firstDay: 1, weekend: [0, 6] };
// Wednesday 2026-03-04; the week ends on Sunday 2026-03-08.
const NOW = "2026-03-04T10:00:00.000Z";
const TODAY = "2026-03-04";

const stateWith = (fields: Partial<Task>, extra: Task[] = []) => ({
  ...world({ lists: ["L"], tasks: [task({ id: "a", listId: "L", title: "Pay rent", ...fields }), ...extra] }),
  zone: fixedZone(0),
});

describe("planning a view move", () => {
  it.each<[string, Partial<Task>, ViewMove, string, unknown]>([
    ["a date bucket sets the due date", { dueDate: "2026-03-01" }, { kind: "upcomingBucket", bucket: "tomorrow" }, TODAY, { dueDate: "2026-03-05" }],
    ["next week is the day after the week's end", {}, { kind: "upcomingBucket", bucket: "nextWeek" }, TODAY, { dueDate: "2026-03-09" }],
    ["later is eight days after the week's end", {}, { kind: "upcomingBucket", bucket: "later" }, TODAY, { dueDate: "2026-03-16" }],
    ["Overdue refuses", { dueDate: TODAY }, { kind: "upcomingBucket", bucket: "overdue" }, TODAY, "overdueTarget"],
    ["later this week on the week's last day is empty", { dueDate: "2026-03-02" }, { kind: "upcomingBucket", bucket: "laterThisWeek" }, "2026-03-08", "emptyBucket"],
    [
      "No date clears the date, time, reminder and repetition",
      { dueDate: TODAY, dueTime: "09:00", reminderOffsetMin: 10, recurrence: { freq: "daily", interval: 1 } as never },
      { kind: "upcomingBucket", bucket: "noDate" },
      TODAY,
      { dueDate: null, dueTime: null, reminderOffsetMin: null, recurrence: null },
    ],
    ["the same day is unchanged", { dueDate: TODAY }, { kind: "upcomingBucket", bucket: "today" }, TODAY, "unchanged"],
    ["a day keeps the time", { dueDate: TODAY, dueTime: "09:00" }, { kind: "calendarDay", date: "2026-03-10" }, TODAY, { dueDate: "2026-03-10" }],
    ["all day clears time and reminder", { dueDate: TODAY, dueTime: "09:00", reminderOffsetMin: 5 }, { kind: "calendarAllDay", date: TODAY }, TODAY, { dueTime: null, reminderOffsetMin: null }],
    ["a slot sets date and time", { dueDate: TODAY }, { kind: "calendarSlot", date: "2026-03-05", time: "14:15" }, TODAY, { dueDate: "2026-03-05", dueTime: "14:15" }],
    ["a shift moves both dates", { startDate: "2026-03-01", dueDate: "2026-03-03" }, { kind: "timelineMove", days: -2 }, TODAY, { startDate: "2026-02-27", dueDate: "2026-03-01" }],
    ["a start resized past the due date becomes the due date", { startDate: "2026-03-01", dueDate: "2026-03-03" }, { kind: "timelineResize", edge: "start", date: "2026-03-09" }, TODAY, { startDate: "2026-03-03" }],
    ["an end resized before the start becomes the start", { startDate: "2026-03-05", dueDate: "2026-03-07" }, { kind: "timelineResize", edge: "end", date: "2026-03-01" }, TODAY, { dueDate: "2026-03-05" }],
    ["picked dates set start and due", { startDate: "2026-03-01", dueDate: "2026-03-03" }, { kind: "timelineDates", start: "2026-03-08", due: "2026-03-12" }, TODAY, { startDate: "2026-03-08", dueDate: "2026-03-12" }],
    ["picked dates with a start after the due date are refused", { dueDate: "2026-03-03" }, { kind: "timelineDates", start: "2026-03-09", due: "2026-03-04" }, TODAY, "invalid"],
    ["a level keeps the other axis", { importance: "high" }, { kind: "boardLevel", field: "urgency", level: "high" }, TODAY, { importance: "high", urgency: "high" }],
    ["the tray clears both levels", { importance: "high", urgency: "low" }, { kind: "quadrant", quadrant: "none" }, TODAY, { importance: "none", urgency: "none" }],
  ])("%s", (_name, fields, move, today, expected) => {
    const plan = planViewMove(stateWith(fields), "a", move, today, MONDAY_FIRST);
    if (typeof expected === "string") expect(plan).toEqual({ ok: false, reason: expected });
    else expect(plan).toEqual({ ok: true, patch: expected });
  });

  it("refuses a status move of an auto-completing parent with sub-tasks", () => {
    const state = stateWith({ autoComplete: true }, [task({ id: "b", listId: "L", parentId: "a" })]);
    expect(planViewMove(state, "a", { kind: "boardStatus", status: "done" }, TODAY, MONDAY_FIRST)).toEqual({ ok: false, reason: "autoParent" });
    expect(planViewMove(state, "b", { kind: "boardStatus", status: "in_progress" }, TODAY, MONDAY_FIRST)).toEqual({ ok: true, status: "in_progress" });
    expect(planViewMove(state, "zz", { kind: "boardStatus", status: "done" }, TODAY, MONDAY_FIRST)).toEqual({ ok: false, reason: "notFound" });
  });

  it.each([
    // [importance, urgency, quadrant, importance after, urgency after]
    ["low", "high", "do", "high", "high"],
    ["none", "none", "schedule", "high", "low"],
    ["medium", "low", "do", "medium", "high"],
    ["high", "medium", "drop", "low", "low"],
    ["none", "medium", "delegate", "none", "medium"],
  ] as const)("%s/%s into %s gives %s/%s", (importance, urgency, quadrant, imp, urg) => {
    expect(quadrantLevels({ importance, urgency }, quadrant)).toEqual({ importance: imp, urgency: urg });
  });
});

describe("running a view move", () => {
  it.each<[string, Partial<Task>, ViewMove]>([
    ["a bucket", { dueDate: "2026-03-01", dueTime: "09:00", reminderOffsetMin: 15 }, { kind: "upcomingBucket", bucket: "noDate" }],
    ["a quadrant", { importance: "low", urgency: "high" }, { kind: "quadrant", quadrant: "do" }],
    ["a resize", { startDate: "2026-03-01", dueDate: "2026-03-03" }, { kind: "timelineResize", edge: "start", date: "2026-03-09" }],
  ])("writes %s guarded with its events and undoes it", (_name, fields, move) => {
    const state = stateWith(fields);
    const result = runViewMove(state, { taskId: "a", move, week: MONDAY_FIRST, toast: { key: "views.movedTo", params: { title: "Pay rent" } } }, NOW, deterministicIdGenerator());
    expect(result.writes[0]).toMatchObject({ kind: "task.update", id: "a", guard: taskIn(state, "a").updatedAt });
    expect(result.events.length).toBeGreaterThan(0);
    expect(result.events.every((e) => e.row.kind === "edited")).toBe(true);
    expect(result.undo?.labelKey).toBe("views.movedTo");
    const after = applyResult(state, result, NOW);
    expect(taskIn(after, "a")).not.toEqual(taskIn(state, "a"));
    const undone = taskIn(applyUndo(after, result, NOW), "a");
    for (const field of Object.keys(fields)) expect(undone[field as keyof Task]).toEqual(taskIn(state, "a")[field as keyof Task]);
  });

  it("gives an empty result for a refused move and the status command's result for a status", () => {
    const state = stateWith({ dueDate: TODAY });
    const refused = runViewMove(state, { taskId: "a", move: { kind: "upcomingBucket", bucket: "overdue" }, week: MONDAY_FIRST, toast: { key: "x" } }, NOW, deterministicIdGenerator());
    expect(refused).toEqual({ writes: [], events: [] });
    const started = runViewMove(state, { taskId: "a", move: { kind: "boardStatus", status: "in_progress" }, week: MONDAY_FIRST, toast: { key: "views.movedTo" } }, NOW, deterministicIdGenerator());
    expect(taskIn(applyResult(state, started, NOW), "a").status).toBe("in_progress");
    expect(started.undo?.labelKey).toBe("views.movedTo");
  });
});
