import { describe, expect, it } from "vitest";
import { addDays, fixedZone, instantAt, type LocalDate, type LocalTime } from "./dates";
import {
  alignToRule,
  attachRule,
  changeDueDate,
  missedOccurrences,
  nextDueOnCompletion,
  nextOccurrence,
  ordinalOf,
  presetRule,
  previewNextOccurrence,
  readRecurrenceRule,
  type RecurrenceRule,
} from "./recurrence";

const zone = fixedZone(180);
const today = "2025-01-15"; // a Wednesday
const at = (time: string, date: LocalDate = today) => instantAt(date, time, zone);
const daily: RecurrenceRule = { freq: "daily", interval: 1 };

function complete(dueDate: LocalDate, dueTime: LocalTime | null, rule: RecurrenceRule, now = at("12:00")) {
  return nextDueOnCompletion({ dueDate, dueTime, recurrence: rule }, now, zone);
}

/** Completes the task again and again, as the task command does, until its rule runs out. */
function rollUntilDone(dueDate: LocalDate, rule: RecurrenceRule, now: (due: LocalDate) => number): LocalDate[] {
  const dates = [dueDate];
  let current = { dueDate, dueTime: null, recurrence: rule };
  for (let i = 0; i < 50; i++) {
    const next = nextDueOnCompletion(current, now(current.dueDate), zone);
    if (!next || next.kind === "exhausted") return dates;
    current = { dueDate: next.dueDate, dueTime: null, recurrence: next.rule };
    dates.push(next.dueDate);
  }
  throw new Error("the rule never ran out");
}

describe("one step", () => {
  it.each<[string, RecurrenceRule, LocalDate, LocalDate]>([
    ["daily every 3 days", { freq: "daily", interval: 3 }, "2025-01-30", "2025-02-02"],
    ["weekly without weekdays", { freq: "weekly", interval: 2 }, "2025-01-15", "2025-01-29"],
    ["weekly on Mon and Wed every 2 weeks, from Wed", { freq: "weekly", interval: 2, byWeekday: [3, 1] }, "2025-01-15", "2025-01-27"],
    ["weekly on Mon and Wed, from Mon", { freq: "weekly", interval: 2, byWeekday: [1, 3, 3] }, "2025-01-13", "2025-01-15"],
    ["weekdays out of range are ignored", { freq: "weekly", interval: 1, byWeekday: [7, -1, 2.5, 5] }, "2025-01-15", "2025-01-17"],
    ["monthly on the 31st into February", { freq: "monthly", interval: 1 }, "2025-01-31", "2025-02-28"],
    ["monthly after February keeps the 28th", { freq: "monthly", interval: 1 }, "2025-02-28", "2025-03-28"],
    ["monthly into a leap February", { freq: "monthly", interval: 1 }, "2024-01-31", "2024-02-29"],
    ["second Tuesday", { freq: "monthly", interval: 1, bySetPos: 2, byWeekday: [2] }, "2025-01-14", "2025-02-11"],
    ["last Friday", { freq: "monthly", interval: 1, bySetPos: -1, byWeekday: [5] }, "2025-01-31", "2025-02-28"],
    ["fifth position clamps to the fourth", { freq: "monthly", interval: 1, bySetPos: 5, byWeekday: [1] }, "2025-01-27", "2025-02-24"],
    ["yearly from 29 February", { freq: "yearly", interval: 1 }, "2024-02-29", "2025-02-28"],
    ["interval below one reads as one", { freq: "daily", interval: 0 }, "2025-01-15", "2025-01-16"],
    ["fractional interval is truncated", { freq: "daily", interval: 2.9 }, "2025-01-15", "2025-01-17"],
  ])("%s", (_, rule, from, expected) => {
    expect(nextOccurrence(rule, from)).toBe(expected);
  });

  it("refuses an unknown frequency", () => {
    expect(() => nextOccurrence({ freq: "hourly" } as unknown as RecurrenceRule, today)).toThrow(
      new RangeError("unknown recurrence freq: hourly"),
    );
  });
});

