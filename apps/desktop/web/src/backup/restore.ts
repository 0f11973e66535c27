// Restore: a read backup written over the open store in one atomic apply. Shared rows are never touched, tags
// merge by name, rows the file lacks are tombstoned, and the file's events, versions and locks are added.
import { kValue } from "../config/k";
import type { Id, Instant, TaskStatus } from "../domain/model";
import { firedReminderOps } from "../domain/reminderFire";
import { normaliseTagNameOrEmpty } from "../domain/tags";
import type { JsonObject, WriteOp } from "../domain/writeOps";
import type { Repositories } from "../store/repositories";
import { readCurrentRows, type CurrentRows } from "./current";
import { RESTORED_ARRAYS, type BackupArray, type BackupData, type BackupRow, type RestoreResult } from "./format";
import type { ReadBackup } from "./read";

export interface RestoreOptions {
  now: Instant;
  /** Restore as onto a synced store; by default the store says whether it is bound to sync. */
  synced?: boolean;
  /** The time of day an all-day task's reminder fires; by default the program's setting default. */
  allDayReminderTime?: string;
}

/** Arrays whose rows carry an `id` and a lifecycle, in restore order, with their tables. */
const LIFECYCLE: readonly (readonly [BackupArray, string])[] = [
  ["lists", "lists"],
  ["projects", "projects"],
  ["tags", "tags"],
  ["tasks", "tasks"],
  ["comments", "comments"],
  ["attachments", "attachments"],
  ["timeEntries", "time_entries"],
  ["dependencies", "task_dependencies"],
  ["templates", "templates"],
  ["smartLists", "smart_lists"],
];

/** Arrays that follow their task when it comes to sharing. */
const OF_TASK = new Set<BackupArray>(["comments", "attachments", "timeEntries", "taskLists", "taskTags", "events", "taskVersions"]);

const plusMs = (instant: Instant, ms: number) => new Date(Date.parse(instant) + ms).toISOString();
const later = (a: Instant, b: Instant) => (Date.parse(a) >= Date.parse(b) ? a : b);

/**
 * Restores `read` into the store behind `repos`.
 *
 *     const result = await restoreBackup(repos, readBackup(bytes, options), { now: new Date().toISOString() });
 */
