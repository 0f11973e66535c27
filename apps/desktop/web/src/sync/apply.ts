// The apply step: changes pulled from a remote (or read from another local store) become statements on this
// store, one resilient group per change, with the last-writer-wins guard in SQL. Also the deletions feed's
// records, applied after the remote dropped the history behind a cursor.
import { localZone, type Zone } from "../domain/dates";
import type { SqlExecutor, Statement } from "../store/executor";
import { convertLegacyDates } from "../store/migrations/legacyDates";
import {
  enqueueStatements,
  hasExtraJson,
  hasRowOrigin,
  keyPartsOf,
  q,
  wireIndexOf,
  wireTableOf,
  type ChangeRecord,
  type Scope,
  type WireTable,
} from "./wire";

export interface SkippedChange {
  entity: string;
  id: string;
  error: string;
}

export interface ApplyResult {
  applied: number;
  ignored: number;
  skipped: SkippedChange[];
}

export interface ApplyOptions {
  origin: string;
  filterOwnOrigin: boolean;
  shareId?: string;
  zone?: Zone;
  upcastLegacy?: boolean;
  /** Also queue every applied change into this scope's outbox. */
  queue?: { scope: Scope };
  /** Statements that commit in their own group after the changes (a cursor that moves with its page). */
  after?: Statement[];
  /** Puts refused by a missing parent are parked under this sync_meta key prefix to be tried again. */
  parkPrefix?: string;
  /** The keys parked so far: a change of one of these rows that commits removes its entry. */
  parked?: ReadonlySet<string>;
  log?: (message: string) => void;
}

export const SET_APPLYING = "UPDATE sync_ctl SET applying = 1 WHERE id = 1";
export const CLEAR_APPLYING = "UPDATE sync_ctl SET applying = 0 WHERE id = 1";
const REMINDER_DEFAULT_OFFSET_MIN = 5;

// ---- collapse and order ----

function wins(later: ChangeRecord, kept: ChangeRecord): boolean {
  if (later.updatedAt !== kept.updatedAt) return later.updatedAt > kept.updatedAt;
  return later.origin >= kept.origin;
}

/** One change per row: the later one replaces the kept one, unless both are stamped puts and it loses. */
export function collapse(changes: readonly ChangeRecord[]): ChangeRecord[] {
  const kept = new Map<string, ChangeRecord>();
  for (const change of changes) {
    const key = `${change.entity}\u0000${change.id}`;
    const previous = kept.get(key);
    if (previous) {
      const stampedPuts =
        previous.op === "put" && change.op === "put" && wireTableOf(change.entity)?.stamped && previous.updatedAt !== "" && change.updatedAt !== "";
      if (stampedPuts && !wins(change, previous)) continue;
      kept.delete(key);
    }
    kept.set(key, change);
  }
  return [...kept.values()];
}

/** Puts in wire order (unknown entities last), then deletes in the reverse order; stable within an entity. */
export function applyOrder(changes: readonly ChangeRecord[]): ChangeRecord[] {
  const by = (c: ChangeRecord) => wireIndexOf(c.entity);
  const puts = changes.filter((c) => c.op === "put").sort((a, b) => by(a) - by(b));
  const deletes = changes.filter((c) => c.op === "delete").sort((a, b) => by(b) - by(a));
  return [...puts, ...deletes];
}

// ---- statements of one change ----

function bindValue(value: unknown): unknown {
  if (value === null || value === undefined) return null;
  if (typeof value === "boolean") return value ? 1 : 0;
  if (typeof value === "number" || typeof value === "string" || typeof value === "bigint") return value;
  return JSON.stringify(value);
}

