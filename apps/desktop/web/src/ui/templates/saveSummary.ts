// What the save dialog says a template of a task will and will not hold. Included comes from the node that is
// saved; not included from the task's sub-tree in the store (counts that could not be read are left out).
import type { Task } from "../../domain/model";

export type IncludedField =
  | { key: "title" | "notes" | "subtasks" | "tags" | "importance" | "urgency" | "effort" | "estimate" | "reminder" | "dates" | "completion" }
  | { key: "repetition"; repeat: string };

export type ExcludedField = "status" | "time" | "comments" | "attachments" | "lists" | "dependencies";

/** What was read about the sub-tree beside its tasks; a count that could not be read is null. */
export interface SubtreeCounts {
  readonly timeSeconds: number | null;
  readonly comments: number | null;
  readonly attachments: number | null;
  readonly dependencies: number | null;
  /** Lists the tree's tasks belong to beyond the one the template is added to. */
  readonly memberships: number;
}

/** The fields of a saved task that a template keeps, as the dialog lists them. */
export type SavedTask = Pick<Task, "notes" | "tags" | "importance" | "urgency" | "effort" | "estimateSeconds" | "recurrence" | "reminderOffsetMin" | "startDate" | "dueDate" | "autoComplete">;

/** The included fields in their order. `repeatText` words a repeat rule. */
export function includedFields(task: SavedTask, liveChildren: number, repeatText: (rule: NonNullable<Task["recurrence"]>) => string): IncludedField[] {
  const fields: IncludedField[] = [{ key: "title" }];
  if (task.notes !== null && task.notes.trim() !== "") fields.push({ key: "notes" });
  if (liveChildren > 0) fields.push({ key: "subtasks" });
  if (task.tags.length > 0) fields.push({ key: "tags" });
  if (task.importance !== "none" || task.urgency !== "none") fields.push({ key: "importance" }, { key: "urgency" });
  if (task.effort > 0) fields.push({ key: "effort" });
  if (task.estimateSeconds !== null && task.estimateSeconds > 0) fields.push({ key: "estimate" });
  if (task.recurrence) fields.push({ key: "repetition", repeat: repeatText(task.recurrence) });
  if (task.reminderOffsetMin !== null && task.dueDate !== null) fields.push({ key: "reminder" });
  if (task.startDate !== null || task.dueDate !== null) fields.push({ key: "dates" });
  if (!task.autoComplete) fields.push({ key: "completion" });
  return fields;
}

/** What the task and its sub-tree have that a template never keeps, in order. */
export function excludedFields(tree: readonly Pick<Task, "status">[], counts: SubtreeCounts): ExcludedField[] {
  const fields: ExcludedField[] = [];
  if (tree.some((task) => task.status !== "todo")) fields.push("status");
  if ((counts.timeSeconds ?? 0) > 0) fields.push("time");
  if ((counts.comments ?? 0) > 0) fields.push("comments");
  if ((counts.attachments ?? 0) > 0) fields.push("attachments");
  if (counts.memberships > 0) fields.push("lists");
  if ((counts.dependencies ?? 0) > 0) fields.push("dependencies");
  return fields;
}
