import { describe, expect, it } from "vitest";
import { anyBucketOpen, bodyState, optionRows, readViewOptions, type BodyFacts } from "./viewOptions";

describe("view options", () => {
  it.each([
    ["an empty record", {}, { showDone: false, spans: false, tlGroup: "project", showSub: false, upClosed: {}, noneOpen: false }],
    ["a stored group of the wrong value", { tlGroup: "team" }, { tlGroup: "project" }],
    ["switches of the wrong type", { showDone: "yes", spans: 1, showSub: null }, { showDone: false, spans: false, showSub: false }],
    ["stored switches", { showDone: true, tlGroup: "list", noneOpen: true }, { showDone: true, tlGroup: "list", noneOpen: true }],
    ["closed buckets with a bad entry", { upClosed: { today: true, later: "no" } }, { upClosed: { today: true } }],
    ["closed buckets that are a list", { upClosed: ["today"] }, { upClosed: {} }],
  ] as const)("reads %s", (_name, record, expected) => {
    expect(readViewOptions(record)).toMatchObject(expected);
  });

  it.each([
    ["timeline", undefined, ["tlGroup", "showDone", "showSub"]],
    ["calendar", undefined, ["showDone", "spans"]],
    ["board", "status", []],
    ["board", "priority", ["showDone"]],
    ["upcoming", undefined, ["showDone", "expandAll"]],
  ] as const)("offers on %s (%s) %j", (view, group, rows) => {
    expect(optionRows(view, group)).toEqual(rows);
  });

  it("reads Collapse all while any bucket is open, and Expand all once all six and No date are closed", () => {
    const allClosed = readViewOptions({ upClosed: { overdue: true, today: true, tomorrow: true, laterThisWeek: true, nextWeek: true, later: true } });
    expect(anyBucketOpen(allClosed)).toBe(false);
    expect(anyBucketOpen({ ...allClosed, noneOpen: true })).toBe(true);
    expect(anyBucketOpen(readViewOptions({}))).toBe(true);
  });
});

describe("the frame's body state", () => {
  const none: BodyFacts = { scopeLocked: false, failed: false, loading: false, noTasks: false, noneInScope: false, filteredOut: false };
  it.each([
    ["content", {}, "content"],
    ["a locked scope over everything else", { scopeLocked: true, failed: true, loading: true, noTasks: true }, "lockedScope"],
    ["an error over loading", { failed: true, loading: true }, "error"],
    ["loading over empty", { loading: true, noTasks: true }, "loading"],
    ["empty over scoped empty", { noTasks: true, noneInScope: true }, "empty"],
    ["scoped empty over a filter", { noneInScope: true, filteredOut: true }, "scopedEmpty"],
    ["a filter hiding everything", { filteredOut: true }, "filteredEmpty"],
  ] as const)("%s", (_name, facts, expected) => {
    expect(bodyState({ ...none, ...facts })).toBe(expected);
  });
});