function parseObject(text: unknown): Record<string, unknown> {
  if (typeof text !== "string") return {};
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** A task put whose dates were written as date-times by an older client, in today's form. */
export function upcastTask(change: ChangeRecord, zone: Zone): ChangeRecord {
  const data = change.data;
  if (change.entity !== "task" || data === null) return change;
  const due = data.due_date;
  const start = data.start_date;
  const legacyDue = typeof due === "string" && due.includes("T");
  const legacyStart = typeof start === "string" && start.includes("T");
  if (!legacyDue && !legacyStart) return change;
  const converted = convertLegacyDates(
    { id: change.id, dueDate: legacyDue ? due : null, startDate: legacyStart ? start : null, recurrence: null },
    zone,
  );
  if (converted === null) return change;
  const next = { ...data };
  if (legacyDue) {
    next.due_date = converted.dueDate;
    next.due_time = converted.dueTime ?? null;
    if (converted.dueTime && typeof data.reminder_offset_min !== "number") next.reminder_offset_min = REMINDER_DEFAULT_OFFSET_MIN;
  }
  if (legacyStart) next.start_date = converted.startDate;
  return { ...change, data: next };
}

function keyWhere(table: WireTable, first: number, alias = ""): string {
  return table.key.map((k, i) => `${alias}${q(k)} = $${first + i}`).join(" AND ");
}

/** The upsert of a put, guarded so only a newer (updated_at, origin) pair replaces a stored row. */
export function putStatement(table: WireTable, change: ChangeRecord, parts: readonly string[]): Statement {
  const data = change.data ?? {};
  const map = new Map<string, unknown>();
  table.key.forEach((k, i) => map.set(k, parts[i]));
  const unknown: Record<string, unknown> = {};
  for (const field of Object.keys(data)) {
    if (table.key.includes(field)) continue;
    if (table.columns.includes(field)) map.set(field, data[field]);
    else if (!table.local.includes(field)) unknown[field] = data[field];
  }
  if (table.stamped && !map.has("updated_at") && change.updatedAt !== "") map.set("updated_at", change.updatedAt);
  if (hasExtraJson(table) && Object.keys(unknown).length > 0) {
    map.set("extra_json", JSON.stringify({ ...parseObject(data.extra_json), ...unknown }));
  }
  if (hasRowOrigin(table)) map.set("row_origin", change.origin);

  const columns = [...map.keys()];
  const params = columns.map((c) => bindValue(map.get(c)));
  const nonKey = columns.filter((c) => !table.key.includes(c));
  let sql = `INSERT INTO ${q(table.table)} (${columns.map(q).join(", ")}) VALUES (${columns.map((_, i) => `$${i + 1}`).join(", ")}) ON CONFLICT (${table.key.map(q).join(", ")}) `;
  if (nonKey.length === 0) return { sql: sql + "DO NOTHING", params };
  sql += `DO UPDATE SET ${nonKey.map((c) => `${q(c)} = excluded.${q(c)}`).join(", ")}`;
  const stored = q(table.table);
  if (table.stamped && hasRowOrigin(table)) {
    sql += ` WHERE (excluded."updated_at", COALESCE(excluded."row_origin", '')) > (${stored}."updated_at", COALESCE(${stored}."row_origin", ''))`;
  } else if (table.stamped) {
    sql += ` WHERE excluded."updated_at" > ${stored}."updated_at"`;
  }
  return { sql, params };
}

/** The statement of a delete: a tombstone for stamped rows (none without a stamp), a removal otherwise. */
export function deleteStatement(table: WireTable, change: ChangeRecord, parts: readonly string[]): Statement | null {
  if (table.class === "tombstone") {
    if (change.updatedAt === "") return null;
    return {
      sql: `UPDATE ${q(table.table)} SET "deleted_at" = $1, "updated_at" = $1 WHERE ${keyWhere(table, 2)} AND "deleted_at" IS NULL AND NOT ("updated_at" > $1)`,
      params: [change.updatedAt, ...parts],
    };
  }
  return { sql: `DELETE FROM ${q(table.table)} WHERE ${keyWhere(table, 1)}`, params: [...parts] };
}

/** A share channel's put may only write a row that is new here or already in that share. */
function shareGuard(table: WireTable, change: ChangeRecord, parts: readonly string[], shareId: string): Statement {
  const n = table.key.length;
  return {
    sql:
      `UPDATE sync_ctl SET applying = 1 WHERE id = 1 AND (NOT EXISTS (SELECT 1 FROM ${q(table.table)} WHERE ${keyWhere(table, 1)}) ` +
      `OR EXISTS (SELECT 1 FROM row_shares WHERE entity = $${n + 1} AND id = $${n + 2} AND share_id = $${n + 3}))`,
    params: [...parts, change.entity, change.id, shareId],
    expect: { rowsAffected: 1 },
  };
}

export function parkKey(prefix: string, change: Pick<ChangeRecord, "entity" | "id">): string {
  return `${prefix}${change.entity}:${change.id}`;
}

/** Changes parked under a prefix: puts that waited for their parent. */
export async function parkedChanges(db: SqlExecutor, prefix: string): Promise<ChangeRecord[]> {
  const rows = await db.select("SELECT value FROM sync_meta WHERE substr(key, 1, length($1)) = $1 ORDER BY key", [prefix]);
  const out: ChangeRecord[] = [];
  for (const row of rows) {
    try {
      out.push(JSON.parse(String(row.value)) as ChangeRecord);
    } catch {
      // an unreadable parked entry is dropped by the next successful put of its row
    }
  }
  return out;
}

/** One statement per table: every put of the batch whose row is still absent is parked. */
function parkStatements(planned: readonly Planned[], prefix: string, group: number): Statement[] {
  const byTable = new Map<WireTable, unknown[]>();
  for (const { change } of planned) {
    if (change.op !== "put") continue;
    const table = wireTableOf(change.entity)!;
    const entry = { key: parkKey(prefix, change), value: JSON.stringify(change), parts: keyPartsOf(table, change.id)! };
    byTable.set(table, [...(byTable.get(table) ?? []), entry]);
  }
  return [...byTable].map(([table, entries]) => ({
    sql:
      `INSERT INTO sync_meta (key, value) SELECT json_extract(p.value, '$.key'), json_extract(p.value, '$.value') FROM json_each($1) p ` +
      `WHERE NOT EXISTS (SELECT 1 FROM ${q(table.table)} t WHERE ${table.key.map((k, i) => `t.${q(k)} = json_extract(p.value, '$.parts[${i}]')`).join(" AND ")}) ` +
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
    params: [JSON.stringify(entries)],
    group,
  }));
}

const isForeignKeyFailure = (error: string) => /FOREIGN KEY/i.test(error);

// ---- the apply step ----

interface Planned {
  change: ChangeRecord;
  group: number;
  guarded: boolean;
}

/**
 * Applies changes in one resilient batch framed by applying = 1 / applying = 0: each change commits or fails
 * alone; failures of the frame or of the after statements fail the whole apply.
 */
export async function applyChanges(db: SqlExecutor, changes: readonly ChangeRecord[], options: ApplyOptions): Promise<ApplyResult> {
  const log = options.log ?? ((m: string) => console.warn(m));
  const zone = options.zone ?? localZone;
  const statements: Statement[] = [{ sql: SET_APPLYING, group: 0 }];
  const planned: Planned[] = [];
  let ignored = 0;
  let group = 1;
  for (const original of applyOrder(collapse(changes))) {
    if (options.filterOwnOrigin && original.origin === options.origin) {
      ignored++;
      continue;
    }
    const change = options.upcastLegacy === false ? original : upcastTask(original, zone);
    const table = wireTableOf(change.entity);
    const parts = table ? keyPartsOf(table, change.id) : null;
    const main = table && parts ? (change.op === "put" ? putStatement(table, change, parts) : deleteStatement(table, change, parts)) : null;
    if (!table || !parts || !main) {
      ignored++;
      continue;
    }
    const own: Statement[] = [];
    const guarded = change.op === "put" && options.shareId !== undefined;
    if (guarded) own.push(shareGuard(table, change, parts, options.shareId!));
    own.push(main);
    if (change.op === "put" && options.shareId !== undefined) {
      own.push({
        sql: "INSERT INTO row_shares (entity, id, share_id) VALUES ($1, $2, $3) ON CONFLICT (entity, id) DO UPDATE SET share_id = excluded.share_id",
        params: [change.entity, change.id, options.shareId],
      });
    }
    if (options.queue) own.push(...enqueueStatements([change], options.queue.scope));
    if (options.parkPrefix !== undefined && options.parked?.has(parkKey(options.parkPrefix, change))) {
      own.push({ sql: "DELETE FROM sync_meta WHERE key = $1", params: [parkKey(options.parkPrefix, change)] });
    }
    for (const s of own) statements.push({ ...s, group });
    planned.push({ change, group, guarded });
    group++;
  }
  // A put that did not commit leaves its row absent: park it so a later page (with its parent) retries it.
  const parkGroup = group++;
  if (options.parkPrefix !== undefined) statements.push(...parkStatements(planned, options.parkPrefix, parkGroup));
  const afterGroup = group++;
  for (const s of options.after ?? []) statements.push({ ...s, group: afterGroup });
  const lastGroup = group;
  statements.push({ sql: CLEAR_APPLYING, group: lastGroup });

  const result = await db.batch(statements, "resilient");
  const failed = new Map(result.failedGroups.map((f) => [f.group, f.error]));
  for (const g of [0, parkGroup, afterGroup, lastGroup]) {
    const error = failed.get(g);
    if (error !== undefined) throw new Error(`[sync] apply bookkeeping failed: ${error}`);
  }
  const skipped: SkippedChange[] = [];
  const unpark: Statement[] = [];
  for (const { change, group: g, guarded } of planned) {
    const raw = failed.get(g);
    if (raw === undefined) continue;
    const error = guarded && !/constraint/i.test(raw) ? `row is outside share ${options.shareId}` : raw;
    log(`[sync] skipped unappliable ${change.entity} ${change.id}: ${error}`);
    skipped.push({ entity: change.entity, id: change.id, error });
    // only a missing parent is worth another try; anything else would fail again the same way
    if (options.parkPrefix !== undefined && change.op === "put" && !isForeignKeyFailure(raw)) {
      unpark.push({ sql: "DELETE FROM sync_meta WHERE key = $1", params: [parkKey(options.parkPrefix, change)] });
    }
  }
  if (unpark.length > 0) await db.batch(unpark, "atomic");
  return { applied: planned.length - skipped.length, ignored, skipped };
}

// ---- the deletions feed ----

export interface DeletionRecord {
  entity: string;
  id: string;
  deletedAt: string;
}

const ISO_WITH_OFFSET = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:\d{2})$/;

