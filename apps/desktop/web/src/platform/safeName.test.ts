import { describe, expect, it } from "vitest";
import { safeFileName } from "./safeName";
import table from "./testdata/safe-file-names.json";

describe("safe file names of attachments", () => {
  it("every case of the table the store plug-in also checks", () => {
    expect(table.cases.length).toBeGreaterThan(0);
    for (const { input, output } of table.cases) expect(safeFileName(input, table.maxChars), JSON.stringify(input)).toBe(output);
  });
});
