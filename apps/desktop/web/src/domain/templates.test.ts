import { describe, expect, it } from "vitest";
import type { DataState } from "./commandState";
import { fixedZone, instantAt } from "./dates";
import { TemplateRefusedError } from "./errors";
import { deterministicIdGenerator } from "./ids";
import type { Tag, Template } from "./model";
import { tagIdOf } from "./tags";
import { applyTemplate, editTemplateSubtasks, readTemplatePayload, saveTemplate, type TemplateNode } from "./templates";
import { applyResult, applyUndo, sequenceOf, task, taskIn, world } from "./testing/world";

const zone = fixedZone(0);
const at = (date: string, time: string) => new Date(instantAt(date, time, zone)).toISOString();
const NOW = at("2025-03-10", "12:00");

const existingTag: Tag = { id: tagIdOf("home"), name: "home", color: null, isSample: false, extra: null, updatedAt: NOW, deletedAt: null };

function templateRow(payload: unknown, name = "Weekly review"): Template {
  return { id: "tpl_1", name, payload: payload as Template["payload"], sortOrder: 0, isSample: false, createdAt: NOW, updatedAt: NOW, deletedAt: null };
}

function withTemplate(payload: unknown, tasks = [task({ id: "open1", order: 0 }), task({ id: "done1", status: "done", order: 1 })]): DataState {
  return { ...world({ lists: ["list_a"], tasks }), tags: [existingTag], templates: [templateRow(payload)], zone };
}

/** A stored node as another device may have written it: only some fields present. */
const node = (fields: Partial<Record<keyof TemplateNode, unknown>>): Record<string, unknown> => ({ title: "node", children: [], ...fields });

describe("saving", () => {
  it("turns dates into offsets from today, a past due date into 0, and keeps the sub-tasks", () => {
    const state: DataState = {
      ...world({
        lists: ["list_a"],
        tasks: [
          task({ id: "t", title: "Report", dueDate: "2025-03-09", dueTime: "09:00", startDate: "2025-03-08", recurrence: { freq: "weekly", interval: 1, anchor: "2025-03-09" } }),
          task({ id: "s", parentId: "t", title: "Draft", dueDate: "2025-03-13", tags: [{ id: existingTag.id, name: "home", color: null }] }),
        ],
      }),
      zone,
    };
    const result = saveTemplate(state, { taskId: "t", name: "  Monthly report " }, NOW, deterministicIdGenerator());
    const write = result.writes[0]!;
    expect(write).toMatchObject({ kind: "template.insert", row: { name: "Monthly report", sortOrder: 0 } });
    const payload = readTemplatePayload((write as { row: { payload: unknown } }).row.payload)!;
    expect(payload.root).toMatchObject({ dueOffsetDays: 0, startOffsetDays: 0, dueTime: "09:00", recurrence: { freq: "weekly", interval: 1 } });
    expect(payload.root.recurrence).not.toHaveProperty("anchor");
    expect(payload.root.children[0]).toMatchObject({ title: "Draft", dueOffsetDays: 3, tagNames: ["home"] });
    expect(() => saveTemplate(state, { taskId: "t", name: "  " }, NOW, deterministicIdGenerator())).toThrow("name.empty");
  });
});