/** The record in its applied form (deletedAt in UTC), or the issues that make it unusable. */
export function readDeletionRecord(value: unknown): { record: DeletionRecord } | { issues: string[] } {
  const issues: string[] = [];
  const r = (value ?? {}) as Record<string, unknown>;
  const table = typeof r.entity === "string" ? wireTableOf(r.entity) : undefined;
  if (!table || table.entity === "task_version") issues.push("entity is not a deletable wire entity");
  if (typeof r.id !== "string" || (table && keyPartsOf(table, r.id) === null)) issues.push("id does not fit the entity's key");
  const ms = typeof r.deletedAt === "string" && ISO_WITH_OFFSET.test(r.deletedAt) ? Date.parse(r.deletedAt) : NaN;
  if (!Number.isFinite(ms)) issues.push("deletedAt is not a date-time with offset");
  if (issues.length > 0) return { issues };
  return { record: { entity: r.entity as string, id: r.id as string, deletedAt: new Date(ms).toISOString() } };
}

const SUBTREE = "WITH RECURSIVE sub(id) AS (SELECT $1 UNION SELECT t.id FROM tasks t JOIN sub ON t.parent_id = sub.id)";
const SUBTREE_NEWER =
  "(EXISTS (SELECT 1 FROM tasks WHERE id IN (SELECT id FROM sub) AND id <> $1 AND updated_at > $2) " +
  "OR EXISTS (SELECT 1 FROM comments WHERE task_id IN (SELECT id FROM sub) AND updated_at > $2) " +
  "OR EXISTS (SELECT 1 FROM attachments WHERE task_id IN (SELECT id FROM sub) AND updated_at > $2) " +
  "OR EXISTS (SELECT 1 FROM time_entries WHERE task_id IN (SELECT id FROM sub) AND updated_at > $2) " +
  "OR EXISTS (SELECT 1 FROM task_dependencies WHERE (predecessor_id IN (SELECT id FROM sub) OR successor_id IN (SELECT id FROM sub)) AND updated_at > $2))";

