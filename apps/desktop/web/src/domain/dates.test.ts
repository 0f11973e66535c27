import { describe, expect, it } from "vitest";
import {
  addDays,
  checkDateRules,
  dateOfDay,
  dayDiff,
  dayNumberOf,
  dueInstant,
  dueState,
  endOfDay,
  fixedZone,
  instantAt,
  isDueSoon,
  isLocalDate,
  isLocalTime,
  isOverdue,
  localDateOf,
  localTimeOf,
  overdueAt,
  upcastLegacyDue,
  upcastLegacyStart,
  weekdayOf,
  weekEnd,
  weekInfoFor,
  weekStart,
  workingDays,
  type Zone,
} from "./dates";

const utc = fixedZone(0);
const riyadh = fixedZone(180);

// A zone that keeps daylight-saving time like the US east coast in 2024:
// UTC-5, then UTC-4 from 10 March 07:00Z to 3 November 06:00Z.
const springForward = Date.UTC(2024, 2, 10, 7);
const fallBack = Date.UTC(2024, 10, 3, 6);
const eastCoast: Zone = (ms) => (ms >= springForward && ms < fallBack ? -240 : -300);

describe("LocalDate and LocalTime", () => {
  it.each([
    ["2024-02-29", true],
    ["2025-02-29", false],
    ["2000-02-29", true],
    ["2100-02-29", false],
    ["2025-04-31", false],
    ["2025-12-31", true],
    ["2025-13-01", false],
    ["2025-00-10", false],
    ["2025-1-01", false],
    ["2025-01-01T00:00", false],
    ["", false],
  ])("%s is a LocalDate: %s", (text, valid) => {
    expect(isLocalDate(text)).toBe(valid);
  });

  it("refuses what is not a date or a time with the value in the message", () => {
    expect(() => dayNumberOf("2025-02-29")).toThrow(new RangeError("not a LocalDate: 2025-02-29"));
    expect(isLocalTime("23:59")).toBe(true);
    expect(isLocalTime("24:00")).toBe(false);
    expect(isLocalTime("9:00")).toBe(false);
    expect(() => instantAt("2025-01-01", "7:5", utc)).toThrow(new RangeError("not a LocalTime: 7:5"));
  });

  it("agrees with the platform's UTC calendar over four centuries", () => {
    for (let day = -50_000; day < 100_000; day += 97) {
      const expected = new Date(day * 86_400_000).toISOString().slice(0, 10);
      expect(dateOfDay(day)).toBe(expected);
      expect(dayNumberOf(expected)).toBe(day);
      expect(weekdayOf(expected)).toBe(new Date(day * 86_400_000).getUTCDay());
    }
  });

  it("adds days across month, year and leap boundaries", () => {
    expect(addDays("2024-02-28", 1)).toBe("2024-02-29");
    expect(addDays("2024-12-31", 1)).toBe("2025-01-01");
    expect(addDays("2025-03-01", -1)).toBe("2025-02-28");
    expect(dayDiff("2024-01-01", "2025-01-01")).toBe(366);
  });
});

describe("instants in a zone", () => {
  it("reads the local date and time of an instant", () => {
    const late = Date.UTC(2024, 4, 1, 22, 30);
    expect(localDateOf(late, riyadh)).toBe("2024-05-02");
    expect(localTimeOf(late, riyadh)).toBe("01:30");
    expect(localDateOf(late, utc)).toBe("2024-05-01");
    expect(localDateOf("2024-05-01T22:30:00.000Z", fixedZone(-600))).toBe("2024-05-01");
  });

  it("resolves wall-clock times across daylight-saving changes", () => {
    expect(new Date(instantAt("2024-03-09", "09:00", eastCoast)).toISOString()).toBe("2024-03-09T14:00:00.000Z");
    expect(new Date(instantAt("2024-03-10", "09:00", eastCoast)).toISOString()).toBe("2024-03-10T13:00:00.000Z");
    expect(new Date(instantAt("2024-03-10", "01:30", eastCoast)).toISOString()).toBe("2024-03-10T06:30:00.000Z");
    expect(new Date(instantAt("2024-11-03", "09:00", eastCoast)).toISOString()).toBe("2024-11-03T14:00:00.000Z");
    // The day of the change is 23 hours long.
    expect(endOfDay("2024-03-10", eastCoast) - endOfDay("2024-03-09", eastCoast)).toBe(23 * 3_600_000);
  });

  it("takes a due time, else a fallback time, else the end of the day", () => {
    expect(dueInstant("2024-05-01", "10:00", riyadh, "09:00")).toBe(Date.UTC(2024, 4, 1, 7));
    expect(dueInstant("2024-05-01", null, riyadh, "09:00")).toBe(Date.UTC(2024, 4, 1, 6));
    expect(dueInstant("2024-05-01", null, riyadh)).toBe(Date.UTC(2024, 4, 1, 21) - 1);
  });
});

