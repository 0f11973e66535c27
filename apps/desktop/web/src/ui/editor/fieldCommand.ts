// Which command stores a field of the task editor, and with what input.
import { kNumber } from "../../config/k";
import type { Task } from "../../domain/model";

/**
 * The command that stores one field of the editor, and its input. Choosing a due time on a task without a
 * reminder also sets the default reminder; removing the time removes the reminder with it.
 */
export function fieldCommand(task: Pick<Task, "id" | "reminderOffsetMin">, field: string, value: unknown): [string, unknown] {
  const taskId = task.id;
  if (field === "title") return ["task.edit", { taskId, field: "title", value }];
  if (field === "status") return ["field.status", { taskId, status: value }];
  if (field === "notes") return ["field.patch", { taskId, patch: { notes: value === "" ? null : value }, journal: true }];
  if (field === "dueTime") {
    const reminderOffsetMin = value === null ? null : (task.reminderOffsetMin ?? kNumber("reminderDefaultOffsetMin"));
    return ["field.patch", { taskId, patch: { dueTime: value, reminderOffsetMin } }];
  }
  if (field === "dueDate" && value === null) return ["field.patch", { taskId, patch: { dueDate: null, dueTime: null, reminderOffsetMin: null } }];
  return ["field.patch", { taskId, patch: { [field]: value } }];
}
