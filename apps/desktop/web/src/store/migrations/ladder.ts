// The migration ladder: one rung per schema version, 1 to 26. Rungs 1 to 19 come from the earlier generation
// and go together as one batch, or one statement at a time where a step is already done; rungs 20 to 26 run
// as one atomic batch each (see ./runner.ts).
import type { Zone } from "../../domain/dates";
import { TAG_UPDATED_AT_FALLBACK, type Instant } from "../../domain/model";
import type { SqlExecutor, Statement } from "../executor";
import { COLUMNS_V20, COLUMNS_V21, COLUMNS_V24, COLUMNS_V26, type AddedColumn } from "../schema/columns";
import * as ix from "../schema/indexes";
import * as t from "../schema/tables";
import {
  DROP_CAPTURE_TRIGGERS,
  DROP_VERSION_TRIGGER,
  VERSION_TRIGGER,
  VERSION_TRIGGER_V17,
  VERSION_TRIGGER_V18,
} from "../schema/triggers";
import { legacyDateStatements } from "./legacyDates";

export type MigrationRole = "client" | "server";

export interface DataStepContext {
  executor: SqlExecutor;
  role: MigrationRole;
  zone: Zone;
  now: Instant;
}

export interface Migration {
  version: number;
  ddl: readonly string[];
  /** Rungs 20 and up: columns added only where the table lacks them. */
  addColumns?: readonly AddedColumn[];
  data?: {
    roles: readonly MigrationRole[];
    build(context: DataStepContext): Statement[] | Promise<Statement[]>;
  };
}

const BOTH_ROLES: readonly MigrationRole[] = ["client", "server"];

/** The version the ladder ends at. */
export const LATEST_SCHEMA_VERSION = 26;

