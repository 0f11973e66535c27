import { describe, expect, it } from "vitest";
import { task } from "./testing/fixtures";
import { LEVELS, levelIndex, quadrantOf, quadrantRank } from "./model";
import type { Task } from "./model";
import { bucketTargetDate, sortUpcoming, upcomingBucket, upcomingRows } from "./upcoming";

const saturdayFirst = { firstDay: 6, weekend: [5, 6] };
const mondayFirst = { firstDay: 1, weekend: [6, 0] };
const sundayFirst = { firstDay: 0, weekend: [6, 0] };

describe("buckets", () => {
  it("with the week starting on Saturday, on a Thursday", () => {
    const thursday = "2025-01-16";
    expect(upcomingBucket("2025-01-17", thursday, saturdayFirst)).toBe("tomorrow");
    expect(upcomingBucket("2025-01-18", thursday, saturdayFirst)).toBe("nextWeek");
    expect(upcomingBucket("2025-01-24", thursday, saturdayFirst)).toBe("nextWeek");
    expect(upcomingBucket("2025-01-25", thursday, saturdayFirst)).toBe("later");
  });

  it("with the week starting on Monday, on a Saturday", () => {
    const saturday = "2025-01-18";
    expect(upcomingBucket("2025-01-19", saturday, mondayFirst)).toBe("tomorrow");
    expect(upcomingBucket("2025-01-20", saturday, mondayFirst)).toBe("nextWeek");
    expect(upcomingBucket("2025-01-17", saturday, mondayFirst)).toBe("overdue");
    expect(bucketTargetDate("laterThisWeek", saturday, mondayFirst)).toBeNull();
  });

  it("sorts the rest of the calendar", () => {
    const monday = "2025-01-13";
    expect(
      [null, "bad", "2025-01-13", "2025-01-15", "2025-01-18", "2025-01-19", "2025-01-25", "2025-01-26"].map((d) =>
        upcomingBucket(d, monday, sundayFirst),
      ),
    ).toEqual(["noDate", "noDate", "today", "laterThisWeek", "laterThisWeek", "nextWeek", "nextWeek", "later"]);
  });

  it("moves into a bucket only on a date that lands there", () => {
    const monday = "2025-01-13";
    expect(
      (["today", "tomorrow", "laterThisWeek", "nextWeek", "later", "overdue", "noDate"] as const).map((b) =>
        bucketTargetDate(b, monday, sundayFirst),
      ),
    ).toEqual(["2025-01-13", "2025-01-14", "2025-01-15", "2025-01-19", "2025-01-26", null, null]);
    // On a Friday, today + 2 is already next week.
    expect(bucketTargetDate("laterThisWeek", "2025-01-17", sundayFirst)).toBeNull();
  });
});

