import { describe, expect, it } from "vitest";
import {
  COLOUR_SLOTS,
  acceptsLength,
  compareSiblings,
  lengthState,
  levelAt,
  nextColourSlot,
  quadrantOf,
  statusOfStored,
  type Level,
} from "./model";

describe("priority quadrant", () => {
  it.each<[Level, Level, string]>([
    ["none", "none", "none"],
    ["medium", "high", "do"],
    ["high", "low", "schedule"],
    ["none", "medium", "delegate"],
    ["low", "low", "drop"],
    ["none", "low", "drop"],
  ])("importance %s, urgency %s: %s", (importance, urgency, quadrant) => {
    expect(quadrantOf(importance, urgency)).toBe(quadrant);
  });

  it("refuses level indexes outside 0 to 3", () => {
    expect(levelAt(3)).toBe("high");
    expect(() => levelAt(4)).toThrow(new RangeError("level index out of range: 4"));
    expect(() => levelAt(1.5)).toThrow("level index out of range: 1.5");
  });
});

describe("colour slots", () => {
  it("takes the first free slot, else the one after the last row's colour", () => {
    expect(nextColourSlot([{ color: "red" }, { color: null }, { color: "yellow" }])).toBe("orange");
    const all = COLOUR_SLOTS.map((color) => ({ color }));
    expect(nextColourSlot([...all.slice(1), { color: "blue" }, all[0]!])).toBe("orange");
    expect(nextColourSlot([...all, { color: "gray" }])).toBe("red");
    expect(nextColourSlot([...all, { color: "mauve" }])).toBe("gray");
  });
});

describe("length of notes", () => {
  it("a longer synced text may shrink but never grow", () => {
    const max = 20_000;
    const stored = "x".repeat(25_000);
    expect(acceptsLength("x".repeat(24_000), max, stored)).toBe(true);
    expect(acceptsLength("x".repeat(25_001), max, stored)).toBe(false);
    expect(acceptsLength("x".repeat(20_001), max, null)).toBe(false);
    expect(["x".repeat(24_000), "x".repeat(18_000), "x".repeat(17_999), "x".repeat(20_001)].map((v) => lengthState(v, max, stored))).toEqual([
      "legacy",
      "near",
      "quiet",
      "legacy",
    ]);
    expect(lengthState("x".repeat(20_001), max, "")).toBe("over");
  });
});

describe("stored words and order", () => {
  it("maps stored statuses and flags unknown ones", () => {
    expect(["open", "wip", "done", "blocked"].map(statusOfStored)).toEqual([
      { status: "todo", known: true },
      { status: "in_progress", known: true },
      { status: "done", known: true },
      { status: "todo", known: false },
    ]);
  });

  it("sorts siblings by order, creation and id", () => {
    const rows = [
      { id: "c", order: 1, createdAt: "2024-01-01T00:00:00.000Z" },
      { id: "b", order: 0, createdAt: "2024-01-02T00:00:00.000Z" },
      { id: "a", order: 0, createdAt: "2024-01-02T00:00:00.000Z" },
      { id: "z", order: 0, createdAt: "2024-01-01T00:00:00.000Z" },
    ];
    expect(rows.sort(compareSiblings).map((r) => r.id)).toEqual(["z", "a", "b", "c"]);
  });
});
