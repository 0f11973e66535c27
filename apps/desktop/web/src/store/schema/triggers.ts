// The trigger that keeps task versions, in its three forms. Each form snapshots the previous values of the
// versioned columns when at least one of them changed; changes of order, home list, parent, completion time,
// deletion, estimate, extra fields and the sample flag make no version.

export const DROP_VERSION_TRIGGER = "DROP TRIGGER IF EXISTS task_version_capture";

/** The twelve versioned columns, in snapshot order. */
export const VERSIONED_COLUMNS = [
  "title",
  "description",
  "status",
  "due_date",
  "due_time",
  "reminder_offset_min",
  "start_date",
  "importance",
  "urgency",
  "weight",
  "recurrence",
  "auto_complete",
] as const;

/** The ten fields of the first two forms: the twelve without the due time and the reminder. */
const FIRST_FIELDS = VERSIONED_COLUMNS.filter((c) => c !== "due_time" && c !== "reminder_offset_min");

const SILENT_WHILE_APPLYING = "COALESCE((SELECT applying FROM sync_ctl WHERE id = 1), 0) = 0";

function changed(fields: readonly string[]): string {
  return fields.map((f) => `OLD.${f} IS NOT NEW.${f}`).join(" OR ");
}

function snapshot(fields: readonly string[]): string {
  return `json_object(${fields.map((f) => `'${f}', OLD.${f}`).join(", ")})`;
}

function versionTrigger(fields: readonly string[], form: "first" | "keyed"): string {
  const when = form === "first" ? changed(fields) : `(${changed(fields)}) AND ${SILENT_WHILE_APPLYING}`;
  const columns = form === "first" ? "task_id" : "id, task_id";
  const values = form === "first" ? "OLD.id" : "lower(hex(randomblob(16))), OLD.id";
  return `CREATE TRIGGER task_version_capture AFTER UPDATE ON tasks
WHEN ${when}
BEGIN
  INSERT INTO task_versions (${columns}, snapshot, updated_at, captured_at)
  VALUES (${values}, ${snapshot(fields)}, OLD.updated_at, NEW.updated_at);
END`;
}

/** v17: ten fields, no id, no silence while sync applies. */
export const VERSION_TRIGGER_V17 = versionTrigger(FIRST_FIELDS, "first");

/** v18: the same ten fields, a random id, silent while sync applies. */
export const VERSION_TRIGGER_V18 = versionTrigger(FIRST_FIELDS, "keyed");

/** v21, the form of the current schema: twelve fields. */
export const VERSION_TRIGGER = versionTrigger(VERSIONED_COLUMNS, "keyed");

/** The synchronised tables, in the order their capture triggers are dropped. */
export const SYNCHRONISED_TABLES = [
  "lists",
  "projects",
  "tags",
  "tasks",
  "comments",
  "task_lists",
  "task_tags",
  "list_projects",
  "events",
  "task_versions",
  "attachments",
  "time_entries",
  "templates",
  "smart_lists",
  "task_dependencies",
] as const;

/** v26: the sync binding installs its capture triggers itself; the migrated schema has none. */
export const DROP_CAPTURE_TRIGGERS = SYNCHRONISED_TABLES.flatMap((table) =>
  ["_ai", "_au", "_ad"].map((suffix) => `DROP TRIGGER IF EXISTS sync_cap_${table}${suffix}`),
);