export const LADDER: readonly Migration[] = [
  { version: 1, ddl: [t.CREATE_LISTS, t.CREATE_TASKS, ...ix.INDEXES_V1] },
  {
    version: 2,
    ddl: [
      "ALTER TABLE tasks ADD COLUMN description TEXT",
      "ALTER TABLE tasks ADD COLUMN priority TEXT NOT NULL DEFAULT 'none'",
      "ALTER TABLE tasks ADD COLUMN urgency TEXT NOT NULL DEFAULT 'none'",
      t.CREATE_TAGS,
      t.CREATE_TASK_TAGS,
      ...ix.INDEXES_V2,
    ],
  },
  { version: 3, ddl: ["ALTER TABLE tasks ADD COLUMN auto_complete INTEGER NOT NULL DEFAULT 1", ...ix.INDEXES_V3] },
  { version: 4, ddl: [t.CREATE_PROJECTS, t.CREATE_LIST_PROJECTS, ...ix.INDEXES_V4] },
  {
    version: 5,
    ddl: [
      "ALTER TABLE lists ADD COLUMN locked INTEGER NOT NULL DEFAULT 0",
      "ALTER TABLE projects ADD COLUMN locked INTEGER NOT NULL DEFAULT 0",
    ],
  },
  { version: 6, ddl: [t.CREATE_ATTACHMENTS, ...ix.INDEXES_V6] },
  {
    version: 7,
    ddl: [
      t.CREATE_TASK_LISTS,
      ...ix.INDEXES_V7,
      // Every root task becomes a member of its home list at its own order.
      `INSERT OR IGNORE INTO task_lists (task_id, list_id, "order") SELECT id, list_id, "order" FROM tasks WHERE parent_id IS NULL`,
    ],
  },
  { version: 8, ddl: [t.CREATE_COMMENTS, ...ix.INDEXES_V8] },
  { version: 9, ddl: ["ALTER TABLE tasks RENAME COLUMN priority TO importance"] },
  { version: 10, ddl: ["ALTER TABLE tasks ADD COLUMN start_date TEXT"] },
  {
    version: 11,
    ddl: [
      "UPDATE tasks SET importance = 'medium' WHERE importance = 'none'",
      "UPDATE tasks SET urgency = 'medium' WHERE urgency = 'none'",
    ],
  },
  { version: 12, ddl: ["ALTER TABLE tasks ADD COLUMN weight INTEGER NOT NULL DEFAULT 1"] },
  { version: 13, ddl: ["ALTER TABLE tasks ADD COLUMN recurrence TEXT"] },
  {
    version: 14,
    ddl: [
      "ALTER TABLE tasks ADD COLUMN time_spent_seconds INTEGER NOT NULL DEFAULT 0",
      "ALTER TABLE tasks ADD COLUMN timer_started_at TEXT",
    ],
  },
  { version: 15, ddl: ["ALTER TABLE tasks ADD COLUMN time_estimate_seconds INTEGER"] },
  { version: 16, ddl: [t.CREATE_EVENTS, ...ix.INDEXES_V16] },
  { version: 17, ddl: [t.CREATE_TASK_VERSIONS, ...ix.INDEXES_V17, VERSION_TRIGGER_V17] },
  {
    version: 18,
    ddl: [
      t.CREATE_SYNC_CTL,
      "ALTER TABLE task_versions ADD COLUMN id TEXT",
      "UPDATE task_versions SET id = task_id || ':' || seq WHERE id IS NULL",
      ...ix.INDEXES_V18,
      DROP_VERSION_TRIGGER,
      VERSION_TRIGGER_V18,
    ],
  },
  { version: 19, ddl: [t.CREATE_ROW_SHARES, ...ix.INDEXES_V19, t.CREATE_SHARES] },
  {
    version: 20,
    ddl: ix.INDEXES_V20,
    addColumns: COLUMNS_V20,
    data: {
      roles: BOTH_ROLES,
      build: () => [{ sql: "UPDATE tags SET updated_at = $1 WHERE updated_at IS NULL", params: [TAG_UPDATED_AT_FALLBACK] }],
    },
  },
  {
    version: 21,
    ddl: [DROP_VERSION_TRIGGER, VERSION_TRIGGER],
    addColumns: COLUMNS_V21,
    data: { roles: ["client"], build: ({ executor, zone }) => legacyDateStatements(executor, zone) },
  },
  {
    version: 22,
    ddl: [t.CREATE_TIME_ENTRIES, ...ix.INDEXES_V22, t.CREATE_TIMER_STATE],
    data: {
      roles: BOTH_ROLES,
      // The time kept on a task row becomes one entry of kind "import".
      build: () => [
        {
          sql: `INSERT OR IGNORE INTO time_entries (id, task_id, kind, seconds, started_at, ended_at, device_id,
  author_id, created_at, updated_at, deleted_at, row_origin)
SELECT 'te_imp_' || id, id, 'import', time_spent_seconds, updated_at, NULL, $1, NULL, updated_at, updated_at, NULL, NULL
FROM tasks WHERE time_spent_seconds > 0`,
          params: ["v19-import"],
        },
      ],
    },
  },
  { version: 23, ddl: [t.CREATE_TEMPLATES, t.CREATE_SMART_LISTS] },
  {
    version: 24,
    ddl: [t.CREATE_TASK_DEPENDENCIES, ...ix.INDEXES_V24, t.CREATE_ATTACHMENT_FILES],
    addColumns: COLUMNS_V24,
    data: {
      roles: BOTH_ROLES,
      // The local path moves out of the synchronised row into the device's own table.
      build: () =>
        [
          "UPDATE attachments SET size_bytes = size WHERE size_bytes IS NULL AND size IS NOT NULL",
          "UPDATE attachments SET updated_at = created_at WHERE updated_at IS NULL",
          "INSERT OR IGNORE INTO attachment_files (attachment_id, local_path) SELECT id, path FROM attachments WHERE path <> ''",
          "UPDATE attachments SET path = '' WHERE path <> ''",
        ].map((sql) => ({ sql })),
    },
  },
  {
    version: 25,
    ddl: [t.CREATE_LOCAL_LOCKS, t.CREATE_REMINDER_LEDGER, t.CREATE_DEVICE_META, t.CREATE_PENDING_COMMITS, ...ix.INDEXES_V25],
  },
  {
    version: 26,
    ddl: [t.CREATE_SYNC_OUTBOX, ...ix.INDEXES_V26, t.CREATE_SYNC_META, ...DROP_CAPTURE_TRIGGERS],
    addColumns: COLUMNS_V26,
  },
];
