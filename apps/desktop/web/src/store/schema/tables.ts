// The local store's tables as each migration creates them. A table that later migrations widen is created
// here in its first shape; the columns added later are in ./columns.ts. Every statement is fixed text.

export const CREATE_LISTS = `CREATE TABLE IF NOT EXISTS lists (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  due_date TEXT,
  color TEXT,
  "order" INTEGER NOT NULL,
  parent_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`;

export const CREATE_TASKS = `CREATE TABLE IF NOT EXISTS tasks (
  id TEXT PRIMARY KEY,
  list_id TEXT NOT NULL,
  title TEXT NOT NULL,
  status TEXT NOT NULL,
  due_date TEXT,
  "order" INTEGER NOT NULL,
  completed_at TEXT,
  parent_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY (list_id) REFERENCES lists(id) ON DELETE CASCADE
)`;

export const CREATE_TAGS = `CREATE TABLE IF NOT EXISTS tags (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  color TEXT
)`;

export const CREATE_TASK_TAGS = `CREATE TABLE IF NOT EXISTS task_tags (
  task_id TEXT NOT NULL,
  tag_id TEXT NOT NULL,
  PRIMARY KEY (task_id, tag_id),
  FOREIGN KEY (task_id) REFERENCES tasks(id) ON DELETE CASCADE,
  FOREIGN KEY (tag_id) REFERENCES tags(id) ON DELETE CASCADE
)`;

export const CREATE_PROJECTS = `CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  color TEXT,
  "order" INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`;

export const CREATE_LIST_PROJECTS = `CREATE TABLE IF NOT EXISTS list_projects (
  list_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  PRIMARY KEY (list_id, project_id),
  FOREIGN KEY (list_id) REFERENCES lists(id) ON DELETE CASCADE,
  FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE
)`;

export const CREATE_ATTACHMENTS = `CREATE TABLE IF NOT EXISTS attachments (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL,
  name TEXT NOT NULL,
  path TEXT NOT NULL,
  size INTEGER,
  created_at TEXT NOT NULL,
  FOREIGN KEY (task_id) REFERENCES tasks(id) ON DELETE CASCADE
)`;

export const CREATE_TASK_LISTS = `CREATE TABLE IF NOT EXISTS task_lists (
  task_id TEXT NOT NULL,
  list_id TEXT NOT NULL,
  "order" INTEGER NOT NULL,
  PRIMARY KEY (task_id, list_id),
  FOREIGN KEY (task_id) REFERENCES tasks(id) ON DELETE CASCADE,
  FOREIGN KEY (list_id) REFERENCES lists(id) ON DELETE CASCADE
)`;

export const CREATE_COMMENTS = `CREATE TABLE IF NOT EXISTS comments (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY (task_id) REFERENCES tasks(id) ON DELETE CASCADE
)`;

export const CREATE_EVENTS = `CREATE TABLE IF NOT EXISTS events (
  id TEXT PRIMARY KEY,
  at TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  task_id TEXT,
  kind TEXT NOT NULL,
  payload TEXT NOT NULL
)`;

export const CREATE_TASK_VERSIONS = `CREATE TABLE IF NOT EXISTS task_versions (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id TEXT NOT NULL,
  snapshot TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  captured_at TEXT NOT NULL
)`;

export const CREATE_SYNC_CTL = `CREATE TABLE IF NOT EXISTS sync_ctl (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  applying INTEGER NOT NULL DEFAULT 0,
  origin TEXT NOT NULL
)`;

export const CREATE_ROW_SHARES = `CREATE TABLE IF NOT EXISTS row_shares (
  entity TEXT NOT NULL,
  id TEXT NOT NULL,
  share_id TEXT NOT NULL,
  PRIMARY KEY (entity, id)
)`;

export const CREATE_SHARES = `CREATE TABLE IF NOT EXISTS shares (
  id TEXT PRIMARY KEY,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  title TEXT NOT NULL,
  role TEXT NOT NULL,
  status TEXT NOT NULL,
  owner_user_id TEXT,
  updated_at TEXT NOT NULL
)`;

export const CREATE_TIME_ENTRIES = `CREATE TABLE IF NOT EXISTS time_entries (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  seconds INTEGER NOT NULL,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  device_id TEXT NOT NULL,
  author_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  row_origin TEXT
)`;

export const CREATE_TIMER_STATE = `CREATE TABLE IF NOT EXISTS timer_state (
  task_id TEXT PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
  state TEXT NOT NULL CHECK (state IN ('running', 'paused', 'paused_idle')),
  session_started_at TEXT NOT NULL,
  segment_started_at TEXT,
  banked_s INTEGER NOT NULL DEFAULT 0,
  paused_at TEXT,
  pause_reason TEXT CHECK (pause_reason IS NULL OR pause_reason IN ('user', 'idle', 'focus_end')),
  idle_pending_s INTEGER NOT NULL DEFAULT 0,
  focus_started_at TEXT,
  focus_length_min INTEGER,
  focus_state TEXT CHECK (focus_state IS NULL OR focus_state IN ('running', 'ended')),
  last_alive_at TEXT
)`;

export const CREATE_TEMPLATES = `CREATE TABLE IF NOT EXISTS templates (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  is_sample INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  row_origin TEXT
)`;

export const CREATE_SMART_LISTS = `CREATE TABLE IF NOT EXISTS smart_lists (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  rules_json TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  is_sample INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  row_origin TEXT
)`;

export const CREATE_TASK_DEPENDENCIES = `CREATE TABLE IF NOT EXISTS task_dependencies (
  id TEXT PRIMARY KEY,
  predecessor_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  successor_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT,
  row_origin TEXT
)`;

export const CREATE_ATTACHMENT_FILES = `CREATE TABLE IF NOT EXISTS attachment_files (
  attachment_id TEXT PRIMARY KEY REFERENCES attachments(id) ON DELETE CASCADE,
  local_path TEXT NOT NULL
)`;

export const CREATE_LOCAL_LOCKS = `CREATE TABLE IF NOT EXISTS local_locks (
  entity_type TEXT NOT NULL CHECK (entity_type IN ('list', 'project')),
  entity_id TEXT NOT NULL,
  PRIMARY KEY (entity_type, entity_id)
)`;

export const CREATE_REMINDER_LEDGER = `CREATE TABLE IF NOT EXISTS reminder_ledger (
  task_id TEXT PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
  fire_signature TEXT NOT NULL,
  fired_at TEXT,
  snoozed_until TEXT
)`;

export const CREATE_DEVICE_META = `CREATE TABLE IF NOT EXISTS device_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
)`;

export const CREATE_PENDING_COMMITS = `CREATE TABLE IF NOT EXISTS pending_commits (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  payload TEXT NOT NULL,
  commit_at TEXT NOT NULL,
  created_at TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0
)`;

export const CREATE_SYNC_OUTBOX = `CREATE TABLE IF NOT EXISTS sync_outbox (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  entity TEXT NOT NULL,
  id TEXT NOT NULL,
  op TEXT NOT NULL,
  data TEXT,
  updated_at TEXT NOT NULL,
  origin TEXT NOT NULL,
  share_id TEXT
)`;

export const CREATE_SYNC_META = `CREATE TABLE IF NOT EXISTS sync_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
)`;

/** Created by the migration runner before the first migration; not part of any rung. */
export const CREATE_SCHEMA_META = `CREATE TABLE IF NOT EXISTS schema_meta (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  version INTEGER NOT NULL
)`;
