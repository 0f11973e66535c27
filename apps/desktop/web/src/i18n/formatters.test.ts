import { describe, expect, it } from "vitest";
import { createTranslator } from "./translator";

const en = createTranslator({ language: "en", today: () => "2026-03-10" });
const ar = createTranslator({ language: "ar", digits: "arab", region: "EG", today: () => "2026-03-10" });
const strip = (text: string) => text.replace(/[\u2066-\u2069\u200f\u061c]/g, "");
const now = Date.UTC(2026, 2, 10, 12, 0, 0);

describe("formatters", () => {
  it.each([
    ["relTime under a minute", () => en.fmt.relTime(now - 30_000, now), "Just now"],
    ["relTime in minutes", () => en.fmt.relTime(now - 5 * 60_000, now), "5 minutes ago"],
    ["relTime in rounded hours", () => en.fmt.relTime(now - 150 * 60_000, now), "3 hours ago"],
    ["relTime yesterday", () => en.fmt.relTime(now - 26 * 3_600_000, now), "yesterday"],
    ["relTime past a week", () => en.fmt.relTime(Date.UTC(2026, 1, 20, 12), now), "Feb 20"],
    ["clock under an hour", () => en.fmt.clock(65), "1:05"],
    ["clock from an hour", () => en.fmt.clock(3725), "1:02:05"],
    ["clock in Arabic digits", () => ar.fmt.clock(65), "١:٠٥"],
    ["size of a few bytes", () => en.fmt.size(10), "1 kB"],
    ["size in kilobytes", () => en.fmt.size(1536), "1.5 kB"],
    ["size in megabytes", () => en.fmt.size(2.25 * 1_048_576), "2.3 MB"],
    ["size in Arabic, long units", () => strip(ar.fmt.size(1_048_576)), "١ ميغابايت"],
    ["weekdayName", () => en.fmt.weekdayName(1), "Monday"],
    ["the US work week", () => en.fmt.workWeekRange(), "Monday to Friday"],
    ["the Egyptian work week", () => strip(ar.fmt.workWeekRange()), "من الأحد إلى الخميس"],
    ["dateRange in this year", () => en.fmt.dateRange("2026-03-10", "2026-03-14"), "Mar 10 – 14"],
    ["dateRange across years", () => en.fmt.dateRange("2025-12-30", "2026-01-02"), "Dec 30, 2025 – Jan 2, 2026"],
    ["regionName", () => en.fmt.regionName("EG"), "Egypt"],
    ["regionName of nonsense", () => en.fmt.regionName("not a region"), ""],
    ["countUnit in English", () => en.countUnit("tasks.n", 3), "tasks"],
  ] as [string, () => string, string][])("%s", (_name, run, expected) => {
    expect(run().replace(/\u202f|\u2009/g, " ")).toBe(expected);
  });

  it("keeps a formatted range apart from other styles, from a date of the same day, and from last year's today", () => {
    let today = "2026-03-10";
    const tr = createTranslator({ language: "en", today: () => today });
    const shown = () => [tr.fmt.dateRange("2026-03-10", "2026-03-14"), tr.fmt.dateRange("2026-03-10", "2026-03-14", "medium"), tr.fmt.date("2026-03-10"), tr.fmt.dateRange("2026-03-10", "2026-03-10")];
    const fresh = () => {
      const other = createTranslator({ language: "en", today: () => today });
      return [other.fmt.dateRange("2026-03-10", "2026-03-14"), other.fmt.dateRange("2026-03-10", "2026-03-14", "medium"), other.fmt.date("2026-03-10"), other.fmt.dateRange("2026-03-10", "2026-03-10")];
    };
    expect(shown()).toEqual(fresh());
    expect(shown()).toEqual(fresh());
    today = "2027-01-02";
    expect(shown()).toEqual(fresh());
    expect(shown()[0]).toContain("2026");
  });

  it("picks message variants by subject and reports a missing named variant once", () => {
    const lines: string[] = [];
    const tr = createTranslator({
      language: "en",
      messages: { "x.self": ["You", "أنت"], "x.m": ["He", "هو"], "x.f": ["She", "هي"], x: ["It", "هو"] },
      report: (line) => lines.push(line),
    });
    expect([tr.variantKey("x", { self: true }), tr.variantKey("x", { gender: "f" }), tr.variantKey("x", { gender: "m" }), tr.variantKey("x", { named: true }), tr.variantKey("x", { named: true })]).toEqual([
      "x.self",
      "x.f",
      "x.m",
      "x.m",
      "x.m",
    ]);
    expect(lines).toEqual(["[i18n] missing variant x.named"]);
  });
});
