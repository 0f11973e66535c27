import { describe, expect, it } from "vitest";
import { drawnRows, rowWindow, steppedWindow } from "./virtualRows";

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

  // Before a list's first frame is painted, only the rows in view are drawn, short lists too.
  it.each([
    ["a short list: the rows in view", 150, { top: 0, height: 960 }, { start: 0, end: 20 }],
    ["a short list shorter than the view: all of it", 12, { top: 0, height: 960 }, { start: 0, end: 12 }],
    ["the middle of a long one: no rows beyond the edges", 2000, { top: 4800, height: 960 }, { start: 100, end: 120 }],
    ["a list starting below the viewport's top", 2000, { top: -480, height: 960 }, { start: 0, end: 10 }],
  ])("unsettled, %s", (_name, count, viewport, expected) => {
    expect(rowWindow(count, viewport, 48, { settled: false })).toMatchObject(expected);
  });

  it("windows a short list that scrolls in a box of its own", () => {
    expect(rowWindow(150, { top: 2400, height: 480 }, 48, { always: true })).toMatchObject({ start: 30, end: 80 });
  });
});

describe("the window of a list being scrolled", () => {
  const previous = { start: 70, end: 150, rowHeight: 48 };
  it.each([
    ["no window yet: the needed one widened", undefined, { start: 80, end: 140, rowHeight: 48 }, 2000, { start: 70, end: 150 }],
    ["still holding the needed rows: kept", previous, { start: 89, end: 149, rowHeight: 48 }, 2000, previous],
    ["one row past its end: widened again", previous, { start: 91, end: 151, rowHeight: 48 }, 2000, { start: 81, end: 161 }],
    ["one row past its start: widened again", previous, { start: 69, end: 129, rowHeight: 48 }, 2000, { start: 59, end: 139 }],
    ["a new row height: made again", previous, { start: 80, end: 140, rowHeight: 40 }, 2000, { start: 70, end: 150, rowHeight: 40 }],
    ["the list shrank under it: clamped to the rows there are", previous, { start: 80, end: 120, rowHeight: 48 }, 120, { start: 70, end: 120 }],
    ["near the top: clamped at the first row", undefined, { start: 0, end: 40, rowHeight: 48 }, 2000, { start: 0, end: 50 }],
  ])("%s", (_name, before, needed, count, expected) => {
    const window = steppedWindow(before, needed, count, 10);
    expect(window).toMatchObject(expected);
    if (expected === previous) expect(window).toBe(previous);
  });
});

describe("the rows kept drawn", () => {
  const window = { start: 80, end: 84, rowHeight: 48 };
  it.each([
    ["none kept: the window", [], [80, 81, 82, 83]],
    ["a row above and one below, in order", [1000, 3], [3, 80, 81, 82, 83, 1000]],
    ["a kept row inside the window, twice, and one past the end", [81, 81, 5000, -1], [80, 81, 82, 83]],
  ])("%s", (_name, keep, expected) => {
    expect(drawnRows(window, 2000, keep)).toEqual(expected);
  });
});
