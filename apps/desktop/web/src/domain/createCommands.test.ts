import { describe, expect, it } from "vitest";
import { addToStickyList, createFromQuickAdd, duplicateTask } from "./createCommands";
import { fixedZone, instantAt } from "./dates";
import { deterministicIdGenerator } from "./ids";
import { parseQuickAdd } from "./quickAdd";
import { applyResult, sequenceOf, task, taskIn, world } from "./testing/world";

const zone = fixedZone(0);
const nowMs = instantAt("2025-03-10", "12:00", zone);
const NOW = new Date(nowMs).toISOString();
const parse = (text: string) => parseQuickAdd(text, { now: nowMs, zone });

describe("creating from a phrase", () => {
  const state = world({ lists: ["list_a", "list_b"], tasks: [task({ id: "top", order: 4 })] });

  it("keeps a preset date when the phrase has only a time, and gives the task the default reminder", () => {
    const phrase = parse("Call the bank 15:30");
    expect(phrase.tokens.map((t) => t.kind)).toEqual(["time"]);
    const result = createFromQuickAdd(state, { parse: phrase, listId: "list_a", presets: { dueDate: "2025-03-14" } }, NOW, deterministicIdGenerator());
    const created = taskIn(applyResult(state, result, NOW), result.consequences!.taskId as string);
    expect(created).toMatchObject({ title: "Call the bank", dueDate: "2025-03-14", dueTime: "15:30", reminderOffsetMin: 5, order: 5 });
    expect(result.events[0]!.row).toMatchObject({ kind: "taskCreated", payload: { title: "Call the bank" } });
  });

  it.each([
    { name: "the picked list when it is editable and in scope", input: { pickedListId: "list_b" }, list: "list_b" },
    { name: "the first editable list when the pick is not editable", input: { pickedListId: "list_b", editableListIds: ["list_a"] }, list: "list_a" },
    { name: "the first list in scope", input: { scopeListIds: ["list_b"] }, list: "list_b" },
  ])("chooses $name", ({ input, list }) => {
    const result = createFromQuickAdd(state, { parse: parse("Buy milk"), ...input }, NOW, deterministicIdGenerator());
    expect(result.consequences!.listId).toBe(list);
  });

  it.each([
    { name: "a blank title", input: { parse: parse("   "), listId: "list_a" }, code: "name.empty" },
    { name: "no editable list", input: { parse: parse("Buy milk"), editableListIds: [] }, code: "lists.empty" },
    { name: "a deleted parent", input: { parse: parse("Buy milk"), parentId: "gone" }, code: "task.notFound" },
  ])("refuses $name", ({ input, code }) => {
    expect(() => createFromQuickAdd(state, input, NOW, deterministicIdGenerator())).toThrow(code);
  });
});

describe("duplicating", () => {
  it("copies a top-level task with its sub-tasks right after it in each of its lists, open again", () => {
    const state = world({
      lists: ["list_a", "list_b"],
      tasks: [task({ id: "s", order: 0, status: "done", dueDate: "2025-03-12" }), task({ id: "k", parentId: "s", title: "kid" }), task({ id: "n", order: 1 })],
      memberOf: { s: ["list_a", "list_b"] },
    });
    const result = duplicateTask(state, { taskId: "s", title: "s (copy)" }, NOW, deterministicIdGenerator());
    const after = applyResult(state, result, NOW);
    const copyId = result.consequences!.taskId as string;
    expect(taskIn(after, copyId)).toMatchObject({ title: "s (copy)", status: "todo", dueDate: "2025-03-12" });
    expect(after.tasks.filter((t) => t.parentId === copyId).map((t) => t.title)).toEqual(["kid"]);
    expect(sequenceOf(after, "list_a")).toEqual(["s", copyId, "n"]);
    expect(sequenceOf(after, "list_b")).toEqual(["s", copyId]);
  });
});

describe("adding from a list note", () => {
  const state = { ...world({ lists: ["list_a", "list_b"], tasks: [task({ id: "top", listId: "list_b", order: 2 })] }), zone };

  it.each([
    { name: "reads the phrase", literal: [], title: "Call the bank", dueTime: "15:30" },
    { name: "keeps a part the user kept as typed", literal: ["15:30"], title: "Call the bank 15:30", dueTime: null },
    { name: "keeps the whole text when asked", literal: true, title: "Call the bank 15:30", dueTime: null },
  ])("$name, as a top-level task of the note's list", ({ literal, title, dueTime }) => {
    const result = addToStickyList(state, { listId: "list_b", text: "Call the bank 15:30", literal }, NOW, deterministicIdGenerator());
    const created = taskIn(applyResult(state, result, NOW), result.consequences!.taskId as string);
    expect(created).toMatchObject({ title, dueTime, listId: "list_b", parentId: null, order: 3 });
  });

  it.each([
    { name: "a deleted list", input: { listId: "gone", text: "Buy milk" }, code: "list.notFound" },
    { name: "no list", input: { listId: "", text: "Buy milk" }, code: "list.notFound" },
    { name: "a blank phrase", input: { listId: "list_a", text: "  " }, code: "name.empty" },
  ])("refuses $name", ({ input, code }) => {
    expect(() => addToStickyList(state, input, NOW, deterministicIdGenerator())).toThrow(code);
  });
});
