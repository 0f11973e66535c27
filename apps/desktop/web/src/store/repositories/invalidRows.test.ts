import { describe, expect, it, vi } from "vitest";
import { INVALID_ROW_RING_SIZE, InvalidRowRing } from "./invalidRows";

describe("the invalid-row ring", () => {
  it("keeps the latest reports, one per table and id", () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const ring = new InvalidRowRing();
    for (let i = 0; i <= INVALID_ROW_RING_SIZE; i++) ring.report({ table: "tasks", id: `task_${i}`, issues: ["x"] });
    ring.report({ table: "tasks", id: "task_5", issues: ["newer"] });
    const reports = ring.list();
    expect(reports).toHaveLength(INVALID_ROW_RING_SIZE);
    expect(reports[0]!.id).toBe("task_1");
    expect(reports.at(-1)).toEqual({ table: "tasks", id: "task_5", issues: ["newer"] });
    expect(reports.filter((r) => r.id === "task_5")).toHaveLength(1);
  });
});