describe("applying", () => {
  it("refuses a payload of another version", () => {
    const state = withTemplate({ v: 2, root: node({}) });
    expect(() => applyTemplate(state, { templateId: "tpl_1", listId: "list_a", from: "list" }, NOW, deterministicIdGenerator())).toThrow(TemplateRefusedError);
    expect(() => applyTemplate(state, { templateId: "tpl_1", listId: "list_a", from: "list" }, NOW, deterministicIdGenerator())).toThrow("template.version");
  });

  it("dates the copy today, or tomorrow when its time has passed, and drops a rule without a due date", () => {
    const payload = {
      v: 1,
      root: node({
        title: "ignored",
        dueOffsetDays: 0,
        dueTime: "11:00",
        reminderOffsetMin: 15,
        recurrence: { freq: "daily", interval: 1 },
        children: [node({ title: "later today", dueOffsetDays: 0, dueTime: "18:00" }), node({ title: "undated", recurrence: { freq: "daily", interval: 1 } })],
      }),
    };
    const state = withTemplate(payload);
    const result = applyTemplate(state, { templateId: "tpl_1", listId: "list_a", from: "list" }, NOW, deterministicIdGenerator());
    const after = applyResult(state, result, NOW);
    const [rootId, laterId, undatedId] = result.consequences!.taskIds as string[];
    expect(taskIn(after, rootId!)).toMatchObject({ title: "Weekly review", dueDate: "2025-03-11", dueTime: "11:00", reminderOffsetMin: 15, recurrence: { anchor: "2025-03-11" } });
    expect(taskIn(after, laterId!)).toMatchObject({ dueDate: "2025-03-10", parentId: rootId });
    expect(taskIn(after, undatedId!)).toMatchObject({ dueDate: null, recurrence: null });
    expect(sequenceOf(after, "list_a")).toEqual(["open1", rootId, "done1"]);
    expect(result.undo).toMatchObject({ labelKey: "toast.added", labelParams: { title: "Weekly review", list: "list_a" } });
  });

  it("puts the copy at the end of a list whose tasks are all done", () => {
    const state = withTemplate({ v: 1, root: node({}) }, [task({ id: "d1", status: "done", order: 0 }), task({ id: "d2", status: "done", order: 1 })]);
    const result = applyTemplate(state, { templateId: "tpl_1", listId: "list_a", from: "page" }, NOW, deterministicIdGenerator());
    expect(sequenceOf(applyResult(state, result, NOW), "list_a")).toEqual(["d1", "d2", result.consequences!.rootId]);
    expect(result.undo?.labelKey).toBeNull();
  });

  it("undoes into nothing: the new tree and the tags it created go, a tag that existed stays", () => {
    const state = withTemplate({ v: 1, root: node({ tagNames: ["home", "Errands", "  "], children: [node({ tagNames: ["errands"] })] }) });
    const result = applyTemplate(state, { templateId: "tpl_1", listId: "list_a", from: "list" }, NOW, deterministicIdGenerator());
    const after = applyResult(state, result, NOW);
    expect(after.tags.map((t) => t.name).sort()).toEqual(["Errands", "home"]);
    expect(taskIn(after, result.consequences!.rootId as string).tags.map((t) => t.name).sort()).toEqual(["Errands", "home"]);
    const undone = applyUndo(after, result, NOW);
    expect(undone.tasks.filter((t) => t.deletedAt === null).map((t) => t.id)).toEqual(["open1", "done1"]);
    expect(undone.tags.filter((t) => t.deletedAt === null).map((t) => t.name)).toEqual(["home"]);
  });

  it("reads a hostile payload without failing: wrong types take blank values and depth is bounded", () => {
    let deep: Record<string, unknown> = node({ title: "bottom" });
    for (let i = 0; i < 1000; i++) deep = node({ children: [deep] });
    const read = readTemplatePayload({ v: 1, root: { title: 7, effort: -3, importance: "huge", dueTime: "25:99", children: [null, "x", deep] } })!;
    expect(read.root).toMatchObject({ title: "", effort: 0, importance: "none", dueTime: null });
    expect(read.root.children).toHaveLength(1);
    expect(readTemplatePayload({ v: 1, root: [] })).toBeNull();
  });
});

describe("editing sub-tasks", () => {
  it("reorders children with the same titles and keeps their settings, new titles get blank nodes", () => {
    const state = withTemplate({ v: 1, root: node({ children: [node({ title: "A", effort: 3 }), node({ title: "B", urgency: "high" })] }) });
    const result = editTemplateSubtasks(state, { templateId: "tpl_1", children: ["B", " ", "A", "C"] });
    const payload = readTemplatePayload((result.writes[0] as { patch: { payload: unknown } }).patch.payload)!;
    expect(payload.root.children.map((c) => [c.title, c.effort, c.urgency])).toEqual([
      ["B", 0, "high"],
      ["A", 3, "none"],
      ["C", 0, "none"],
    ]);
  });
});
