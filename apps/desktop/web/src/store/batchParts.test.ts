import { describe, expect, it } from "vitest";
import { cutIntoParts, PART_BUDGET_BYTES, utf8Length } from "./batchParts";

const statement = (bytes: number, group?: number) => ({ sql: "x".repeat(bytes), params: [], ...(group === undefined ? {} : { group }) });

describe("cutting a batch into parts", () => {
  it("sends a single statement over the budget alone, keeping order and groups", () => {
    const big = statement(6 * 1024 * 1024, 2);
    const parts = cutIntoParts([statement(10, 1), big, statement(10, 3)]);
    expect(parts.map((p) => p.map((s) => s.group))).toEqual([[1], [2], [3]]);
    expect(parts[1]![0]).toBe(big);
  });

  it("closes a part only when the next statement would take it above the budget", () => {
    const overhead = JSON.stringify(statement(0)).length + 1;
    const half = (PART_BUDGET_BYTES - 2 * overhead) / 2;
    expect(cutIntoParts([statement(half), statement(half)])).toHaveLength(1);
    expect(cutIntoParts([statement(half), statement(half + 1)])).toHaveLength(2);
  });

  it("counts UTF-8 bytes, not characters", () => {
    expect(utf8Length("aé€😀")).toBe(new TextEncoder().encode("aé€😀").length);
    const arabic = statement(0);
    arabic.sql = "ع".repeat(PART_BUDGET_BYTES / 2);
    expect(cutIntoParts([arabic, statement(10)])).toHaveLength(2);
  });

  it("never uses a budget below one byte", () => {
    expect(cutIntoParts([statement(1), statement(1)], 0)).toHaveLength(2);
    expect(cutIntoParts([], 0)).toEqual([]);
  });
});
