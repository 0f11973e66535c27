// The backup file: its document, the facts shown before a restore and the result of a restore.
import type { Id, Instant } from "../domain/model";
import type { JsonObject, RestoreEntity } from "../domain/writeOps";

export const BACKUP_FORMAT = "nimbra-backup";
export const BACKUP_VERSION = 2;
export const BACKUP_SCHEMA = 26;

/** The arrays of `data` and `sharedSnapshot`, in the order a restore writes them. */
export const BACKUP_ARRAYS = [
  "lists",
  "projects",
  "tags",
  "tasks",
  "comments",
  "taskLists",
  "taskTags",
  "listProjects",
  "attachments",
  "timeEntries",
  "templates",
  "smartLists",
  "dependencies",
  "events",
  "taskVersions",
] as const satisfies readonly RestoreEntity[];

export type BackupArray = (typeof BACKUP_ARRAYS)[number];

/** One row of a backup array: a page record, optionally with the share it belongs to. */
export type BackupRow = JsonObject;

export type BackupData = Record<BackupArray, BackupRow[]>;

export interface BackupSource {
  kind: "device" | "online" | "server";
  label: string;
}

export interface BackupLock {
  entityType: "list" | "project";
  entityId: Id;
}

export interface BackupDocument {
  format: typeof BACKUP_FORMAT;
  version: typeof BACKUP_VERSION;
  app: "nimbra";
  appVersion: string;
  schema: number;
  exportedAt: Instant;
  source: BackupSource | null;
  data: BackupData;
  sharedSnapshot: BackupData;
  lockedOnThisDevice: BackupLock[];
}

export interface BackupFacts {
  kind: "v2" | "v1x";
  sourceSchema: number;
  exportedAt: Instant;
  appVersion: string;
  counts: Record<BackupArray, number>;
  sharedSnapshotRows: number;
  locked: number;
  droppedRows: number;
  reparented: number;
  rehomed: number;
}

/** Rows restored in the arrays that hold user content. */
export const RESTORED_ARRAYS = ["lists", "projects", "tasks", "tags", "comments", "attachments", "templates", "smartLists"] as const;

export interface RestoreResult {
  restored: number;
  restoredBy: Record<(typeof RESTORED_ARRAYS)[number], number>;
  tombstoned: number;
  sharedSkipped: number;
  tagsMerged: number;
  stamp: Instant;
  facts: BackupFacts;
}

export function emptyBackupData(): BackupData {
  const data = {} as BackupData;
  for (const array of BACKUP_ARRAYS) data[array] = [];
  return data;
}

/** "nimbra-backup-" and the local date of `now`. */
export function backupFileName(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `nimbra-backup-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.json`;
}
