import { describe, expect, it } from "vitest";
import type { Zone } from "../../domain/dates";
import type { Task } from "../../domain/model";
import { buildReadModel } from "../../domain/readModel";
import { listRow, task } from "../../domain/testing/world";
import { periodDays, spanBars, stepAnchor, tasksByDay } from "./calendarModel";
import { upcomingView } from "./upcomingModel";

const MONDAY = { firstDay: 1, weekend: [0, 6] };
const SATURDAY = { firstDay: 6, weekend: [5, 6] };
const compare = (a: string, b: string) => a.localeCompare(b);
// Central European time: one hour ahead of UTC, two from 01:00 UTC on 2026-03-29.
const CET: Zone = (ms) => (ms >= Date.UTC(2026, 2, 29, 1) ? 120 : 60);

const modelOf = (tasks: Task[]) =>
  buildReadModel(
    { lists: [listRow("L", 0)], projects: [], listProjects: [], tasks, memberships: tasks.filter((t) => t.parentId === null).map((t) => ({ taskId: t.id, listId: "L", order: t.order })), locks: [], shares: [] },
    { hasPin: false, unlocked: false },
  );

describe("Upcoming's buckets", () => {
  it.each([
    // [now, due, bucket]
    ["just after local midnight on the day clocks go forward", "2026-03-28T23:30:00Z", "2026-03-29", "today"],
    ["the evening before, the same task is tomorrow's", "2026-03-28T22:30:00Z", "2026-03-29", "tomorrow"],
    ["just after local midnight the day after the change", "2026-03-29T22:30:00Z", "2026-03-29", "overdue"],
  ])("%s", (_name, now, due, bucket) => {
    const view = upcomingView({ model: modelOf([task({ id: "a", listId: "L", dueDate: due })]), scope: undefined, now: Date.parse(now), zone: CET, week: MONDAY, showDone: false, lingering: new Set(), compareTitles: compare });
    expect(view.groups.map((g) => [g.bucket, g.entries.map((e) => e.row.task.id)])).toEqual([[bucket, ["a"]]]);
  });

  it("puts a done overdue task under Today with its completion day unless it lingers", () => {
    const done = task({ id: "d", listId: "L", dueDate: "2026-03-09", status: "done", completedAt: "2026-03-10T08:00:00.000Z" });
    const input = { model: modelOf([done]), scope: undefined, now: Date.parse("2026-03-10T12:00:00Z"), zone: CET, week: MONDAY, compareTitles: compare };
    expect(upcomingView({ ...input, showDone: false, lingering: new Set() }).groups).toEqual([]);
    const shown = upcomingView({ ...input, showDone: true, lingering: new Set() });
    expect(shown.groups.map((g) => [g.bucket, g.open, g.entries[0]!.doneOn])).toEqual([["today", 0, "2026-03-10"]]);
    expect(upcomingView({ ...input, showDone: false, lingering: new Set(["d"]) }).groups.map((g) => g.bucket)).toEqual(["overdue"]);
  });

  it("says caught up only when neither Overdue nor Today has rows", () => {
    const view = (due: string) => upcomingView({ model: modelOf([task({ id: "a", listId: "L", dueDate: due })]), scope: undefined, now: Date.parse("2026-03-10T12:00:00Z"), zone: CET, week: MONDAY, showDone: false, lingering: new Set(), compareTitles: compare });
    expect(view("2026-03-17").caughtUp).toBe(true);
    expect(view("2026-03-10").caughtUp).toBe(false);
  });
});

describe("the calendar's days", () => {
  it.each([
    ["a month starting on the week's first day still has six rows", "month", "2026-06-15", MONDAY, "2026-06-01", "2026-07-12"],
    ["a month across the clock change", "month", "2026-03-29", MONDAY, "2026-02-23", "2026-04-05"],
    ["a week with Saturday first starts on Saturday", "week", "2026-03-11", SATURDAY, "2026-03-07", "2026-03-13"],
  ] as const)("%s", (_name, period, anchor, week, first, last) => {
    const days = periodDays(period, anchor, week);
    expect([days[0], days.at(-1), days.length]).toEqual([first, last, period === "month" ? 42 : 7]);
  });

  it.each([
    ["month", "2026-01-31", 1, "2026-02-28"],
    ["month", "2026-01-15", -1, "2025-12-15"],
    ["week", "2026-03-26", 1, "2026-04-02"],
    ["day", "2026-03-29", -1, "2026-03-28"],
  ] as const)("%s from %s by %s is %s", (period, anchor, direction, expected) => {
    expect(stepAnchor(period, anchor, direction)).toBe(expected);
  });

  it("orders a day untimed first, then by time, and always keeps done tasks due before today", () => {
    const rows = modelOf([
      task({ id: "late", listId: "L", title: "B", dueDate: "2026-03-10", dueTime: "14:00" }),
      task({ id: "early", listId: "L", title: "C", dueDate: "2026-03-10", dueTime: "09:00" }),
      task({ id: "none", listId: "L", title: "Z", dueDate: "2026-03-10" }),
      task({ id: "oldDone", listId: "L", dueDate: "2026-03-02", status: "done" }),
      task({ id: "newDone", listId: "L", dueDate: "2026-03-12", status: "done" }),
    ]).tasks;
    const days = tasksByDay(rows, { showDone: false, today: "2026-03-05", from: "2026-03-01", to: "2026-03-31", compareTitles: compare });
    expect(days.get("2026-03-10")!.map((r) => r.task.id)).toEqual(["none", "early", "late"]);
    expect([days.has("2026-03-02"), days.has("2026-03-12")]).toEqual([true, false]);
  });
});

describe("span bars", () => {
  const week1 = periodDays("week", "2026-03-02", MONDAY);
  const week2 = periodDays("week", "2026-03-09", MONDAY);
  it("draws a nine-day span as one capped bar in each of its two rows", () => {
    const span = task({ id: "s", listId: "L", startDate: "2026-03-05", dueDate: "2026-03-13" });
    expect(spanBars(week1, [span], compare, 2)).toMatchObject([{ from: 3, to: 6, lane: 0, capStart: true, capEnd: false }]);
    expect(spanBars(week2, [span], compare, 2)).toMatchObject([{ from: 0, to: 4, lane: 0, capStart: false, capEnd: true }]);
  });
  it("leaves out the third of three overlapping spans and puts a later one in a free lane", () => {
    const spans = [
      task({ id: "a", listId: "L", startDate: "2026-03-02", dueDate: "2026-03-04" }),
      task({ id: "b", listId: "L", startDate: "2026-03-03", dueDate: "2026-03-05" }),
      task({ id: "c", listId: "L", startDate: "2026-03-04", dueDate: "2026-03-04" }),
      task({ id: "d", listId: "L", startDate: "2026-03-06", dueDate: "2026-03-07" }),
    ];
    expect(spanBars(week1, spans, compare, 2).map((bar) => [bar.task.id, bar.lane])).toEqual([["a", 0], ["b", 1], ["d", 0]]);
  });
});
