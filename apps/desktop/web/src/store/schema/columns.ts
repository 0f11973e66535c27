// Columns that migrations 20 and later add to existing tables. Each entry's statement is fixed text; the
// migration runner adds an entry only when the table lacks that column.

export interface AddedColumn {
  table: string;
  column: string;
  statement: string;
}

function add(table: string, column: string, definition: string): AddedColumn {
  return { table, column, statement: `ALTER TABLE ${table} ADD COLUMN ${column} ${definition}` };
}

const FLAG = "INTEGER NOT NULL DEFAULT 0";

export const COLUMNS_V20: readonly AddedColumn[] = [
  add("lists", "deleted_at", "TEXT"),
  add("lists", "row_origin", "TEXT"),
  add("lists", "is_sample", FLAG),
  add("lists", "extra_json", "TEXT"),
  add("lists", "is_default", FLAG),
  add("projects", "deleted_at", "TEXT"),
  add("projects", "row_origin", "TEXT"),
  add("projects", "is_sample", FLAG),
  add("projects", "extra_json", "TEXT"),
  add("tasks", "deleted_at", "TEXT"),
  add("tasks", "row_origin", "TEXT"),
  add("tasks", "is_sample", FLAG),
  add("tasks", "extra_json", "TEXT"),
  add("tags", "updated_at", "TEXT"),
  add("tags", "deleted_at", "TEXT"),
  add("tags", "row_origin", "TEXT"),
  add("tags", "is_sample", FLAG),
  add("tags", "extra_json", "TEXT"),
  add("comments", "deleted_at", "TEXT"),
  add("comments", "row_origin", "TEXT"),
  add("comments", "extra_json", "TEXT"),
  add("attachments", "extra_json", "TEXT"),
];

export const COLUMNS_V21: readonly AddedColumn[] = [
  add("tasks", "due_time", "TEXT"),
  add("tasks", "reminder_offset_min", "INTEGER"),
];

export const COLUMNS_V24: readonly AddedColumn[] = [
  add("comments", "author_id", "TEXT"),
  add("comments", "author_name", "TEXT"),
  add("comments", "edited_at", "TEXT"),
  add("events", "actor_id", "TEXT"),
  add("events", "actor_name", "TEXT"),
  add("events", "actor_gender", "TEXT"),
  add("attachments", "added_by", "TEXT"),
  add("attachments", "mime", "TEXT"),
  add("attachments", "size_bytes", "INTEGER"),
  add("attachments", "updated_at", "TEXT"),
  add("attachments", "deleted_at", "TEXT"),
  add("attachments", "row_origin", "TEXT"),
];

export const COLUMNS_V26: readonly AddedColumn[] = [add("sync_ctl", "proto", "INTEGER NOT NULL DEFAULT 2")];
