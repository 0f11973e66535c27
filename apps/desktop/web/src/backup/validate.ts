// Checking a backup document row by row with a budget of issues: a file full of bad rows is refused after the
// budget is spent, without checking the rest.
import * as v from "valibot";
import { isValidId } from "../domain/ids";
import { readRecurrenceRule } from "../domain/recurrence";
import { RECORD_SCHEMAS } from "../store/repositories/records";
import { idSchema, instantSchema, integerSchema, jsonObjectSchema } from "../store/repositories/rowReading";
import { BACKUP_ARRAYS, type BackupArray, type BackupData, type BackupRow } from "./format";

export const ISSUE_BUDGET = 100;

/** Ends the checking once the budget is spent. */
export class BudgetSpent extends Error {}

export class IssueBudget {
  readonly issues: string[] = [];
  constructor(readonly budget = ISSUE_BUDGET) {}
  add(issue: string): void {
    this.issues.push(issue);
    if (this.issues.length >= this.budget) throw new BudgetSpent();
  }
  check(schema: v.GenericSchema, value: unknown, where: string): void {
    const result = v.safeParse(schema, value);
    if (result.success) return;
    for (const issue of result.issues) {
      const path = issue.path?.map((p) => String(p.key)).join(".") ?? "";
      this.add(`${where}${path ? `.${path}` : ""}: ${issue.message}`);
    }
  }
}

const nullableId = v.nullable(idSchema);

/** Columns a backup row has beyond the page record. */
const ROW_EXTRAS: Partial<Record<BackupArray, v.GenericSchema>> = {
  lists: v.object({ parentId: v.optional(v.null()), dueDate: v.optional(v.nullable(v.string())) }),
};

const LINK_SCHEMAS: Partial<Record<BackupArray, v.GenericSchema>> = {
  taskLists: v.object({ taskId: idSchema, listId: idSchema, order: integerSchema }),
  taskTags: v.object({ taskId: idSchema, tagId: idSchema }),
  listProjects: v.object({ listId: idSchema, projectId: idSchema }),
  taskVersions: v.object({
    id: v.pipe(v.string(), v.minLength(1)),
    taskId: idSchema,
    snapshot: jsonObjectSchema,
    updatedAt: instantSchema,
    capturedAt: instantSchema,
  }),
};

/** A tag's update time may be absent in stores of older builds. */
const TAG_SCHEMA = v.object({ ...RECORD_SCHEMAS.tags.entries, updatedAt: v.nullable(instantSchema) });

/** Attachments carry no local path in a backup. */
const ATTACHMENT_SCHEMA = v.object({ ...RECORD_SCHEMAS.attachments.entries, localPath: v.optional(v.null()) });

function schemaOf(array: BackupArray): v.GenericSchema {
  if (array === "tags") return TAG_SCHEMA;
  if (array === "attachments") return ATTACHMENT_SCHEMA;
  return LINK_SCHEMAS[array] ?? (RECORD_SCHEMAS as Record<string, v.GenericSchema>)[array]!;
}

function isRow(value: unknown): value is BackupRow {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/**
 * Checks one section (`data` or `sharedSnapshot`) and answers it with every array present (absent ones empty).
 * Issues go to the budget; a spent budget throws BudgetSpent.
 */
export function checkSection(section: unknown, name: string, budget: IssueBudget): BackupData {
  const data = {} as BackupData;
  if (section === undefined || section === null) {
    if (section === null) budget.add(`${name}: not an object`);
    for (const array of BACKUP_ARRAYS) data[array] = [];
    return data;
  }
  if (!isRow(section)) {
    budget.add(`${name}: not an object`);
    for (const array of BACKUP_ARRAYS) data[array] = [];
    return data;
  }
  for (const array of BACKUP_ARRAYS) {
    const rows = section[array];
    data[array] = [];
    if (rows === undefined) continue;
    if (!Array.isArray(rows)) {
      budget.add(`${name}.${array}: not a list`);
      continue;
    }
    const schema = schemaOf(array);
    const extras = ROW_EXTRAS[array];
    rows.forEach((row: unknown, index) => {
      const where = `${name}.${array}.${index}`;
      if (!isRow(row)) {
        budget.add(`${where}: not an object`);
        return;
      }
      const before = budget.issues.length;
      budget.check(schema, row, where);
      if (extras) budget.check(extras, row, where);
      if (row.shareId !== undefined && !isValidId(row.shareId)) budget.add(`${where}.shareId: invalid id`);
      if (array === "tasks" && readRecurrenceRule(row.recurrence ?? null) === undefined) budget.add(`${where}.recurrence: not a repeat rule`);
      if (budget.issues.length === before) data[array].push(row);
    });
  }
  return data;
}

export const lockSchema = v.object({ entityType: v.picklist(["list", "project"]), entityId: idSchema });
export { nullableId };