describe("legacy date-time values", () => {
  it.each([
    ["2024-05-01T09:00:00.000Z", riyadh, { dueDate: "2024-05-01", dueTime: "12:00", reminderOffsetMin: 5 }],
    ["2024-05-01T09:00:00.000Z", utc, { dueDate: "2024-05-01", dueTime: null, reminderOffsetMin: null }],
    ["2024-05-01T09:00", riyadh, { dueDate: "2024-05-01", dueTime: null, reminderOffsetMin: null }],
    ["2024-05-01T09:00:00.5", utc, { dueDate: "2024-05-01", dueTime: "09:00", reminderOffsetMin: 5 }],
    ["2024-05-01T23:30:59-0200", utc, { dueDate: "2024-05-02", dueTime: "01:30", reminderOffsetMin: 5 }],
  ])("%s", (value, zone, expected) => {
    expect(upcastLegacyDue({ dueDate: value, dueTime: null, reminderOffsetMin: null }, zone)).toEqual(expected);
  });

  it("keeps an existing reminder offset, leaves dates alone and refuses other text", () => {
    const kept = upcastLegacyDue({ dueDate: "2024-05-01T10:00:00Z", dueTime: null, reminderOffsetMin: 60 }, utc);
    expect(kept).toEqual({ dueDate: "2024-05-01", dueTime: "10:00", reminderOffsetMin: 60 });
    const plain = { dueDate: "2024-05-01", dueTime: "08:00", reminderOffsetMin: 15 };
    expect(upcastLegacyDue(plain, utc)).toBe(plain);
    expect(() => upcastLegacyDue({ dueDate: "May 1", dueTime: null, reminderOffsetMin: null }, utc)).toThrow(
      new RangeError("not a legacy due value: May 1"),
    );
    expect(upcastLegacyStart("2024-05-01T22:00:00.000Z", riyadh)).toBe("2024-05-02");
    expect(upcastLegacyStart("2024-05-01", riyadh)).toBe("2024-05-01");
  });
});

