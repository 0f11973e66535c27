import { describe, expect, it } from "vitest";
import { edgeStep } from "./dragEngine";
import { slotAt, walkRows, zoneAt } from "./dropZones";

describe("drop zones", () => {
  it.each([
    [10, true, "before"],
    [24, true, "into"],
    [40, true, "after"],
    [15.9, true, "before"],
    [32, true, "after"],
    [20, false, "before"],
    [30, false, "after"],
  ])("a 48 px row at y = %s (nesting %s) takes %s", (y, nesting, zone) => {
    expect(zoneAt(y, 48, nesting)).toBe(zone);
  });

  it.each([
    [0, 100, -16],
    [20, 100, -8],
    [50, 100, 0],
    [100 - 20, 100, 8],
    [120, 100, 16],
  ])("a pointer at %s in an area 0..%s scrolls %s px a frame", (y, bottom, step) => {
    expect(edgeStep(y, 0, bottom)).toBe(step);
  });
});

describe("the keyboard walk", () => {
  const rows = [
    { id: "a", depth: 0, parentId: null, title: "A" },
    { id: "a1", depth: 1, parentId: "a", title: "A1" },
    { id: "b", depth: 0, parentId: null, title: "B" },
    { id: "c", depth: 0, parentId: null, title: "C" },
  ];

  it("steps over every row but the dragged sub-tree", () => {
    expect(walkRows(rows, "a").map((r) => r.id)).toEqual(["b", "c"]);
    expect(walkRows(rows, "b").map((r) => r.id)).toEqual(["a", "a1", "c"]);
  });

  it.each([
    [1, false, { position: 1, total: 4, targetId: "a", zone: "before", parentId: null }],
    [2, false, { position: 2, total: 4, targetId: "a", zone: "after", parentId: null }],
    [3, false, { position: 3, total: 4, targetId: "a1", zone: "after", parentId: "a" }],
    [3, true, { position: 3, total: 4, targetId: "a1", zone: "into", parentId: "a1" }],
    [9, false, { position: 4, total: 4, targetId: "c", zone: "after", parentId: null }],
  ])("slot %s (deeper %s) of the rows around B", (position, deeper, slot) => {
    expect(slotAt(walkRows(rows, "b"), position, deeper)).toEqual(slot);
  });
});
