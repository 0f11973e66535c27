import { describe, expect, it } from "vitest";
import { fixedZone, instantAt } from "./dates";
import type { Task } from "./model";
import { readSmartRules, smartMatches, smartRows } from "./smartLists";
import { task } from "./testing/fixtures";

const zone = fixedZone(0);
const clock = { now: instantAt("2025-03-10", "12:00", zone), zone };

describe("matching", () => {
  const doToday = readSmartRules({ v: 1, due: ["today", "overdue"], prio: ["do"] });
  it.each<{ name: string; fields: Partial<Task>; rules: Record<string, unknown>; matches: boolean }>([
    { name: "due today in do", fields: { dueDate: "2025-03-10", importance: "high", urgency: "high" }, rules: doToday, matches: true },
    { name: "overdue in do", fields: { dueDate: "2025-03-01", importance: "high", urgency: "medium" }, rules: doToday, matches: true },
    { name: "due tomorrow in do", fields: { dueDate: "2025-03-11", importance: "high", urgency: "high" }, rules: doToday, matches: false },
    { name: "due today in schedule", fields: { dueDate: "2025-03-10", importance: "high" }, rules: doToday, matches: false },
    { name: "done without status done", fields: { status: "done" }, rules: {}, matches: false },
    { name: "done with status done", fields: { status: "done" }, rules: { status: ["done"] }, matches: true },
    { name: "open with status done", fields: {}, rules: { status: ["done"] }, matches: false },
    { name: "importance none against imp low", fields: {}, rules: { imp: ["low"] }, matches: false },
    { name: "older numeric level", fields: { importance: "high" }, rules: { imp: [3] }, matches: true },
    { name: "older week word", fields: { dueDate: "2025-03-17" }, rules: { due: ["week"] }, matches: true },
    { name: "older wip word", fields: { status: "in_progress" }, rules: { status: ["wip"] }, matches: true },
    { name: "words in the notes", fields: { notes: "quarterly REPORT" }, rules: { words: " Report " }, matches: true },
    { name: "a tag id", fields: { tags: [{ id: "tg_1", name: "x", color: null }] }, rules: { tags: ["tg_2", "tg_1"] }, matches: true },
    { name: "empty rules on an open task", fields: {}, rules: { v: 1 }, matches: true },
    { name: "rules that are not an object", fields: {}, rules: "junk" as unknown as Record<string, unknown>, matches: true },
  ])("$name: $matches", ({ fields, rules, matches }) => {
    expect(smartMatches(task({ id: "t", ...fields }), readSmartRules(rules), clock)).toBe(matches);
  });
});

describe("rows", () => {
  it("lists a matching parent for its matching sub-tasks, leaves out broken chains and honours visibility", () => {
    const tasks = [
      task({ id: "p", title: "Report parent" }),
      task({ id: "c", parentId: "p", title: "Report child" }),
      task({ id: "other", title: "Plan" }),
      task({ id: "deep", parentId: "other", title: "Report inside" }),
      task({ id: "orphan", parentId: "missing", title: "Report orphan" }),
      task({ id: "hidden", listId: "list_locked", title: "Report hidden" }),
    ];
    const rows = smartRows(tasks, readSmartRules({ words: "report" }), { ...clock, isVisible: (root) => root.listId !== "list_locked" });
    expect(rows.map((r) => [r.task.id, r.parent?.id ?? null])).toEqual([
      ["p", null],
      ["deep", "other"],
    ]);
  });
});
