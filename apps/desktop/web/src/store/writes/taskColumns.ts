// A task's fields as the store's columns: the page's names to the column names, and each value in the form
// the column holds (status in the stored words, the repeat rule as JSON text, flags as 0 or 1).
import { storedStatusOf, type TaskStatus } from "../../domain/model";
import type { TaskPatch } from "../../domain/writeOps";
import { VERSIONED_COLUMNS } from "../schema/triggers";

/** Patchable fields of a task and their columns, in the order statements list them. */
export const TASK_PATCH_COLUMNS: readonly (readonly [keyof TaskPatch, string])[] = [
  ["title", "title"],
  ["notes", "description"],
  ["status", "status"],
  ["importance", "importance"],
  ["urgency", "urgency"],
  ["effort", "weight"],
  ["startDate", "start_date"],
  ["dueDate", "due_date"],
  ["dueTime", "due_time"],
  ["reminderOffsetMin", "reminder_offset_min"],
  ["recurrence", "recurrence"],
  ["completedAt", "completed_at"],
  ["autoComplete", "auto_complete"],
  ["estimateSeconds", "time_estimate_seconds"],
  ["order", '"order"'],
];

/** The columns whose change the store keeps as a task version, and that a version restores. */
export const VERSIONED_TASK_COLUMNS: ReadonlySet<string> = new Set(VERSIONED_COLUMNS);

/** Fields a task update refuses: the home list, the parent and the tags have operations of their own. */
export const UNPATCHABLE_TASK_FIELDS = ["listId", "parentId", "tags"] as const;

/** JSON text of a JSON column's value; null stays null. */
export function jsonText(value: unknown): string | null {
  return value === null || value === undefined ? null : JSON.stringify(value);
}

/** The stored form of one task field's value. */
export function taskColumnValue(field: keyof TaskPatch, value: unknown): unknown {
  switch (field) {
    case "status":
      return storedStatusOf(value as TaskStatus) ?? value;
    case "recurrence":
      return jsonText(value);
    case "autoComplete":
      return value ? 1 : 0;
    default:
      return value;
  }
}

/** The fields of `patch` that a task update writes, with their columns and stored values. */
export function taskPatchColumns(patch: Record<string, unknown>): { field: keyof TaskPatch; column: string; value: unknown }[] {
  const columns: { field: keyof TaskPatch; column: string; value: unknown }[] = [];
  for (const [field, column] of TASK_PATCH_COLUMNS) {
    if (!Object.hasOwn(patch, field) || patch[field] === undefined) continue;
    columns.push({ field, column, value: taskColumnValue(field, patch[field]) });
  }
  return columns;
}