export async function restoreBackup(repos: Repositories, read: ReadBackup, options: RestoreOptions): Promise<RestoreResult> {
  const { document, facts } = read;
  const file = document.data;
  const current = await readCurrentRows(repos);
  const synced = options.synced ?? (await repos.store.info()).synced;

  // 1. The stamp: on a synced store, later than every row elsewhere can be.
  let stamp = options.now;
  if (synced) {
    for (const [array] of LIFECYCLE) {
      for (const row of current.rows[array]) {
        const updated = row.updatedAt;
        if (typeof updated === "string" && Date.parse(updated) >= Date.parse(stamp)) stamp = plusMs(updated, 1);
      }
    }
  }
  const upsertStamp = synced ? stamp : null;

  // 2. What of the store is shared: those rows are left alone.
  const sharedIds = new Map<BackupArray, Set<Id>>();
  for (const [array] of LIFECYCLE) {
    const ids = new Set<Id>();
    for (const row of current.rows[array]) if (current.shareOf(array, row.id as Id)) ids.add(row.id as Id);
    sharedIds.set(array, ids);
  }
  const sharedTasks = sharedIds.get("tasks")!;
  const touchesShared = (array: BackupArray, row: BackupRow): boolean => {
    if (OF_TASK.has(array) && sharedTasks.has(row.taskId as Id)) return true;
    if (array === "listProjects" || array === "taskLists") return sharedIds.get("lists")!.has(row.listId as Id);
    if (array === "dependencies") return sharedTasks.has(row.successorId as Id) || sharedTasks.has(row.predecessorId as Id);
    return sharedIds.get(array)?.has(row.id as Id) ?? false;
  };

  // 3. Tags merge by name.
  const currentTagByName = new Map<string, Id>();
  for (const tag of current.rows.tags) currentTagByName.set(normaliseTagNameOrEmpty(tag.name as string), tag.id as Id);
  const tagFor = new Map<Id, Id>();
  const mergedTags = new Set<Id>();
  let tagsMerged = 0;
  for (const tag of file.tags) {
    const same = currentTagByName.get(normaliseTagNameOrEmpty(tag.name as string));
    if (same !== undefined && same !== tag.id) {
      tagFor.set(tag.id as Id, same);
      mergedTags.add(same);
      tagsMerged++;
    }
  }

  // 4. Upserts in array order.
  let sharedSkipped = 0;
  const upserts: WriteOp[] = [];
  const restoredIds = new Map<BackupArray, Set<Id>>();
  const restoredBy = Object.fromEntries(RESTORED_ARRAYS.map((a) => [a, 0])) as RestoreResult["restoredBy"];
  const upsert = (entity: BackupArray, row: BackupRow) => {
    const { shareId: _share, ...record } = row;
    upserts.push({ kind: "restore.upsert", entity, row: record as JsonObject, stamp: upsertStamp });
  };
  for (const [array] of LIFECYCLE.slice(0, 4)) restoreRows(array);
  const restoredTasks = restoredIds.get("tasks")!;
  const restoredLists = restoredIds.get("lists")!;
  restoreRows("comments");
  for (const m of file.taskLists) if (restoredTasks.has(m.taskId as Id)) keepLink("taskLists", m);
  for (const t of file.taskTags) {
    if (!restoredTasks.has(t.taskId as Id)) continue;
    keepLink("taskTags", { taskId: t.taskId, tagId: tagFor.get(t.tagId as Id) ?? t.tagId });
  }
  for (const l of file.listProjects) if (restoredLists.has(l.listId as Id)) keepLink("listProjects", l);
  for (const array of ["attachments", "timeEntries", "templates", "smartLists", "dependencies"] as const) restoreRows(array);

  function restoreRows(array: BackupArray) {
    const ids = new Set<Id>();
    restoredIds.set(array, ids);
    for (const row of file[array]) {
      if (array === "tags" && tagFor.has(row.id as Id)) continue;
      if (touchesShared(array, row)) {
        sharedSkipped++;
        continue;
      }
      upsert(array, row);
      ids.add(row.id as Id);
      if (array in restoredBy) restoredBy[array as keyof typeof restoredBy]++;
    }
  }
  function keepLink(array: BackupArray, row: BackupRow) {
    if (touchesShared(array, row)) {
      sharedSkipped++;
      return;
    }
    upsert(array, row);
  }

  // 5. Links of restored tasks and lists that the file does not have.
  const removals: WriteOp[] = [];
  const fileLinks = (rows: readonly BackupRow[], a: string, b: string, map: (id: Id) => Id = (id) => id) =>
    new Set(rows.map((r) => `${r[a] as string}\u0000${map(r[b] as Id)}`));
  const fileMemberships = fileLinks(file.taskLists, "taskId", "listId");
  const fileTaskTags = fileLinks(file.taskTags, "taskId", "tagId", (id) => tagFor.get(id) ?? id);
  const fileListProjects = fileLinks(file.listProjects, "listId", "projectId");
  for (const m of current.rows.taskLists) {
    if (restoredTasks.has(m.taskId as Id) && !fileMemberships.has(`${m.taskId as string}\u0000${m.listId as string}`)) {
      removals.push({ kind: "membership.remove", taskId: m.taskId as Id, listId: m.listId as Id });
    }
  }
  for (const t of current.rows.taskTags) {
    if (restoredTasks.has(t.taskId as Id) && !fileTaskTags.has(`${t.taskId as string}\u0000${t.tagId as string}`)) {
      removals.push({ kind: "taskTag.remove", taskId: t.taskId as Id, tagId: t.tagId as Id });
    }
  }
  for (const l of current.rows.listProjects) {
    if (restoredLists.has(l.listId as Id) && !fileListProjects.has(`${l.listId as string}\u0000${l.projectId as string}`)) {
      removals.push({ kind: "listProject.remove", listId: l.listId as Id, projectId: l.projectId as Id });
    }
  }

  // 6. Current rows the file does not have are tombstoned.
  const tombstones: WriteOp[] = rowsToTombstone(current, file, mergedTags).map(({ array, row }) => {
    const own = typeof row.updatedAt === "string" ? later(options.now, plusMs(row.updatedAt, 1)) : options.now;
    return { kind: "restore.upsert", entity: array, row: { ...row, deletedAt: stamp }, stamp: synced ? stamp : own };
  });

  // 7. Events and versions the store does not have yet.
  const history: WriteOp[] = [];
  for (const array of ["events", "taskVersions"] as const) {
    for (const row of file[array]) {
      if (row.taskId !== null && row.taskId !== undefined && sharedTasks.has(row.taskId as Id)) continue;
      history.push({ kind: "restore.upsert", entity: array, row, stamp: null });
    }
  }

  // 8. Locks: the file's for what was restored or is shared; current ones of unshared entities the file lacks are cleared.
  const lockOps: WriteOp[] = [];
  const fileLocks = new Set(document.lockedOnThisDevice.map((l) => `${l.entityType}\u0000${l.entityId}`));
  const arrayOf = (type: "list" | "project") => (type === "list" ? "lists" : "projects") as BackupArray;
  for (const lock of document.lockedOnThisDevice) {
    const array = arrayOf(lock.entityType);
    if (restoredIds.get(array)!.has(lock.entityId) || sharedIds.get(array)!.has(lock.entityId)) {
      lockOps.push({ kind: "lock.set", entityType: lock.entityType, entityId: lock.entityId });
    }
  }
  for (const lock of current.locks) {
    const key = `${lock.entityType}\u0000${lock.entityId}`;
    if (!fileLocks.has(key) && !current.shareOf(arrayOf(lock.entityType), lock.entityId)) {
      lockOps.push({ kind: "lock.clear", entityType: lock.entityType, entityId: lock.entityId });
    }
  }

  // 9. Reminders of restored tasks that are already due count as fired: a restore raises no burst of old ones.
  const reminders = firedReminderOps(
    file.tasks
      .filter((t) => restoredTasks.has(t.id as Id))
      .map((t) => ({
        id: t.id as Id,
        status: t.status as TaskStatus,
        dueDate: (t.dueDate as string | null) ?? null,
        dueTime: (t.dueTime as string | null) ?? null,
        reminderOffsetMin: (t.reminderOffsetMin as number | null) ?? null,
        deletedAt: (t.deletedAt as Instant | null) ?? null,
      })),
    { before: Date.parse(options.now), now: options.now, allDayTime: options.allDayReminderTime ?? String(kValue("allDayReminderTime")) },
  );

  const ops = [...removals, ...tombstones, ...upserts, ...history, ...reminders, ...lockOps];
  await repos.apply(ops, { origin: "restore", stamp, now: synced ? stamp : options.now });
  const restored = RESTORED_ARRAYS.reduce((sum, array) => sum + restoredBy[array], 0);
  return { restored, restoredBy, tombstoned: tombstones.length, sharedSkipped, tagsMerged, stamp, facts };
}

