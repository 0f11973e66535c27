// Reading a backup file (or an earlier generation's export): limits, text, complexity, JSON, version, checks,
// repairs and the facts shown before a restore. Every refusal throws before anything is written.
import * as v from "valibot";
import { kNumber } from "../config/k";
import { BackupError } from "../domain/errors";
import type { Id, Instant } from "../domain/model";
import { bindingError } from "../platform/errors";
import { instantSchema } from "../store/repositories/rowReading";
import { complexityOf, COMPLEXITY_LIMIT } from "./complexity";
import {
  BACKUP_ARRAYS,
  BACKUP_FORMAT,
  BACKUP_SCHEMA,
  BACKUP_VERSION,
  type BackupData,
  type BackupDocument,
  type BackupFacts,
  type BackupLock,
  type BackupSource,
} from "./format";
import { BudgetSpent, checkSection, IssueBudget, lockSchema } from "./validate";
import { convertV1Export } from "./v1/convert";

const MIB = 1_048_576;

export interface ReadOptions {
  /** The IANA zone that an earlier generation's instants are read in; null keeps them as they are. */
  timeZone: string | null;
  now: Instant;
  deviceId: string;
  /** The list that an earlier generation's tasks go to when the file has no list. */
  fallbackList: { id: Id; title: string } | null;
}

export interface ReadBackup {
  document: BackupDocument;
  facts: BackupFacts;
}

/** The largest backup in bytes. */
export function backupMaxBytes(): number {
  return kNumber("serverRestoreBodyMaxMb") * MIB;
}

export function tooLargeError() {
  return bindingError("store", "too_large", "the backup file is too large");
}

const headSchema = v.object({
  appVersion: v.pipe(v.string(), v.minLength(1)),
  schema: v.pipe(v.number(), v.integer(), v.minValue(1), v.maxValue(BACKUP_SCHEMA)),
  exportedAt: instantSchema,
  source: v.nullable(v.object({ kind: v.picklist(["device", "online", "server"]), label: v.string() })),
});

/** The bytes as text: within the limit, valid UTF-8 and not too complex to parse. */
export function decodeBackupText(bytes: Uint8Array): string {
  const max = backupMaxBytes();
  if (bytes.length > max) throw tooLargeError();
  let text: string;
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    throw new BackupError("invalid");
  }
  if (text.length > max) throw tooLargeError();
  if (complexityOf(text, COMPLEXITY_LIMIT) > COMPLEXITY_LIMIT) throw new BackupError("invalid");
  return text;
}

/**
 * Reads a backup file into its document and facts, or throws BackupError "invalid" / "newer" or the
 * too-large error.
 *
 *     const { document, facts } = readBackup(bytes, { timeZone: "Asia/Riyadh", now, deviceId, fallbackList: null });
 */
export function readBackup(bytes: Uint8Array, options: ReadOptions): ReadBackup {
  const text = decodeBackupText(bytes);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new BackupError("invalid");
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) throw new BackupError("invalid");
  const top = parsed as Record<string, unknown>;
  if (top.format === BACKUP_FORMAT) {
    if (typeof top.version === "number" && top.version > BACKUP_VERSION) throw new BackupError("newer");
    if (typeof top.schema === "number" && top.schema > BACKUP_SCHEMA) throw new BackupError("newer");
    if (top.version !== BACKUP_VERSION) throw new BackupError("invalid");
    return finishReading(top, "v2");
  }
  if (top.app === "nimbra" && "schemaVersion" in top) {
    const { document, repaired } = convertV1Export(top, options);
    return finishReading(document, "v1x", repaired);
  }
  throw new BackupError("invalid");
}