describe("date rules and due states", () => {
  it("lists every violation in order", () => {
    expect(checkDateRules({ startDate: "2024-05-02", dueDate: "2024-05-01", dueTime: "09:00" })).toEqual({
      ok: false,
      violations: [{ code: "date.startAfterDue", fields: ["startDate", "dueDate"] }],
    });
    expect(checkDateRules({ dueTime: "09:00", reminderOffsetMin: 5, recurrence: { freq: "daily", interval: 1 } })).toEqual({
      ok: false,
      violations: [
        { code: "date.timeWithoutDate", fields: ["dueTime"] },
        { code: "date.repeatWithoutDue", fields: ["recurrence"] },
      ],
    });
    expect(checkDateRules({ dueDate: "2024-05-01", reminderOffsetMin: 5 })).toEqual({
      ok: false,
      violations: [{ code: "date.reminderWithoutTime", fields: ["reminderOffsetMin"] }],
    });
    expect(checkDateRules({ startDate: "2024-05-01", dueDate: "2024-05-01" })).toEqual({ ok: true });
  });

  it("a task due today at 08:00 is overdue at 08:01", () => {
    const task = { status: "todo" as const, dueDate: "2024-05-01", dueTime: "08:00" };
    const at = (time: string) => instantAt("2024-05-01", time, riyadh);
    expect(isOverdue(task, at("08:00"), riyadh)).toBe(false);
    expect(isOverdue(task, at("08:01"), riyadh)).toBe(true);
    expect(dueState(task, at("08:01"), riyadh)).toBe("overdue");
    expect(dueState({ ...task, dueTime: null }, at("23:59"), riyadh)).toBe("today");
    expect(dueState({ ...task, status: "done" }, at("08:01"), riyadh)).toBe("done");
    expect(dueState({ dueDate: null }, at("08:01"), riyadh)).toBeNull();
    expect(dueState({ dueDate: "2024-05-02" }, at("08:01"), riyadh)).toBe("future");
  });

  it("one moment's overdue test answers each task as isOverdue does, in the zone's day, and never reads the clock for undated tasks", () => {
    const now = instantAt("2024-05-01", "00:30", riyadh); // still 30 April in UTC
    const overdue = overdueAt(now, riyadh);
    const tasks = [
      { dueDate: null },
      { dueDate: "2024-04-30" },
      { dueDate: "2024-05-01" },
      { dueDate: "2024-05-01", dueTime: "00:29" },
      { dueDate: "2024-05-01", dueTime: "00:31" },
      { dueDate: "2024-04-30", dueTime: "23:59" },
    ];
    expect(tasks.map(overdue)).toEqual([false, true, false, true, false, true]);
    expect(tasks.map((task) => isOverdue(task, now, riyadh))).toEqual(tasks.map(overdue));
    expect(overdueAt("not an instant")({ dueDate: null })).toBe(false);
  });

  it("is due soon from today through the next two days", () => {
    const now = instantAt("2024-05-01", "12:00", utc);
    const soon = (dueDate: string, status: "todo" | "done" = "todo") => isDueSoon({ status, dueDate }, now, utc);
    expect([soon("2024-04-30"), soon("2024-05-01"), soon("2024-05-03"), soon("2024-05-04")]).toEqual([
      false,
      true,
      true,
      false,
    ]);
    expect(soon("2024-05-02", "done")).toBe(false);
  });
});

describe("weeks", () => {
  const noPlatform = () => null;

  it("takes the region table when the platform has no week data", () => {
    expect(weekInfoFor("en", "US", null, noPlatform)).toEqual({ firstDay: 0, weekend: [6, 0] });
    expect(weekInfoFor("ar", "auto", null, noPlatform)).toEqual({ firstDay: 0, weekend: [5, 6] });
    expect(weekInfoFor("ar", "EG", null, noPlatform)).toEqual({ firstDay: 6, weekend: [5, 6] });
    expect(weekInfoFor("en", "GB", null, noPlatform)).toEqual({ firstDay: 1, weekend: [6, 0] });
    expect(weekInfoFor("en", "", null, noPlatform)).toEqual({ firstDay: 0, weekend: [6, 0] });
    expect(weekInfoFor("en", "FR", null, noPlatform)).toEqual({ firstDay: 0, weekend: [6, 0] });
  });

  it("prefers the platform's week data, and a week-start preference over both", () => {
    expect(weekInfoFor("ar", "EG")).toEqual({ firstDay: 6, weekend: [5, 6] });
    expect(weekInfoFor("en", "GB", 3)).toEqual({ firstDay: 3, weekend: [6, 0] });
    const seen: string[] = [];
    weekInfoFor("ar", null, null, (tag) => (seen.push(tag), null));
    expect(seen).toEqual(["ar-SA"]);
  });

  it("bounds weeks and working days by the first day", () => {
    const saturdayFirst = { firstDay: 6, weekend: [5, 6] };
    expect(weekStart("2025-01-16", saturdayFirst)).toBe("2025-01-11");
    expect(weekEnd("2025-01-16", saturdayFirst)).toBe("2025-01-17");
    expect(weekStart("2025-01-11", saturdayFirst)).toBe("2025-01-11");
    expect(workingDays(saturdayFirst)).toEqual([0, 1, 2, 3, 4]);
    expect(workingDays({ firstDay: 1, weekend: [6, 0] })).toEqual([1, 2, 3, 4, 5]);
  });
});
