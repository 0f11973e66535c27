// "restore.upsert": one row of a backup file written over the store's row with the same key. The record's
// fields are read only through the fixed column lists below, so nothing of the file reaches the SQL text
// except as a bound value.
import { kNumber } from "../../config/k";
import { storedStatusOf, type TaskStatus } from "../../domain/model";
import type { RestoreEntity } from "../../domain/writeOps";
import type { Compilation, HandlerTable } from "./compilation";
import { Params, ROW_ORIGIN, type CompiledStatement } from "./statements";
import { jsonText, TASK_PATCH_COLUMNS, taskColumnValue, VERSIONED_TASK_COLUMNS } from "./taskColumns";

type Value = (row: Record<string, unknown>) => unknown;

/** A column and how its value is taken from the record. */
type Column = readonly [column: string, value: Value];

const field =
  (name: string, fallback: unknown = null): Value =>
  (row) =>
    row[name] === undefined ? fallback : row[name];
const flag = (name: string, fallback = false): Value => (row) => ((row[name] ?? fallback) ? 1 : 0);
const json = (name: string, fallback: string | null = null): Value => (row) => jsonText(row[name]) ?? fallback;

interface Target {
  table: string;
  key: readonly string[];
  columns: readonly Column[];
  /** A lifecycle table: updated_at takes the stamp when there is one, row_origin the store's origin. */
  lifecycle: boolean;
  /** Rows that exist are left as they are. */
  insertOnly?: boolean;
}

const LIFE: readonly Column[] = [
  ["created_at", field("createdAt")],
  ["updated_at", field("updatedAt")],
  ["deleted_at", field("deletedAt")],
];

/** A version's snapshot, page field names to the task's column names and stored values. */
const snapshotColumns: Value = (row) => {
  const snapshot = row.snapshot;
  if (snapshot === null || typeof snapshot !== "object") return "{}";
  const columns: Record<string, unknown> = {};
  for (const [name, column] of TASK_PATCH_COLUMNS) {
    const value = (snapshot as Record<string, unknown>)[name];
    if (value !== undefined && VERSIONED_TASK_COLUMNS.has(column)) columns[column] = taskColumnValue(name, value);
  }
  return JSON.stringify(columns);
};

const TARGETS: Readonly<Record<RestoreEntity, Target>> = {
  lists: {
    table: "lists",
    key: ["id"],
    lifecycle: true,
    columns: [
      ["id", field("id")],
      ["title", field("title")],
      ["color", field("color")],
      ['"order"', field("order", 0)],
      ["parent_id", () => null],
      ["due_date", field("dueDate")],
      ["is_default", flag("isDefault")],
      ["is_sample", flag("isSample")],
      ["extra_json", json("extra")],
      ...LIFE,
    ],
  },
  projects: {
    table: "projects",
    key: ["id"],
    lifecycle: true,
    columns: [
      ["id", field("id")],
      ["name", field("name")],
      ["color", field("color")],
      ['"order"', field("order", 0)],
      ["is_sample", flag("isSample")],
      ["extra_json", json("extra")],
      ...LIFE,
    ],
  },
  tags: {
    table: "tags",
    key: ["id"],
    lifecycle: true,
    columns: [
      ["id", field("id")],
      ["name", field("name")],
      ["color", field("color")],
      ["is_sample", flag("isSample")],
      ["extra_json", json("extra")],
      ["updated_at", field("updatedAt")],
      ["deleted_at", field("deletedAt")],
    ],
  },
  tasks: {
    table: "tasks",
    key: ["id"],
    lifecycle: true,
    columns: [
      ["id", field("id")],
      ["list_id", field("listId")],
      ["parent_id", field("parentId")],
      ["title", field("title")],
      ["description", field("notes")],
      ["status", (row) => storedStatusOf((row.status as TaskStatus | undefined) ?? "todo") ?? "open"],
      ["importance", field("importance", "none")],
      ["urgency", field("urgency", "none")],
      ["weight", (row) => row.effort ?? kNumber("effortDefault")],
      ["start_date", field("startDate")],
      ["due_date", field("dueDate")],
      ["due_time", field("dueTime")],
      ["reminder_offset_min", field("reminderOffsetMin")],
      ["recurrence", json("recurrence")],
      ['"order"', field("order", 0)],
      ["completed_at", field("completedAt")],
      ["auto_complete", flag("autoComplete", true)],
      ["time_estimate_seconds", field("estimateSeconds")],
      ["is_sample", flag("isSample")],
      ["extra_json", json("extra")],
      ...LIFE,
    ],
  },
  comments: {
    table: "comments",
    key: ["id"],
    lifecycle: true,
    columns: [
      ["id", field("id")],
      ["task_id", field("taskId")],
      ["body", field("body")],
      ["author_id", field("authorId")],
      ["author_name", field("authorName")],
      ["edited_at", field("editedAt")],
      ["extra_json", json("extra")],
      ...LIFE,
    ],
  },
  taskLists: {
    table: "task_lists",
    key: ["task_id", "list_id"],
    lifecycle: false,
    columns: [
      ["task_id", field("taskId")],
      ["list_id", field("listId")],
      ['"order"', field("order", 0)],
    ],
  },
  taskTags: {
    table: "task_tags",
    key: ["task_id", "tag_id"],
    lifecycle: false,
    columns: [
      ["task_id", field("taskId")],
      ["tag_id", field("tagId")],
    ],
  },
  listProjects: {
    table: "list_projects",
    key: ["list_id", "project_id"],
    lifecycle: false,
    columns: [
      ["list_id", field("listId")],
      ["project_id", field("projectId")],
    ],
  },
  attachments: {
    table: "attachments",
    key: ["id"],
    lifecycle: true,
    columns: [
      ["id", field("id")],
      ["task_id", field("taskId")],
      ["name", field("name")],
      ["path", () => ""],
      ["size", field("sizeBytes")],
      ["size_bytes", field("sizeBytes")],
      ["mime", field("mime")],
      ["added_by", field("addedBy")],
      ["extra_json", json("extra")],
      ...LIFE,
    ],
  },
  timeEntries: {
    table: "time_entries",
    key: ["id"],
    lifecycle: true,
    columns: [
      ["id", field("id")],
      ["task_id", field("taskId")],
      ["kind", field("kind")],
      ["seconds", field("seconds")],
      ["started_at", field("startedAt")],
      ["ended_at", field("endedAt")],
      ["device_id", field("deviceId")],
      ["author_id", field("authorId")],
      ...LIFE,
    ],
  },
  templates: {
    table: "templates",
    key: ["id"],
    lifecycle: true,
    columns: [
      ["id", field("id")],
      ["name", field("name")],
      ["payload_json", json("payload", "{}")],
      ["sort_order", field("sortOrder", 0)],
      ["is_sample", flag("isSample")],
      ...LIFE,
    ],
  },
  smartLists: {
    table: "smart_lists",
    key: ["id"],
    lifecycle: true,
    columns: [
      ["id", field("id")],
      ["name", field("name")],
      ["rules_json", json("rules", "{}")],
      ["sort_order", field("sortOrder", 0)],
      ["is_sample", flag("isSample")],
      ...LIFE,
    ],
  },
  dependencies: {
    table: "task_dependencies",
    key: ["id"],
    lifecycle: true,
    columns: [
      ["id", field("id")],
      ["predecessor_id", field("predecessorId")],
      ["successor_id", field("successorId")],
      ...LIFE,
    ],
  },
  events: {
    table: "events",
    key: ["id"],
    lifecycle: false,
    insertOnly: true,
    columns: [
      ["id", field("id")],
      ["at", field("at")],
      ["entity_type", field("entityType")],
      ["entity_id", field("entityId")],
      ["task_id", field("taskId")],
      ["kind", field("kind")],
      ["payload", json("payload", "{}")],
      ["actor_id", field("actorId")],
      ["actor_name", field("actorName")],
      ["actor_gender", field("actorGender")],
    ],
  },
  taskVersions: {
    table: "task_versions",
    key: ["id"],
    lifecycle: false,
    insertOnly: true,
    columns: [
      ["id", field("id")],
      ["task_id", field("taskId")],
      ["snapshot", snapshotColumns],
      ["updated_at", field("updatedAt")],
      ["captured_at", field("capturedAt")],
    ],
  },
};