function deletionStatements(record: DeletionRecord): Statement[] {
  const table = wireTableOf(record.entity)!;
  const parts = keyPartsOf(table, record.id)!;
  const T = q(table.table);
  if (!table.stamped) {
    return [
      {
        sql: `DELETE FROM ${T} WHERE ${keyWhere(table, 3)} AND NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE o.entity = $1 AND o.id = $2 AND o.op = 'put')`,
        params: [record.entity, record.id, ...parts],
      },
    ];
  }
  const notNewer = `("updated_at" IS NULL OR "updated_at" <= $2)`;
  if (record.entity === "list") {
    const holds = "EXISTS (SELECT 1 FROM tasks WHERE list_id = $1)";
    return [
      { sql: `UPDATE lists SET deleted_at = $2 WHERE id = $1 AND deleted_at IS NULL AND ${notNewer} AND ${holds}`, params: [record.id, record.deletedAt] },
      { sql: `DELETE FROM lists WHERE id = $1 AND ${notNewer} AND NOT ${holds}`, params: [record.id, record.deletedAt] },
    ];
  }
  if (record.entity === "task") {
    return [
      { sql: `${SUBTREE} UPDATE tasks SET deleted_at = $2 WHERE id = $1 AND deleted_at IS NULL AND ${notNewer} AND ${SUBTREE_NEWER}`, params: [record.id, record.deletedAt] },
      { sql: `${SUBTREE} DELETE FROM tasks WHERE id = $1 AND ${notNewer} AND NOT ${SUBTREE_NEWER}`, params: [record.id, record.deletedAt] },
    ];
  }
  return [{ sql: `DELETE FROM ${T} WHERE ${keyWhere(table, 1)} AND ${notNewer.replace("$2", `$${parts.length + 1}`)}`, params: [...parts, record.deletedAt] }];
}

/** Applies valid deletion records (children first) in one atomic batch; returns the rows affected. */
export async function applyDeletions(db: SqlExecutor, values: readonly unknown[], log: (message: string) => void): Promise<number> {
  const records: DeletionRecord[] = [];
  values.forEach((value, i) => {
    const read = readDeletionRecord(value);
    if ("record" in read) records.push(read.record);
    else {
      const id = (value as { id?: unknown } | null)?.id;
      log(`[data] invalid deletion record ${typeof id === "string" ? id : `#${i}`}: ${read.issues.join("; ")}`);
    }
  });
  if (records.length === 0) return 0;
  records.sort((a, b) => wireIndexOf(b.entity) - wireIndexOf(a.entity));
  const statements: Statement[] = [{ sql: SET_APPLYING }, ...records.flatMap(deletionStatements), { sql: CLEAR_APPLYING }];
  const result = await db.batch(statements, "atomic");
  return result.results.slice(1, -1).reduce((n, r) => n + r.rowsAffected, 0);
}