/** Checks, repairs and facts of a document in the current format. */
export function finishReading(top: Record<string, unknown>, kind: BackupFacts["kind"], repaired = { reparented: 0, rehomed: 0, droppedRows: 0 }): ReadBackup {
  const budget = new IssueBudget();
  let data: BackupData;
  let sharedSnapshot: BackupData;
  const locks: BackupLock[] = [];
  try {
    if (top.app !== undefined && top.app !== "nimbra") budget.add("app: not nimbra");
    budget.check(headSchema, top, "");
    data = checkSection(top.data, "data", budget);
    sharedSnapshot = checkSection(top.sharedSnapshot, "sharedSnapshot", budget);
    const locked = top.lockedOnThisDevice ?? [];
    if (!Array.isArray(locked)) budget.add("lockedOnThisDevice: not a list");
    else
      locked.forEach((lock, index) => {
        const before = budget.issues.length;
        budget.check(lockSchema, lock, `lockedOnThisDevice.${index}`);
        if (budget.issues.length === before) locks.push(lock as BackupLock);
      });
  } catch (error) {
    if (error instanceof BudgetSpent) throw new BackupError("invalid");
    throw error;
  }
  if (budget.issues.length > 0) throw new BackupError("invalid");
  const repairs = repairData(data);
  const document: BackupDocument = {
    format: BACKUP_FORMAT,
    version: BACKUP_VERSION,
    app: "nimbra",
    appVersion: top.appVersion as string,
    schema: top.schema as number,
    exportedAt: top.exportedAt as Instant,
    source: (top.source as BackupSource | null) ?? null,
    data,
    sharedSnapshot,
    lockedOnThisDevice: locks,
  };
  const counts = {} as BackupFacts["counts"];
  for (const array of BACKUP_ARRAYS) counts[array] = data[array].length;
  const facts: BackupFacts = {
    kind,
    sourceSchema: document.schema,
    exportedAt: document.exportedAt,
    appVersion: document.appVersion,
    counts,
    sharedSnapshotRows: BACKUP_ARRAYS.reduce((sum, array) => sum + sharedSnapshot[array].length, 0),
    locked: locks.length,
    droppedRows: repairs.droppedRows + repaired.droppedRows,
    reparented: repairs.reparented + repaired.reparented,
    rehomed: repairs.rehomed + repaired.rehomed,
  };
  return { document, facts };
}

/**
 * Mends the `data` section in place: parents that are missing or lead round in a loop make root tasks, tasks of
 * a missing list go to the first list, and links whose ends are missing are dropped.
 */
export function repairData(data: BackupData): { reparented: number; rehomed: number; droppedRows: number } {
  let reparented = 0;
  let rehomed = 0;
  let droppedRows = 0;
  const listIds = new Set(data.lists.map((l) => l.id as Id));
  const projectIds = new Set(data.projects.map((p) => p.id as Id));
  const tagIds = new Set(data.tags.map((t) => t.id as Id));
  const parentOf = new Map<Id, Id | null>();
  for (const task of data.tasks) parentOf.set(task.id as Id, (task.parentId as Id | null) ?? null);
  const firstList = data.lists[0]?.id as Id | undefined;
  // Loops are judged on the parents as the file has them, so every task of a loop becomes a root task.
  const orphans = data.tasks.filter((task) => {
    const parent = task.parentId as Id | null;
    return parent !== null && parent !== undefined && (!parentOf.has(parent) || leadsBackTo(task.id as Id, parentOf));
  });
  for (const task of orphans) {
    task.parentId = null;
    reparented++;
  }
  for (const task of data.tasks) {
    if (!listIds.has(task.listId as Id)) {
      if (firstList === undefined) throw new BackupError("invalid");
      task.listId = firstList;
      rehomed++;
    }
  }
  const taskIds = new Set(parentOf.keys());
  const keep = <K extends keyof BackupData>(array: K, ok: (row: BackupData[K][number]) => boolean) => {
    const before = data[array].length;
    data[array] = data[array].filter(ok);
    droppedRows += before - data[array].length;
  };
  keep("taskLists", (m) => taskIds.has(m.taskId as Id) && listIds.has(m.listId as Id));
  keep("taskTags", (t) => taskIds.has(t.taskId as Id) && tagIds.has(t.tagId as Id));
  keep("listProjects", (l) => listIds.has(l.listId as Id) && projectIds.has(l.projectId as Id));
  keep("comments", (c) => taskIds.has(c.taskId as Id));
  keep("attachments", (a) => taskIds.has(a.taskId as Id));
  keep("timeEntries", (e) => taskIds.has(e.taskId as Id));
  keep("dependencies", (d) => taskIds.has(d.predecessorId as Id) && taskIds.has(d.successorId as Id));
  return { reparented, rehomed, droppedRows };
}

/** The chain of parents from `id` comes back to `id`. */
function leadsBackTo(id: Id, parentOf: ReadonlyMap<Id, Id | null>): boolean {
  const seen = new Set<Id>();
  let at = parentOf.get(id) ?? null;
  while (at !== null) {
    if (at === id) return true;
    if (seen.has(at)) return false;
    seen.add(at);
    at = parentOf.get(at) ?? null;
  }
  return false;
}
