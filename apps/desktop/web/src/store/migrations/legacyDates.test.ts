import { describe, expect, it } from "vitest";
import { fixedZone } from "../../domain/dates";
import { convertLegacyDates } from "./legacyDates";

const task = (fields: Partial<{ dueDate: unknown; startDate: unknown; recurrence: unknown }>) => ({
  id: "task_1",
  dueDate: null,
  startDate: null,
  recurrence: null,
  ...fields,
});

describe("converting the first generation's date-times", () => {
  it.each([
    ["a 09:00 wall time is all day", "2026-03-01T09:00:00.000", 0, { dueDate: "2026-03-01", dueTime: null, reminderOffsetMin: null }],
    ["another wall time keeps its time and gets a reminder", "2026-03-01T14:30", 0, { dueDate: "2026-03-01", dueTime: "14:30", reminderOffsetMin: 5 }],
    ["a UTC time becomes local time", "2026-03-01T22:30:00Z", 180, { dueDate: "2026-03-02", dueTime: "01:30", reminderOffsetMin: 5 }],
    ["an offset is honoured", "2026-03-01T12:00:00+0100", 60, { dueDate: "2026-03-01", dueTime: "12:00", reminderOffsetMin: 5 }],
    ["only three fraction digits count", "2026-03-01T09:00:00.0004", 0, { dueDate: "2026-03-01", dueTime: null, reminderOffsetMin: null }],
  ])("%s", (_, dueDate, offset, expected) => {
    expect(convertLegacyDates(task({ dueDate }), fixedZone(offset))).toMatchObject(expected);
  });

  it.each(["2026-02-30T10:00", "2026-03-01T24:00", "2026-13-01T10:00", "2026-03-01", "tomorrow", null])(
    "leaves %s alone",
    (dueDate) => {
      expect(convertLegacyDates(task({ dueDate }), fixedZone(0))).toBeNull();
    },
  );

  it("drops a start value's time and gives a repeat rule its end date and anchor", () => {
    const converted = convertLegacyDates(
      task({
        dueDate: "2026-03-02",
        startDate: "2026-02-27T23:00:00Z",
        recurrence: '{"freq":"daily","interval":1,"until":"2026-06-30T21:00:00.000Z","x":[1]}',
      }),
      fixedZone(180),
    );
    expect(converted).toEqual({
      id: "task_1",
      dueDate: "2026-03-02",
      startDate: "2026-02-28",
      recurrence: '{"freq":"daily","interval":1,"until":"2026-07-01","x":[1],"anchor":"2026-03-02"}',
      reminderOffsetMin: null,
    });
  });

  it("leaves a rule that is not a JSON object, or already anchored, alone", () => {
    for (const recurrence of ["not json", "[1,2]", '{"freq":"daily","interval":1,"anchor":"2020-01-01"}']) {
      expect(convertLegacyDates(task({ dueDate: "2026-03-02", recurrence }), fixedZone(0))).toBeNull();
    }
  });
});
