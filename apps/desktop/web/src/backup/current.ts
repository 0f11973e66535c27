// The rows of the open store as backup records: every table read in one pass, and the share each row belongs to.
import type { Id } from "../domain/model";
import type { JsonObject } from "../domain/writeOps";
import { Store } from "../store/repositories/context";
import type { Repositories } from "../store/repositories";
import {
  decodeAttachment,
  decodeComment,
  decodeDependency,
  decodeEvent,
  decodeList,
  decodeLock,
  decodeProject,
  decodeRowShare,
  decodeShare,
  decodeSmartList,
  decodeTag,
  decodeTask,
  decodeTemplate,
  decodeTimeEntry,
  decodeVersion,
} from "../store/repositories/records";
import type { RecordDecoder } from "../store/repositories/rowReading";
import { emptyBackupData, type BackupArray, type BackupData, type BackupLock } from "./format";

/** The entity word under which row_shares registers the rows of each array. */
export const SHARE_ENTITY: Readonly<Record<BackupArray, string>> = {
  lists: "list",
  projects: "project",
  tags: "tag",
  tasks: "task",
  comments: "comment",
  taskLists: "task_list",
  taskTags: "task_tag",
  listProjects: "list_project",
  attachments: "attachment",
  timeEntries: "time_entry",
  templates: "template",
  smartLists: "smart_list",
  dependencies: "task_dependency",
  events: "event",
  taskVersions: "task_version",
};

export interface ShareMark {
  shareId: Id;
  /** The share is active and the user owns it. */
  own: boolean;
  active: boolean;
}

export interface CurrentRows {
  /** Live rows of every array (all events and versions). */
  rows: BackupData;
  locks: BackupLock[];
  /** The share of a row: by entity word and id. */
  shareOf(array: BackupArray, id: Id): ShareMark | null;
}

const toRecord = <T>(value: T) => value as unknown as JsonObject;

async function read<T>(store: Store, table: string, decode: RecordDecoder<T>, sql: string): Promise<JsonObject[]> {
  return (await store.records(table, decode, sql)).map(toRecord);
}

/**
 * Reads what an export needs of the store behind `repos`.
 *
 *     const current = await readCurrentRows(repos);
 */
export async function readCurrentRows(repos: Repositories): Promise<CurrentRows> {
  const store = new Store(repos.context);
  const rows = emptyBackupData();
  const live = "deleted_at IS NULL";
  const [lists, listDue] = await Promise.all([
    read(store, "lists", decodeList, `SELECT * FROM lists WHERE ${live} ORDER BY "order", created_at, id`),
    store.select(`SELECT id, due_date FROM lists WHERE ${live}`),
  ]);
  const dueOf = new Map(listDue.map((r) => [r.id as string, (r.due_date as string | null) ?? null]));
  rows.lists = lists.map((l) => ({ ...l, parentId: null, dueDate: dueOf.get(l.id as string) ?? null }));
  rows.projects = await read(store, "projects", decodeProject, `SELECT * FROM projects WHERE ${live} ORDER BY "order", created_at, id`);
  rows.tags = await read(store, "tags", decodeTag, `SELECT * FROM tags WHERE ${live} ORDER BY name, id`);
  rows.tasks = await read(store, "tasks", decodeTask, `SELECT * FROM tasks WHERE ${live} ORDER BY list_id, parent_id, "order", id`);
  const taskIds = new Set(rows.tasks.map((t) => t.id as Id));
  const ofLiveTask = (row: JsonObject) => taskIds.has(row.taskId as Id);
  rows.comments = (await read(store, "comments", decodeComment, `SELECT * FROM comments WHERE ${live} ORDER BY created_at, id`)).filter(ofLiveTask);
  rows.taskLists = (await store.select(`SELECT task_id, list_id, "order" FROM task_lists ORDER BY list_id, "order", task_id`)).map((r) => ({
    taskId: r.task_id,
    listId: r.list_id,
    order: r.order,
  }));
  rows.taskTags = (await store.select("SELECT task_id, tag_id FROM task_tags ORDER BY task_id, tag_id")).map((r) => ({ taskId: r.task_id, tagId: r.tag_id }));
  rows.listProjects = (await store.select("SELECT list_id, project_id FROM list_projects ORDER BY list_id, project_id")).map((r) => ({
    listId: r.list_id,
    projectId: r.project_id,
  }));
  rows.attachments = (await read(store, "attachments", decodeAttachment, `SELECT * FROM attachments WHERE ${live} ORDER BY created_at, id`))
    .filter(ofLiveTask)
    .map(({ localPath: _path, ...rest }) => rest);
  rows.timeEntries = (await read(store, "time_entries", decodeTimeEntry, `SELECT * FROM time_entries WHERE ${live} ORDER BY started_at, id`)).filter(ofLiveTask);
  rows.templates = await read(store, "templates", decodeTemplate, `SELECT * FROM templates WHERE ${live} ORDER BY sort_order, id`);
  rows.smartLists = await read(store, "smart_lists", decodeSmartList, `SELECT * FROM smart_lists WHERE ${live} ORDER BY sort_order, id`);
  rows.dependencies = await read(store, "task_dependencies", decodeDependency, `SELECT * FROM task_dependencies WHERE ${live} ORDER BY id`);
  rows.events = (await read(store, "events", decodeEvent, "SELECT rowid AS seq, * FROM events ORDER BY at DESC, rowid DESC")).map(({ seq: _seq, ...rest }) => rest);
  rows.taskVersions = (await read(store, "task_versions", decodeVersion, "SELECT * FROM task_versions ORDER BY task_id, seq"))
    .filter(ofLiveTask)
    .map(({ seq: _seq, ...rest }) => rest);
  const locks = (await store.records("local_locks", decodeLock, "SELECT * FROM local_locks ORDER BY entity_type, entity_id")).map(
    (l) => ({ entityType: l.entityType, entityId: l.entityId }) as BackupLock,
  );
  const shares = new Map((await store.records("shares", decodeShare, "SELECT * FROM shares")).map((s) => [s.id, s]));
  const marks = new Map<string, ShareMark>();
  for (const mapping of await store.records("row_shares", decodeRowShare, "SELECT * FROM row_shares")) {
    const share = shares.get(mapping.shareId);
    const active = share?.status === "active";
    marks.set(`${mapping.entity}\u0000${mapping.id}`, { shareId: mapping.shareId, active, own: active && share?.role === "owner" });
  }
  return {
    rows,
    locks,
    shareOf: (array, id) => (marks.size === 0 ? null : (marks.get(`${SHARE_ENTITY[array]}\u0000${id}`) ?? null)),
  };
}
