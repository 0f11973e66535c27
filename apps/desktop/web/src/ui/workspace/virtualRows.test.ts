import { describe, expect, it } from "vitest";
import { rowWindow } from "./virtualRows";

describe("the rows drawn of a long list", () => {
  it.each([
    ["200 rows are all drawn", 200, { top: 5000, height: 900 }, { start: 0, end: 200 }],
    ["the top of 2,000 rows: the view and 20 more", 2000, { top: 0, height: 960 }, { start: 0, end: 40 }],
    ["the middle: 20 rows beyond each edge", 2000, { top: 4800, height: 960 }, { start: 80, end: 140 }],
    ["the end stops at the last row", 2000, { top: 95_800, height: 960 }, { start: 1975, end: 2000 }],
    ["a viewport above the list draws its first rows", 2000, { top: -500, height: 960 }, { start: 0, end: 30 }],
  ])("%s", (_name, count, viewport, expected) => {
    expect(rowWindow(count, viewport, 48)).toMatchObject(expected);
  });
});