describe("completing a repeating task", () => {
  it("skips every missed day of an all-day task, today's included", () => {
    const result = complete(addDays(today, -3), null, daily);
    expect(result).toMatchObject({ kind: "rolled", dueDate: "2025-01-16", dueTime: null, missed: 3 });
  });

  it("compares timed occurrences as instants", () => {
    expect(complete(today, "09:00", daily, at("08:00"))).toMatchObject({ dueDate: "2025-01-16", dueTime: "09:00" });
    expect(complete(addDays(today, -1), "09:00", daily, at("08:00"))).toMatchObject({ dueDate: today, dueTime: "09:00" });
    expect(complete(addDays(today, -1), "09:00", daily, at("09:00"))).toMatchObject({ dueDate: "2025-01-16" });
  });

  it("lands on tomorrow from a daily task due 30 years ago", () => {
    for (const time of [null, "09:00"]) {
      const result = complete("1995-01-15", time, daily);
      expect(result).toMatchObject({ kind: "rolled", dueDate: "2025-01-16", missed: 99 });
    }
  });

  it("agrees with plain stepping when the walk jumps", () => {
    // Each start lies more than the step guard's 10,000 occurrences back.
    const cases: [RecurrenceRule, LocalDate][] = [
      [{ freq: "daily", interval: 3 }, "1900-01-04"],
      [{ freq: "weekly", interval: 1, byWeekday: [0, 2, 4] }, "1930-01-05"],
      [{ freq: "weekly", interval: 3 }, "1300-01-04"],
      [{ freq: "monthly", interval: 1 }, "1000-01-10"],
      [{ freq: "monthly", interval: 1, bySetPos: -1, byWeekday: [1] }, "1000-01-10"],
    ];
    for (const [rule, start] of cases) {
      let expected = start;
      while (expected <= today) expected = nextOccurrence(rule, expected);
      expect(complete(start, null, rule), JSON.stringify(rule)).toMatchObject({ dueDate: expected });
    }
  });

  it("rolls a rule of count 3 twice, then completes it", () => {
    const rule: RecurrenceRule = { freq: "weekly", interval: 1, count: 3, anchor: "2025-01-01" };
    expect(rollUntilDone("2025-01-01", rule, (due) => at("12:00", due))).toEqual(["2025-01-01", "2025-01-08", "2025-01-15"]);
  });

  it("counts a rule without an anchor from the due date, so that it still runs out", () => {
    const rule: RecurrenceRule = { freq: "daily", interval: 1, count: 2 };
    const first = complete(today, null, rule, at("08:00"));
    expect(first).toMatchObject({ kind: "rolled", dueDate: "2025-01-16", rule: { ...rule, anchor: today } });
    expect(rollUntilDone(today, rule, (due) => at("08:00", due))).toEqual([today, "2025-01-16"]);
  });

  it("counts occurrences skipped while overdue against the count", () => {
    // Occurrences from the anchor: 10th (#0) ... 16th (#6); completing on the 15th lands on the 16th.
    const rule = (count: number): RecurrenceRule => ({ freq: "daily", interval: 1, count, anchor: "2025-01-10" });
    expect(complete("2025-01-12", null, rule(7))).toMatchObject({ kind: "rolled", dueDate: "2025-01-16", missed: 3 });
    expect(complete("2025-01-12", null, rule(6))).toEqual({ kind: "exhausted" });
  });

  it("stops at the end date", () => {
    const rule: RecurrenceRule = { freq: "weekly", interval: 1, until: "2025-03-10" };
    expect(complete("2025-03-05", null, rule, at("12:00", "2025-03-05"))).toEqual({ kind: "exhausted" });
    expect(complete("2025-03-03", null, rule, at("12:00", "2025-03-03"))).toMatchObject({ dueDate: "2025-03-10" });
  });

  it("reads an end date written as a date-time in the task's zone", () => {
    const rule: RecurrenceRule = { freq: "daily", interval: 1, until: "2025-03-09T21:00:00.000Z" };
    expect(complete("2025-03-09", null, rule, at("12:00", "2025-03-09"))).toMatchObject({ dueDate: "2025-03-10" });
    expect(complete("2025-03-10", null, rule, at("12:00", "2025-03-10"))).toEqual({ kind: "exhausted" });
  });

  it("says nothing for a task without rule or due date", () => {
    expect(nextDueOnCompletion({ dueDate: null, dueTime: null, recurrence: daily }, at("12:00"), zone)).toBeNull();
    expect(nextDueOnCompletion({ dueDate: today, dueTime: null, recurrence: null }, at("12:00"), zone)).toBeNull();
  });
});

describe("missed occurrences and the preview", () => {
  it("counts from the due date up to today, within count and cap", () => {
    const task = (dueDate: LocalDate, recurrence: RecurrenceRule | null, status: "todo" | "done" = "todo") => ({
      status,
      dueDate,
      dueTime: null,
      recurrence,
    });
    expect(missedOccurrences(task("2025-01-12", daily), today)).toBe(3);
    expect(missedOccurrences(task("2025-01-12", daily, "done"), today)).toBe(0);
    expect(missedOccurrences(task("2025-01-12", null), today)).toBe(0);
    expect(missedOccurrences(task("2024-01-01", daily), today)).toBe(99);
    expect(missedOccurrences(task("2025-01-12", { ...daily, count: 2, anchor: "2025-01-12" }), today)).toBe(2);
    expect(missedOccurrences(task("2025-01-12", { ...daily, until: "2025-01-13" }), today)).toBe(2);
  });

  it("previews one step, or nothing when the rule has run out", () => {
    expect(previewNextOccurrence({ ...daily, count: 3, anchor: "2025-01-13" }, "2025-01-14")).toBe("2025-01-15");
    expect(previewNextOccurrence({ ...daily, count: 3, anchor: "2025-01-13" }, "2025-01-15")).toBeNull();
    expect(previewNextOccurrence({ ...daily, until: "2025-01-15" }, "2025-01-15")).toBeNull();
  });
});

