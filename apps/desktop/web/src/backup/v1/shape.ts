// Reading an earlier generation's store (opened read-only) into its data set: only the columns that exist,
// renamed to the data set's field names.
import { LegacyImportError } from "../../domain/errors";
import type { Instant } from "../../domain/model";
import type { Row, SqlExecutor } from "../../store/executor";

type Fields = readonly (readonly [column: string, field: string])[];

const TABLES: Readonly<Record<string, readonly [table: string, fields: Fields]>> = {
  lists: ["lists", [["id", "id"], ["title", "title"], ["due_date", "dueDate"], ["color", "color"], ["order", "order"], ["parent_id", "parentId"], ["locked", "locked"], ["created_at", "createdAt"], ["updated_at", "updatedAt"]]],
  projects: ["projects", [["id", "id"], ["name", "name"], ["color", "color"], ["order", "order"], ["locked", "locked"], ["created_at", "createdAt"], ["updated_at", "updatedAt"]]],
  tags: ["tags", [["id", "id"], ["name", "name"], ["color", "color"]]],
  tasks: [
    "tasks",
    [
      ["id", "id"], ["list_id", "listId"], ["title", "title"], ["description", "description"], ["status", "status"], ["importance", "importance"],
      ["urgency", "urgency"], ["weight", "weight"], ["start_date", "startDate"], ["due_date", "dueDate"], ["order", "order"], ["completed_at", "completedAt"],
      ["parent_id", "parentId"], ["auto_complete", "autoComplete"], ["recurrence", "recurrence"], ["time_spent_seconds", "timeSpentSeconds"],
      ["timer_started_at", "timerStartedAt"], ["time_estimate_seconds", "timeEstimateSeconds"], ["created_at", "createdAt"], ["updated_at", "updatedAt"],
    ],
  ],
  comments: ["comments", [["id", "id"], ["task_id", "taskId"], ["body", "body"], ["created_at", "createdAt"], ["updated_at", "updatedAt"]]],
  attachments: ["attachments", [["id", "id"], ["task_id", "taskId"], ["name", "name"], ["path", "path"], ["size", "size"], ["created_at", "createdAt"]]],
  listProjects: ["list_projects", [["list_id", "listId"], ["project_id", "projectId"]]],
  taskLists: ["task_lists", [["task_id", "taskId"], ["list_id", "listId"], ["order", "order"]]],
  taskTags: ["task_tags", [["task_id", "taskId"], ["tag_id", "tagId"]]],
};

export interface V1Shape {
  schemaVersion: number;
  exportedAt: Instant;
  app: "nimbra";
  data: Record<string, Record<string, unknown>[]>;
}

const quoted = (name: string) => `"${name.replaceAll('"', '""')}"`;

async function readTable(executor: SqlExecutor, table: string, fields: Fields): Promise<Record<string, unknown>[]> {
  // The column names come from the fixed table above; the store only says which of them exist.
  const present = new Set((await executor.select("SELECT name FROM pragma_table_info($1)", [table])).map((r: Row) => r.name));
  const columns = fields.filter(([column]) => present.has(column));
  if (columns.length === 0) return [];
  const rows = await executor.select(`SELECT ${columns.map(([c]) => quoted(c)).join(", ")} FROM ${quoted(table)}`);
  return rows.map((row) => Object.fromEntries(columns.map(([column, field]) => [field, row[column]])));
}

/** The data set of the store behind `executor`; a store without a version is not one of this product's. */
export async function readV1Shape(executor: SqlExecutor, now: Instant): Promise<V1Shape> {
  let version: unknown;
  try {
    version = (await executor.select("SELECT version FROM schema_meta WHERE id = 1"))[0]?.version;
  } catch {
    version = undefined;
  }
  if (typeof version !== "number" || version === 0) throw new LegacyImportError("not_nimbra");
  const data: Record<string, Record<string, unknown>[]> = {};
  for (const [name, [table, fields]] of Object.entries(TABLES)) data[name] = await readTable(executor, table, fields);
  const flag = (value: unknown) => value === true || value === 1;
  for (const row of [...data.lists!, ...data.projects!]) if ("locked" in row) row.locked = flag(row.locked);
  const tagsById = new Map(data.tags!.map((t) => [t.id, t]));
  const tagsOf = new Map<unknown, Record<string, unknown>[]>();
  for (const link of data.taskTags!) {
    const tag = tagsById.get(link.tagId);
    if (tag) tagsOf.set(link.taskId, [...(tagsOf.get(link.taskId) ?? []), { id: tag.id, name: tag.name, color: tag.color ?? null }]);
  }
  for (const task of data.tasks!) {
    if ("autoComplete" in task) task.autoComplete = flag(task.autoComplete);
    if (typeof task.recurrence === "string") {
      try {
        task.recurrence = JSON.parse(task.recurrence);
      } catch {
        task.recurrence = null;
      }
    }
    task.tags = (tagsOf.get(task.id) ?? []).sort((a, b) => String(a.name).localeCompare(String(b.name)));
  }
  delete data.taskTags;
  return { schemaVersion: version, exportedAt: now, app: "nimbra", data };
}
