import { describe, expect, it } from "vitest";
import { dayDiff, type LocalDate } from "../../domain/dates";
import type { Dependency } from "../../domain/model";
import { task } from "../../domain/testing/fixtures";
import { arrowPaths, arrowsOf, itemEdges, type Arrow, type Span } from "./timelineModel";

const START = "2026-03-02";
const PX = 16;
const x = (date: LocalDate) => dayDiff(START, date) * PX;
const bar = (from: LocalDate, to: LocalDate): Span => ({ from, to, marker: false });
const marker = (on: LocalDate): Span => ({ from: on, to: on, marker: true });
const link = (predecessorId: string, successorId: string): Dependency => ({ id: `dep_${predecessorId}${successorId}`, predecessorId, successorId, createdAt: "", updatedAt: "", deletedAt: null });

describe("timeline arrows", () => {
  it.each([
    // [name, predecessor's dates, successor's dates, conflict]
    ["a successor starting the day its predecessor is due", { startDate: "2026-03-02", dueDate: "2026-03-05" }, { startDate: "2026-03-05", dueDate: "2026-03-08" }, false],
    ["a successor starting the day before", { startDate: "2026-03-02", dueDate: "2026-03-05" }, { startDate: "2026-03-04", dueDate: "2026-03-08" }, true],
    ["a due-only successor counts its due date as its start", { dueDate: "2026-03-05" }, { dueDate: "2026-03-03" }, true],
    ["a predecessor with only a start date has no end to pass", { startDate: "2026-03-05" }, { startDate: "2026-03-02" }, false],
  ] as const)("%s: conflict %s", (_name, before, after, conflict) => {
    const drawn = new Map([
      ["a", task({ id: "a", ...before })],
      ["b", task({ id: "b", ...after })],
    ]);
    expect(arrowsOf([link("a", "b")], drawn)).toEqual([{ from: "a", to: "b", conflict }]);
  });

  it("draws an arrow only when both of its tasks are drawn", () => {
    const drawn = new Map([["a", task({ id: "a", dueDate: "2026-03-05" })], ["b", task({ id: "b", dueDate: "2026-03-09" })]]);
    expect(arrowsOf([link("a", "b"), link("a", "hidden"), link("gone", "b")], drawn).map((arrow) => `${arrow.from}>${arrow.to}`)).toEqual(["a>b"]);
  });

  it.each([
    // [name, span, start px, end px]
    ["a bar runs from its first day's start to its last day's end", bar("2026-03-03", "2026-03-05"), 16, 64],
    ["a one-day bar is one day wide", bar("2026-03-03", "2026-03-03"), 16, 32],
    ["a marker's ends are its dot's sides, around its day's start", marker("2026-03-04"), 26, 38],
  ])("%s", (_name, span, start, end) => {
    expect(itemEdges(span, x, PX)).toEqual({ start, end });
  });

  it("keeps a bar's ends at least 8 px apart where a day is narrower", () => {
    expect(itemEdges(bar("2026-03-03", "2026-03-03"), (date) => dayDiff(START, date) * 4, 4)).toEqual({ start: 4, end: 12 });
  });

  const ends: Record<string, { row: number; span: Span }> = {
    a: { row: 0, span: bar("2026-03-02", "2026-03-04") }, // ends at 48 px
    b: { row: 2, span: bar("2026-03-06", "2026-03-07") }, // starts at 64 px
    c: { row: 3, span: bar("2026-03-03", "2026-03-09") }, // starts at 16 px, before a ends
    d: { row: 1, span: marker("2026-03-08") }, // a dot from 90 to 102 px
    far: { row: 500, span: bar("2026-03-10", "2026-03-11") },
  };
  const paths = (arrows: Arrow[], window = { start: 0, end: 10 }) => arrowPaths(arrows, (id) => ends[id], window, x, PX).map((arrow) => [`${arrow.from}>${arrow.to}`, arrow.d]);
  const arrow = (from: string, to: string, conflict = false): Arrow => ({ from, to, conflict });

  it.each([
    // [name, arrow, window, path]
    ["room between the bars: out, down and in", arrow("a", "b"), { start: 0, end: 10 }, "M48 20 H56 V100 H64"],
    ["to a marker, into its dot's side", arrow("a", "d"), { start: 0, end: 10 }, "M48 20 H56 V60 H90"],
    ["a successor starting too early: back along the line above its row", arrow("a", "c", true), { start: 0, end: 10 }, "M48 20 H56 V120 H8 V140 H16"],
    ["upwards, back along the line below the successor's row", arrow("c", "a", true), { start: 0, end: 10 }, "M128 140 H136 V40 H-8 V20 H0"],
    ["rows counted from the first drawn row", arrow("a", "b"), { start: 1, end: 10 }, "M48 -20 H56 V60 H64"],
  ])("%s", (_name, one, window, d) => {
    expect(paths([one], window)).toEqual([[`${one.from}>${one.to}`, d]]);
  });

  it.each([
    // [name, window, drawn arrows]
    ["both ends in the window", { start: 0, end: 4 }, ["a>b", "b>far"]],
    ["one end in the window", { start: 2, end: 3 }, ["a>b", "b>far"]],
    ["passing across the window", { start: 100, end: 120 }, ["b>far"]],
    ["both ends above the window", { start: 4, end: 40 }, ["b>far"]],
    ["both ends below the window", { start: 501, end: 520 }, []],
  ])("%s", (_name, window, drawn) => {
    expect(paths([arrow("a", "b"), arrow("b", "far"), arrow("a", "collapsed")], window).map(([name]) => name)).toEqual(drawn);
  });

});
