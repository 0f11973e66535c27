import { describe, expect, it } from "vitest";
import { fieldCommand } from "./fieldCommand";

describe("the command of an editor field", () => {
  it.each([
    ["a due time on a task without reminder sets the default 5 minutes", { id: "t", reminderOffsetMin: null }, "dueTime", "17:00", { dueTime: "17:00", reminderOffsetMin: 5 }],
    ["a due time keeps a reminder already chosen", { id: "t", reminderOffsetMin: 60 }, "dueTime", "09:00", { dueTime: "09:00", reminderOffsetMin: 60 }],
    ["removing the time removes the reminder", { id: "t", reminderOffsetMin: 5 }, "dueTime", null, { dueTime: null, reminderOffsetMin: null }],
    ["clearing the due date clears its time and reminder", { id: "t", reminderOffsetMin: 5 }, "dueDate", null, { dueDate: null, dueTime: null, reminderOffsetMin: null }],
    ["importance is patched alone", { id: "t", reminderOffsetMin: null }, "importance", "high", { importance: "high" }],
  ])("%s", (_name, task, field, value, patch) => {
    expect(fieldCommand(task, field, value)).toEqual(["field.patch", { taskId: "t", patch }]);
  });

  it("writes titles through the title edit and notes as typed text", () => {
    expect(fieldCommand({ id: "t", reminderOffsetMin: null }, "title", "New")).toEqual(["task.edit", { taskId: "t", field: "title", value: "New" }]);
    expect(fieldCommand({ id: "t", reminderOffsetMin: null }, "notes", "")).toEqual(["field.patch", { taskId: "t", patch: { notes: null }, journal: true }]);
  });
});