describe("rows", () => {
  const today = "2025-01-13";

  it("lists dated sub-tasks under their own bucket and leaves undated ones out", () => {
    const tasks = [
      task({ id: "p" }),
      task({ id: "c1", parentId: "p", dueDate: "2025-01-14" }),
      task({ id: "c2", parentId: "p" }),
      task({ id: "done", dueDate: today, status: "done" }),
      task({ id: "gone", dueDate: today, deletedAt: "2025-01-01T00:00:00.000Z" }),
      task({ id: "orphan", parentId: "missing", dueDate: today }),
    ];
    const { buckets, counts } = upcomingRows({ tasks, today, week: sundayFirst });
    expect(buckets.tomorrow.map((r) => [r.task.id, r.parent?.id])).toEqual([["c1", "p"]]);
    expect(buckets.noDate.map((r) => r.task.id)).toEqual(["p"]);
    expect(counts).toEqual({ overdue: 0, today: 0, tomorrow: 1, laterThisWeek: 0, nextWeek: 0, later: 0, noDate: 1 });
  });

  it("orders by priority, due date, untimed first, time, then title", () => {
    const tasks = [
      task({ id: "b-title", title: "b", dueDate: "2025-01-10" }),
      task({ id: "a-title", title: "a", dueDate: "2025-01-10" }),
      task({ id: "timed", title: "a", dueDate: "2025-01-10", dueTime: "08:00" }),
      task({ id: "earlier", title: "z", dueDate: "2025-01-09", dueTime: "23:00" }),
      task({ id: "drop", title: "z", dueDate: "2025-01-12", importance: "low" }),
      task({ id: "do", title: "z", dueDate: "2025-01-12", importance: "medium", urgency: "medium" }),
      task({ id: "do-high", title: "z", dueDate: "2025-01-12", importance: "high", urgency: "medium" }),
      task({ id: "schedule", title: "z", dueDate: "2025-01-12", importance: "high" }),
    ];
    const { buckets } = upcomingRows({ tasks, today, week: sundayFirst });
    expect(buckets.overdue.map((r) => r.task.id)).toEqual([
      "do-high",
      "do",
      "schedule",
      "drop",
      "earlier",
      "a-title",
      "b-title",
      "timed",
    ]);
  });

  it("orders titles by the interface's comparison within one day and time, equal titles in the order they came", () => {
    const collator = new Intl.Collator("en", { sensitivity: "base", numeric: true });
    const cases: { name: string; rows: [id: string, title: string, dueDate: string | null, dueTime: string | null][]; order: string[] }[] = [
      {
        name: "runs of one day, one already in title order, one not",
        rows: [["n10", "Item 10", "2025-01-10", null], ["x9", "Item 9", "2025-01-11", null], ["n9", "Item 9", "2025-01-10", null], ["x10", "Item 10", "2025-01-11", null], ["none", "a", null, null]],
        order: ["n9", "n10", "x9", "x10", "none"],
      },
      {
        name: "titles equal to the comparison keep their order, a timed run after the untimed one",
        rows: [["B1", "b", "2025-01-10", "09:00"], ["a1", "a", "2025-01-10", "09:00"], ["B2", "B", "2025-01-10", "09:00"], ["u", "z", "2025-01-10", null], ["a2", "A", "2025-01-10", "09:00"]],
        order: ["u", "a1", "a2", "B1", "B2"],
      },
    ];
    for (const { name, rows, order } of cases) {
      const tasks: Task[] = rows.map(([id, title, dueDate, dueTime]) => task({ id, title, dueDate, dueTime }));
      sortUpcoming(tasks, (t) => t, collator.compare);
      expect(tasks.map((t) => t.id), name).toEqual(order);
    }
  });

  it("orders every importance and urgency by quadrant, then importance, then urgency", () => {
    const pairs = LEVELS.flatMap((importance) => LEVELS.map((urgency) => ({ importance, urgency })));
    const id = (p: (typeof pairs)[number]) => `${p.importance}/${p.urgency}`;
    const tasks = pairs.map((p) => task({ id: id(p), title: "t", dueDate: "2025-01-10", ...p })).reverse();
    const rank = (p: (typeof pairs)[number]) => [quadrantRank(quadrantOf(p.importance, p.urgency)), levelIndex(p.importance), levelIndex(p.urgency)];
    const expected = [...pairs].sort((a, b) => {
      const [ra, rb] = [rank(a), rank(b)];
      return rb[0]! - ra[0]! || rb[1]! - ra[1]! || rb[2]! - ra[2]!;
    });
    const { buckets } = upcomingRows({ tasks, today, week: sundayFirst });
    expect(buckets.overdue.map((r) => r.task.id)).toEqual(expected.map(id));
  });

  it("keeps only visible roots in the project's lists", () => {
    const tasks = [
      task({ id: "in", listId: "l1", dueDate: today }),
      task({ id: "other", listId: "l2", dueDate: today }),
      task({ id: "child", listId: "l1", parentId: "other", dueDate: today }),
      task({ id: "hidden", listId: "l1", dueDate: today }),
    ];
    const { buckets } = upcomingRows({
      tasks,
      today,
      week: sundayFirst,
      scopeListIds: new Set(["l1"]),
      isVisible: (root) => root.id !== "hidden",
    });
    expect(buckets.today.map((r) => r.task.id)).toEqual(["in"]);
  });
});
