import { describe, expect, it } from "vitest";
import { csvText, exportFileName, type CsvRow } from "./dashboardExport";

const row = (fields: Partial<CsvRow>): CsvRow => ({ sectionId: "now", section: "Now", metricId: "remaining", metric: "Remaining", value: 3, unit: "tasks", periodStart: "2026-03-01", periodEnd: "2026-03-30", scope: "", ...fields });

describe("the dashboard's CSV", () => {
  it("starts with the mark and the header and ends every line with CR LF", () => {
    expect(csvText([row({})])).toBe("\uFEFFsection_id,section,metric_id,metric,value,unit,period_start,period_end,scope\r\nnow,Now,remaining,Remaining,3,tasks,2026-03-01,2026-03-30,\r\n");
  });

  it.each([
    ["a comma is quoted", "Home, work", '"Home, work"'],
    ["quotes are doubled", 'The "big" one', '"The ""big"" one"'],
    ["a line break is quoted", "two\nlines", '"two\nlines"'],
    ["a formula gets an apostrophe", "=HYPERLINK(1)", "'=HYPERLINK(1)"],
    ["a minus too, then quoting", "-1,2", `"'-1,2"`],
    ["an at sign", "@home", "'@home"],
    ["a tab", "\tx", "'\tx"],
    ["Arabic text stays as it is", "المنزل", "المنزل"],
  ])("%s", (_name, scope, written) => {
    expect(csvText([row({ scope })]).split("\r\n")[1]!.endsWith(`,${written}`)).toBe(true);
  });

  it.each([
    [7, "2026-01-05", "nimbra-dashboard-7d-2026-01-05.csv"],
    [90, "2026-12-31", "nimbra-dashboard-90d-2026-12-31.csv"],
  ])("names a %s-day export of %s %s", (period, today, name) => {
    expect(exportFileName(period, today)).toBe(name);
  });
});