/** Bound values one statement may carry; rows of one target that follow each other share a statement up to it. */
const VALUES_PER_STATEMENT = 2_000;

/** The statement the last row went to, while rows of the same target can still join it. */
interface OpenInsert {
  statement: CompiledStatement;
  target: Target;
  params: Params;
  tuples: string[];
  /** The statement's text, built again only when it is read after a row joined. */
  text: string | undefined;
}

const openInserts = new WeakMap<Compilation, OpenInsert>();

export const RESTORE_HANDLERS: HandlerTable = {
  async "restore.upsert"(op, c) {
    const target = TARGETS[op.entity];
    if (!target) throw new TypeError(`restore.upsert: unknown entity ${JSON.stringify(op.entity)}`);
    const names: string[] = [];
    for (const [column] of target.columns) names.push(column);
    if (target.lifecycle) names.push("row_origin");
    // A restore writes thousands of rows of one table in a row: they join one multi-row insert, which the
    // store runs row by row with the same conflict rule, so the result is the same as one statement each.
    const open = openInserts.get(c);
    const joins =
      open !== undefined &&
      open.target === target &&
      c.statements[c.statements.length - 1] === open.statement &&
      open.params.values.length + names.length <= VALUES_PER_STATEMENT;
    const p = joins ? open.params : new Params();
    const values: string[] = [];
    for (const [column, value] of target.columns) {
      const stamped = target.lifecycle && column === "updated_at" && op.stamp !== null;
      values.push(p.add(stamped ? op.stamp : value(op.row)));
    }
    if (target.lifecycle) values.push(ROW_ORIGIN);
    const head = `INSERT INTO ${target.table} (${names.join(", ")})`;
    if (target.table === "task_versions") {
      // A version is added only when no row has its id; the store numbers it.
      const id = values[0]!;
      c.add({ sql: `${head} SELECT ${values.join(", ")} WHERE NOT EXISTS (SELECT 1 FROM task_versions WHERE id = ${id})`, params: p.values });
      return;
    }
    if (joins) {
      open.tuples.push(`(${values.join(", ")})`);
      open.text = undefined;
      return;
    }
    const others = names.filter((name) => !target.key.includes(name));
    const onConflict =
      target.insertOnly || others.length === 0
        ? "DO NOTHING"
        : `DO UPDATE SET ${others.map((name) => `${name} = excluded.${name}`).join(", ")}`;
    const tail = `ON CONFLICT(${target.key.join(", ")}) ${onConflict}`;
    const insert: OpenInsert = { statement: { sql: "", params: p.values }, target, params: p, tuples: [`(${values.join(", ")})`], text: undefined };
    Object.defineProperty(insert.statement, "sql", {
      enumerable: true,
      get: () => (insert.text ??= `${head} VALUES ${insert.tuples.join(", ")} ${tail}`),
    });
    c.add(insert.statement);
    openInserts.set(c, insert);
  },
};
