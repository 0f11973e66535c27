// Export: the open store's rows as one backup document, classified by the share each row belongs to.
import type { Id, Instant } from "../domain/model";
import type { Repositories } from "../store/repositories";
import { readCurrentRows, type CurrentRows } from "./current";
import {
  BACKUP_FORMAT,
  BACKUP_SCHEMA,
  BACKUP_VERSION,
  backupFileName,
  emptyBackupData,
  type BackupArray,
  type BackupDocument,
  type BackupRow,
  type BackupSource,
} from "./format";

export interface ExportOptions {
  appVersion: string;
  source: BackupSource | null;
  now: Instant;
}

type Section = "data" | "shared" | null;

/** Where a row goes by its share: personal or own shares to `data`, others' shares to `sharedSnapshot`. */
function sectionOf(current: CurrentRows, array: BackupArray, id: Id): { section: Exclude<Section, null>; shareId: Id | null } {
  const mark = current.shareOf(array, id);
  if (!mark?.active) return { section: "data", shareId: null };
  return mark.own ? { section: "data", shareId: mark.shareId } : { section: "shared", shareId: null };
}

/** The document of the store behind `repos`. */
export async function buildBackupDocument(repos: Repositories, options: ExportOptions): Promise<BackupDocument> {
  const current = await readCurrentRows(repos);
  const { rows } = current;
  const data = emptyBackupData();
  const shared = emptyBackupData();
  const put = (array: BackupArray, row: BackupRow, where: { section: Exclude<Section, null>; shareId: Id | null }) => {
    (where.section === "data" ? data : shared)[array].push(where.shareId === null ? row : { ...row, shareId: where.shareId });
  };
  const placed = new Map<string, { section: Exclude<Section, null>; shareId: Id | null }>();
  const own = (array: "lists" | "projects" | "tags" | "tasks") => {
    for (const row of rows[array]) {
      const where = sectionOf(current, array, row.id as Id);
      placed.set(`${array}:${row.id as string}`, where);
      put(array, row, where);
    }
  };
  own("lists");
  own("projects");
  own("tags");
  own("tasks");
  const at = (array: string, id: unknown) => placed.get(`${array}:${id as string}`);
  const followTask = (array: BackupArray, row: BackupRow) => {
    const where = at("tasks", row.taskId);
    if (where) put(array, row, where);
  };
  for (const array of ["comments", "attachments", "timeEntries", "taskVersions", "taskTags"] as const) {
    for (const row of rows[array]) followTask(array, row);
  }
  for (const row of rows.taskLists) {
    const task = at("tasks", row.taskId);
    const list = at("lists", row.listId);
    if (task && list && task.section === list.section) put("taskLists", row, task);
  }
  for (const row of rows.listProjects) {
    const list = at("lists", row.listId);
    const project = at("projects", row.projectId);
    if (list && project && list.section === project.section) put("listProjects", row, list);
  }
  for (const row of rows.dependencies) {
    const successor = at("tasks", row.successorId);
    const predecessor = at("tasks", row.predecessorId);
    if (successor && predecessor && successor.section === predecessor.section) put("dependencies", row, successor);
  }
  for (const row of rows.events) {
    const where =
      row.taskId !== null
        ? at("tasks", row.taskId)
        : row.entityType === "list"
          ? at("lists", row.entityId)
          : row.entityType === "project"
            ? at("projects", row.entityId)
            : undefined;
    if (where) put("events", row, where);
  }
  for (const row of rows.templates) data.templates.push(row);
  for (const row of rows.smartLists) data.smartLists.push(row);
  const exported = (type: "list" | "project", id: Id) => at(type === "list" ? "lists" : "projects", id) !== undefined;
  return {
    format: BACKUP_FORMAT,
    version: BACKUP_VERSION,
    app: "nimbra",
    appVersion: options.appVersion,
    schema: BACKUP_SCHEMA,
    exportedAt: options.now,
    source: options.source,
    data,
    sharedSnapshot: shared,
    lockedOnThisDevice: current.locks.filter((lock) => exported(lock.entityType, lock.entityId)),
  };
}

/**
 * The backup file of the store behind `repos`: its name and its UTF-8 bytes.
 *
 *     const { name, bytes } = await exportBackup(repos, { appVersion: "2.0.0", source, now: new Date().toISOString() });
 */
export async function exportBackup(repos: Repositories, options: ExportOptions): Promise<{ name: string; bytes: Uint8Array }> {
  const document = await buildBackupDocument(repos, options);
  return { name: backupFileName(new Date(options.now)), bytes: new TextEncoder().encode(JSON.stringify(document)) };
}
