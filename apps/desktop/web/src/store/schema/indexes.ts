// The store's 31 indexes, each with the migration that creates it.

function index(name: string, on: string, unique = false): string {
  return `CREATE ${unique ? "UNIQUE " : ""}INDEX IF NOT EXISTS ${name} ON ${on}`;
}

export const INDEXES_V1 = [
  index("idx_tasks_list_id", "tasks(list_id)"),
  index("idx_tasks_due_date", "tasks(due_date)"),
  index("idx_tasks_status", "tasks(status)"),
];
export const INDEXES_V2 = [
  index("idx_task_tags_tag_id", "task_tags(tag_id)"),
  index("idx_task_tags_task_id", "task_tags(task_id)"),
];
export const INDEXES_V3 = [index("idx_tasks_parent_id", "tasks(parent_id)")];
export const INDEXES_V4 = [
  index("idx_list_projects_project_id", "list_projects(project_id)"),
  index("idx_list_projects_list_id", "list_projects(list_id)"),
];
export const INDEXES_V6 = [index("idx_attachments_task_id", "attachments(task_id)")];
export const INDEXES_V7 = [index("idx_task_lists_list_id", "task_lists(list_id)")];
export const INDEXES_V8 = [index("idx_comments_task_id", "comments(task_id)")];
export const INDEXES_V16 = [
  index("idx_events_at", "events(at)"),
  index("idx_events_task_id", "events(task_id)"),
  index("idx_events_entity", "events(entity_type, entity_id)"),
];
export const INDEXES_V17 = [index("idx_task_versions_task_id", "task_versions(task_id)")];
export const INDEXES_V18 = [index("idx_task_versions_id", "task_versions(id)", true)];
export const INDEXES_V19 = [index("idx_row_shares_share", "row_shares(share_id)")];
export const INDEXES_V20 = [
  index("idx_lists_deleted_at", "lists(deleted_at)"),
  index("idx_projects_deleted_at", "projects(deleted_at)"),
  index("idx_tasks_deleted_at", "tasks(deleted_at)"),
  index("idx_tags_deleted_at", "tags(deleted_at)"),
  index("idx_comments_deleted_at", "comments(deleted_at)"),
  index("idx_tasks_completed_at", "tasks(completed_at)"),
  index("idx_events_kind_at", "events(kind, at)"),
];
export const INDEXES_V22 = [
  index("idx_time_entries_task_id", "time_entries(task_id)"),
  index("idx_time_entries_started_at", "time_entries(started_at)"),
];
export const INDEXES_V24 = [
  index("ux_task_dependencies_pair", "task_dependencies(predecessor_id, successor_id)", true),
  index("idx_task_dependencies_successor", "task_dependencies(successor_id)"),
];
export const INDEXES_V25 = [index("idx_pending_commits_commit_at", "pending_commits(commit_at)")];
export const INDEXES_V26 = [
  index("idx_sync_outbox_share_seq", "sync_outbox(share_id, seq)"),
  index("idx_sync_outbox_entity_id", "sync_outbox(entity, id)"),
];