/** The current live rows that a restore of `file` tombstones: those it lacks, unless shared or merged into. */
function rowsToTombstone(current: CurrentRows, file: BackupData, mergedTags: ReadonlySet<Id>): { array: BackupArray; row: BackupRow }[] {
  const rows: { array: BackupArray; row: BackupRow }[] = [];
  const sharedTask = (id: Id) => current.shareOf("tasks", id) !== null;
  for (const [array] of LIFECYCLE) {
    const inFile = new Set(file[array].map((r) => r.id as Id));
    for (const row of current.rows[array]) {
      const id = row.id as Id;
      if (inFile.has(id) || current.shareOf(array, id) || (array === "tags" && mergedTags.has(id))) continue;
      if (OF_TASK.has(array) && sharedTask(row.taskId as Id)) continue;
      rows.push({ array, row });
    }
  }
  return rows;
}

/** How many live rows of the store a restore of `read` would tombstone (tags merged by name aside). */
export async function countRowsToTombstone(repos: Repositories, read: ReadBackup): Promise<number> {
  const current = await readCurrentRows(repos);
  const names = new Set(read.document.data.tags.map((t) => normaliseTagNameOrEmpty(t.name as string)));
  const merged = new Set(current.rows.tags.filter((t) => names.has(normaliseTagNameOrEmpty(t.name as string))).map((t) => t.id as Id));
  return rowsToTombstone(current, read.document.data, merged).length;
}