describe("the repeat editor", () => {
  const weekend = [5, 6];

  it.each<[string, Parameters<typeof presetRule>[0], RecurrenceRule | null]>([
    ["none", "none", null],
    ["daily", "daily", { freq: "daily", interval: 1, anchor: today }],
    ["weekdays", "weekdays", { freq: "weekly", interval: 1, byWeekday: [0, 1, 2, 3, 4], anchor: today }],
    ["weekly", "weekly", { freq: "weekly", interval: 1, byWeekday: [3], anchor: today }],
    ["monthly", "monthly", { freq: "monthly", interval: 1, anchor: today }],
    ["monthlyNth", "monthlyNth", { freq: "monthly", interval: 1, bySetPos: 3, byWeekday: [3], anchor: today }],
    ["yearly", "yearly", { freq: "yearly", interval: 1, anchor: today }],
    [
      "custom weeks",
      { kind: "custom", unit: "week", interval: 2.5, weekdays: [4, 1, 4], end: { kind: "count", count: 0 } },
      { freq: "weekly", interval: 2, byWeekday: [1, 4], count: 1, anchor: today },
    ],
    [
      "custom months on a weekday",
      { kind: "custom", unit: "month", interval: 0, monthlyOn: "weekday", end: { kind: "date", until: "2025-12-31" } },
      { freq: "monthly", interval: 1, byWeekday: [3], bySetPos: 3, until: "2025-12-31", anchor: today },
    ],
  ])("preset %s", (_, preset, expected) => {
    expect(presetRule(preset, today, weekend)).toEqual(expected);
  });

  it("refuses an unknown preset and reads late days as the last weekday", () => {
    expect(() => presetRule("hourly" as never, today, [])).toThrow(new RangeError('unknown repeat preset: "hourly"'));
    expect([ordinalOf("2025-01-07"), ordinalOf("2025-01-28"), ordinalOf("2025-01-29"), ordinalOf("2025-01-30")]).toEqual([
      1, 4, -1, -1,
    ]);
  });

  it("aligns a rule to its first date on or after a start", () => {
    expect(alignToRule({ freq: "weekly", interval: 1, byWeekday: [1, 5] }, today)).toBe("2025-01-17");
    expect(alignToRule({ freq: "monthly", interval: 1, bySetPos: 1, byWeekday: [1] }, today)).toBe("2025-02-03");
    expect(alignToRule({ freq: "monthly", interval: 1, bySetPos: -1, byWeekday: [1] }, today)).toBe("2025-01-27");
    expect(alignToRule(daily, today)).toBe(today);
  });

  const base = { dueDate: null, dueTime: null, reminderOffsetMin: null, recurrence: null };

  it("attaches a rule, dating an undated task, with an exact inverse", () => {
    const rule: RecurrenceRule = { freq: "weekly", interval: 1, byWeekday: [5] };
    expect(attachRule(base, rule, today)).toEqual({
      patch: { dueDate: "2025-01-17", recurrence: { ...rule, anchor: "2025-01-17" } },
      inverse: { dueDate: null, recurrence: null },
    });
    const dated = { ...base, dueDate: "2025-02-01", recurrence: daily };
    expect(attachRule(dated, rule, today)).toEqual({
      patch: { recurrence: { ...rule, anchor: "2025-02-01" } },
      inverse: { recurrence: daily },
    });
    expect(attachRule(dated, null, today)).toEqual({ patch: { recurrence: null }, inverse: { recurrence: daily } });
  });

  it("changes the due date: clearing drops time, reminder and rule; a new date re-anchors the rule", () => {
    const timed = { dueDate: "2025-01-15", dueTime: "09:00", reminderOffsetMin: 5, recurrence: { ...daily, anchor: "2025-01-15" } };
    expect(changeDueDate(timed, null)).toEqual({
      patch: { dueDate: null, dueTime: null, reminderOffsetMin: null, recurrence: null },
      inverse: { dueDate: "2025-01-15", dueTime: "09:00", reminderOffsetMin: 5, recurrence: timed.recurrence },
    });
    expect(changeDueDate(timed, "2025-01-20")).toEqual({
      patch: { dueDate: "2025-01-20", recurrence: { ...daily, anchor: "2025-01-20" } },
      inverse: { dueDate: "2025-01-15", recurrence: timed.recurrence },
    });
    expect(changeDueDate(timed, "2025-01-20", null).patch).toEqual({
      dueDate: "2025-01-20",
      dueTime: null,
      reminderOffsetMin: null,
      recurrence: { ...daily, anchor: "2025-01-20" },
    });
  });
});

describe("stored rules", () => {
  it("reads JSON text, keeps unknown keys and rejects what breaks the schema", () => {
    expect(readRecurrenceRule('{"freq":"daily","interval":2,"x-custom":true}')).toEqual({
      freq: "daily",
      interval: 2,
      "x-custom": true,
    });
    expect(readRecurrenceRule(null)).toBeNull();
    expect(readRecurrenceRule("null")).toBeNull();
    expect(readRecurrenceRule('{"freq":"hourly","interval":1}')).toBeUndefined();
    expect(readRecurrenceRule('{"freq":"daily"}')).toBeUndefined();
    expect(readRecurrenceRule("{oops")).toBeUndefined();
  });
});
