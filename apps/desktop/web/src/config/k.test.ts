import { describe, expect, it } from "vitest";
import { kNumber, kNumberAt, kValue, type KName } from "./k";

describe("constants", () => {
  it("reads numbers and values by name", () => {
    expect(kNumber("recurrenceMaxSteps")).toBe(10_000);
    expect(kValue("reminderOffsetsMin")).toEqual([null, 0, 5, 15, 30, 60, 1440]);
    expect(kValue("allDayReminderTime")).toBe("09:00");
  });

  it("names the missing key", () => {
    expect(() => kNumber("noSuchConstant" as KName)).toThrow("K.noSuchConstant is missing from k.json");
    expect(() => kNumber("allDayReminderTime")).toThrow("K.allDayReminderTime is missing from k.json");
    expect(() => kNumberAt("dueSoonDays", ["a", "b"])).toThrow("K.dueSoonDays.a.b is missing from k.json");
  });
});
