// What travels between a store and a remote: the wire tables in their fixed order, row ids, the change record
// and its checks, the capture triggers that fill the outbox, snapshots, the outbox itself and the scope
// (personal or one share) each row and outbox row belongs to. Every SQL text here is built from the fixed
// table below; values from outside are always bound.
import type { SqlExecutor, Statement } from "../store/executor";

export type WireClass = "tombstone" | "join" | "append-only";

export interface WireTable {
  entity: string;
  table: string;
  key: readonly string[];
  columns: readonly string[];
  stamped: boolean;
  class: WireClass;
  /** Columns of the table that exist but never travel: device-local and bookkeeping ones. */
  local: readonly string[];
}

function wire(
  entity: string,
  table: string,
  key: readonly string[],
  columns: string,
  stamped: boolean,
  cls: WireClass,
  local: readonly string[] = [],
): WireTable {
  return Object.freeze({ entity, table, key, columns: Object.freeze(columns.split(/,\s*/)), stamped, class: cls, local });
}

const ORIGIN = ["row_origin"];

/** The wire tables in push order (deletes go in the reverse order). */
export const WIRE_TABLES: readonly WireTable[] = Object.freeze([
  wire("list", "lists", ["id"], "id, title, due_date, color, order, parent_id, created_at, updated_at, deleted_at, is_sample, is_default, extra_json", true, "tombstone", ["locked", ...ORIGIN]),
  wire("project", "projects", ["id"], "id, name, color, order, created_at, updated_at, deleted_at, is_sample, extra_json", true, "tombstone", ["locked", ...ORIGIN]),
  wire("tag", "tags", ["id"], "id, name, color, updated_at, deleted_at, is_sample, extra_json", true, "tombstone", ORIGIN),
  wire("task", "tasks", ["id"], "id, list_id, title, description, status, importance, urgency, weight, start_date, due_date, due_time, reminder_offset_min, order, completed_at, parent_id, auto_complete, recurrence, time_estimate_seconds, created_at, updated_at, deleted_at, is_sample, extra_json", true, "tombstone", ["time_spent_seconds", "timer_started_at", ...ORIGIN]),
  wire("comment", "comments", ["id"], "id, task_id, body, author_id, author_name, edited_at, created_at, updated_at, deleted_at, extra_json", true, "tombstone", ORIGIN),
  wire("task_list", "task_lists", ["task_id", "list_id"], "task_id, list_id, order", false, "join"),
  wire("task_tag", "task_tags", ["task_id", "tag_id"], "task_id, tag_id", false, "join"),
  wire("list_project", "list_projects", ["list_id", "project_id"], "list_id, project_id", false, "join"),
  wire("event", "events", ["id"], "id, at, entity_type, entity_id, task_id, kind, payload, actor_id, actor_name, actor_gender", false, "append-only"),
  wire("task_version", "task_versions", ["id"], "id, task_id, snapshot, updated_at, captured_at", true, "append-only", ["seq"]),
  wire("attachment", "attachments", ["id"], "id, task_id, name, size_bytes, mime, added_by, created_at, updated_at, deleted_at, extra_json", true, "tombstone", ["path", "size", ...ORIGIN]),
  wire("time_entry", "time_entries", ["id"], "id, task_id, kind, seconds, started_at, ended_at, device_id, author_id, created_at, updated_at, deleted_at", true, "tombstone", ORIGIN),
  wire("template", "templates", ["id"], "id, name, payload_json, sort_order, is_sample, created_at, updated_at, deleted_at", true, "tombstone", ORIGIN),
  wire("smart_list", "smart_lists", ["id"], "id, name, rules_json, sort_order, is_sample, created_at, updated_at, deleted_at", true, "tombstone", ORIGIN),
  wire("task_dependency", "task_dependencies", ["id"], "id, predecessor_id, successor_id, created_at, updated_at, deleted_at", true, "tombstone", ORIGIN),
]);

/** Tables that stay on this device: capturing them is a programming error. */
export const DEVICE_LOCAL_TABLES: readonly string[] = [
  "local_locks",
  "timer_state",
  "attachment_files",
  "reminder_ledger",
  "device_meta",
  "pending_commits",
  "sync_outbox",
  "sync_meta",
  "sync_ctl",
  "row_shares",
  "shares",
  "schema_meta",
];

const BY_ENTITY = new Map(WIRE_TABLES.map((t, i) => [t.entity, { table: t, index: i }]));

export function wireTableOf(entity: string): WireTable | undefined {
  return BY_ENTITY.get(entity)?.table;
}

/** Position in the wire order; unknown entities sort after every known one. */
export function wireIndexOf(entity: string): number {
  return BY_ENTITY.get(entity)?.index ?? WIRE_TABLES.length;
}

export function hasRowOrigin(table: WireTable): boolean {
  return table.local.includes("row_origin");
}

export function hasExtraJson(table: WireTable): boolean {
  return table.columns.includes("extra_json");
}

export const q = (name: string): string => `"${name}"`;

// ---- row ids ----

/** The row id of key values: joined with ":" in key order. */
export function rowIdOf(table: WireTable, row: Record<string, unknown>): string {
  return table.key.map((k) => String(row[k])).join(":");
}

/** The key values of a row id, or null when the id has the wrong number of parts or an empty part. */
export function keyPartsOf(table: WireTable, id: string): string[] | null {
  const parts = id.split(":");
  if (parts.length !== table.key.length || parts.some((p) => p === "")) return null;
  return parts;
}

/** SQL of a row's key: the quoted key columns of `alias` joined with ':'. */
export function keyExpr(table: WireTable, alias: string): string {
  return table.key.map((k) => `${alias}.${q(k)}`).join(" || ':' || ");
}

// ---- change records ----

export type ChangeOp = "put" | "delete";

export interface ChangeRecord {
  entity: string;
  id: string;
  op: ChangeOp;
  data: Record<string, unknown> | null;
  updatedAt: string;
  origin: string;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** Why a value is not a valid change record, or null when it is one. */
export function changeProblem(value: unknown): string | null {
  if (!isPlainObject(value)) return "a change is an object";
  const { entity, id, op, data, updatedAt, origin } = value;
  if (typeof entity !== "string" || entity === "") return "a change names its entity";
  if (typeof id !== "string" || id === "") return "a change carries its id";
  if (op !== "put" && op !== "delete") return "a change is a put or a delete";
  if (typeof updatedAt !== "string") return "a change carries updatedAt text";
  if (typeof origin !== "string" || origin === "") return "a change carries its origin";
  if (op === "put" && !isPlainObject(data)) return "a put carries the row";
  if (op === "delete" && data !== null) return "a delete carries null";
  if (op === "put" && wireTableOf(entity)?.stamped && updatedAt === "") return `a put of ${entity} carries its updated_at`;
  return null;
}

export function isChangeRecord(value: unknown): value is ChangeRecord {
  return changeProblem(value) === null;
}

// ---- capture triggers ----

const SUFFIXES = ["_ai", "_au", "_ad"] as const;
const SILENT_WHILE_APPLYING = "COALESCE((SELECT applying FROM sync_ctl WHERE id = 1), 0) = 0";
export const ORIGIN_SQL = "(SELECT origin FROM sync_ctl WHERE id = 1)";

/** json_object of a row's wire columns, read from `alias` (NEW, OLD or a table alias). */
export function rowImageSql(table: WireTable, alias: string, columns: readonly string[] = table.columns): string {
  return `json_object(${columns.map((c) => `'${c}', ${alias}.${q(c)}`).join(", ")})`;
}

function stampSql(table: WireTable, alias: string): string {
  return table.stamped ? `${alias}."updated_at"` : "''";
}

/**
 * The three capture triggers of a wire table. `columns` defaults to the table's wire columns; a device-local
 * table, or a list holding a column that does not travel, is refused.
 */
export function captureTriggers(tableName: string, columns?: readonly string[]): string[] {
  if (DEVICE_LOCAL_TABLES.includes(tableName)) throw new Error(`capture refused: ${tableName} is device-local`);
  const table = WIRE_TABLES.find((t) => t.table === tableName);
  if (!table) throw new Error(`capture refused: ${tableName} is not a wire table`);
  const cols = columns ?? table.columns;
  for (const c of cols) {
    if (!table.columns.includes(c)) throw new Error(`capture refused: ${tableName}.${c} is not a wire column`);
  }
  const T = table.table;
  const head = (suffix: string, event: string) =>
    `CREATE TRIGGER IF NOT EXISTS sync_cap_${T}${suffix} AFTER ${event} ON ${q(T)} WHEN ${SILENT_WHILE_APPLYING} BEGIN ` +
    `INSERT INTO sync_outbox (entity, id, op, data, updated_at, origin) VALUES `;
  return [
    `${head("_ai", "INSERT")}('${table.entity}', ${keyExpr(table, "NEW")}, 'put', ${rowImageSql(table, "NEW", cols)}, ${stampSql(table, "NEW")}, ${ORIGIN_SQL}); END`,
    `${head("_au", "UPDATE")}('${table.entity}', ${keyExpr(table, "NEW")}, 'put', ${rowImageSql(table, "NEW", cols)}, ${stampSql(table, "NEW")}, ${ORIGIN_SQL}); END`,
    `${head("_ad", "DELETE")}('${table.entity}', ${keyExpr(table, "OLD")}, 'delete', NULL, '', ${ORIGIN_SQL}); END`,
  ];
}

export function installCaptureStatements(): Statement[] {
  return WIRE_TABLES.flatMap((t) => captureTriggers(t.table)).map((sql) => ({ sql }));
}

export function removeCaptureStatements(): Statement[] {
  return WIRE_TABLES.flatMap((t) => SUFFIXES.map((s) => ({ sql: `DROP TRIGGER IF EXISTS sync_cap_${t.table}${s}` })));
}

export async function installCapture(db: SqlExecutor): Promise<void> {
  await db.batch(installCaptureStatements(), "atomic");
}

export async function removeCapture(db: SqlExecutor): Promise<void> {
  await db.batch(removeCaptureStatements(), "atomic");
}

// ---- scopes ----

/** null = the personal scope, else a share id. */
export type Scope = string | null;
export type SnapshotKind = { kind: "all" } | { kind: "personal" } | { kind: "share"; shareId: string };

/** The WHERE part (with its bound values) that keeps the rows of `alias` in a snapshot of `kind`. */
function scopeFilter(table: WireTable, alias: string, kind: SnapshotKind, firstParam: number): { sql: string; params: unknown[] } {
  const registered = `EXISTS (SELECT 1 FROM row_shares rs WHERE rs.entity = '${table.entity}' AND rs.id = ${keyExpr(table, alias)}`;
  if (kind.kind === "personal") return { sql: ` WHERE NOT ${registered})`, params: [] };
  if (kind.kind === "share") return { sql: ` WHERE ${registered} AND rs.share_id = $${firstParam})`, params: [kind.shareId] };
  return { sql: "", params: [] };
}

export function snapshotKindOf(scope: Scope): SnapshotKind {
  return scope === null ? { kind: "personal" } : { kind: "share", shareId: scope };
}

/** Every row of a scope as put changes, table by table in wire order. */
export async function snapshot(db: SqlExecutor, kind: SnapshotKind, origin: string): Promise<ChangeRecord[]> {
  const out: ChangeRecord[] = [];
  for (const table of WIRE_TABLES) {
    const filter = scopeFilter(table, "t", kind, 1);
    const rows = await db.select(`SELECT ${table.columns.map((c) => `t.${q(c)}`).join(", ")} FROM ${q(table.table)} t${filter.sql}`, filter.params);
    for (const row of rows) {
      const stamp = row.updated_at;
      out.push({
        entity: table.entity,
        id: rowIdOf(table, row),
        op: "put",
        data: row,
        updatedAt: table.stamped && typeof stamp === "string" ? stamp : "",
        origin,
      });
    }
  }
  return out;
}

/** Statements that queue a put of every row of a scope (as its capture image) into that scope's outbox. */
export function queueSnapshotStatements(scope: Scope): Statement[] {
  const kind = snapshotKindOf(scope);
  return WIRE_TABLES.map((table) => {
    const filter = scopeFilter(table, "t", kind, 2);
    return {
      sql:
        `INSERT INTO sync_outbox (entity, id, op, data, updated_at, origin, share_id) SELECT '${table.entity}', ${keyExpr(table, "t")}, 'put', ` +
        `${rowImageSql(table, "t")}, ${table.stamped ? `COALESCE(t."updated_at", '')` : "''"}, ${ORIGIN_SQL}, $1 FROM ${q(table.table)} t${filter.sql}`,
      params: [scope, ...filter.params],
    };
  });
}

// ---- the outbox ----

export function enqueueStatements(changes: readonly ChangeRecord[], scope: Scope): Statement[] {
  return changes.map((c) => ({
    sql: "INSERT INTO sync_outbox (entity, id, op, data, updated_at, origin, share_id) VALUES ($1, $2, $3, $4, $5, $6, $7)",
    params: [c.entity, c.id, c.op, c.data === null ? null : JSON.stringify(c.data), c.updatedAt, c.origin, scope],
  }));
}

export async function enqueue(db: SqlExecutor, changes: readonly ChangeRecord[], scope: Scope): Promise<void> {
  if (changes.length === 0) return;
  await db.batch(enqueueStatements(changes, scope), "atomic");
}

/** The outbox condition of a scope, with its bound values starting at $`first`. */
export function outboxScope(scope: Scope, first: number): { sql: string; params: unknown[] } {
  return scope === null ? { sql: "share_id IS NULL", params: [] } : { sql: `share_id = $${first}`, params: [scope] };
}

export async function pendingCount(db: SqlExecutor, scope: Scope): Promise<number> {
  const where = outboxScope(scope, 1);
  const [row] = await db.select(`SELECT COUNT(*) AS n FROM sync_outbox WHERE ${where.sql}`, where.params);
  return Number(row?.n ?? 0);
}

// ---- scope reconciliation and detaching ----

const VIEWER_EXCEPTION = "NOT EXISTS (SELECT 1 FROM shares s WHERE s.id = r.share_id AND s.role = 'viewer')";
const T = (entity: string): WireTable => wireTableOf(entity)!;
const join = (sql: string): Statement => ({ sql: `INSERT OR IGNORE INTO row_shares (entity, id, share_id) ${sql}` });

/** Children of a task that follow it into or out of a share. */
const TASK_CHILDREN = ["comment", "attachment", "time_entry", "event", "task_version"] as const;

function childCondition(entity: string, alias: string): string {
  return entity === "task_version" ? ` AND ${alias}."id" IS NOT NULL` : "";
}

/**
 * The detach rules: tasks registered in a share (S, or any share) whose home list is not in that share
 * leave it with what hangs from them, and are queued again as personal puts.
 */
export function detachStatements(shareId?: string): Statement[] {
  const params = shareId === undefined ? [] : [shareId];
  const inS = (alias: string) => (shareId === undefined ? "" : ` AND ${alias}.share_id = $1`);
  // (task id, share id) of every detached task
  const detached =
    `SELECT t.id AS task_id, rt.share_id AS share_id FROM tasks t JOIN row_shares rt ON rt.entity = 'task' AND rt.id = t.id${inS("rt")} ` +
    `WHERE EXISTS (SELECT 1 FROM lists l WHERE l.id = t.list_id) ` +
    `AND NOT EXISTS (SELECT 1 FROM row_shares rl WHERE rl.entity = 'list' AND rl.id = t.list_id AND rl.share_id = rt.share_id)`;
  const ids = `SELECT task_id FROM (${detached})`;
  const queue = (table: WireTable, alias: string, where: string): Statement => ({
    sql:
      `INSERT INTO sync_outbox (entity, id, op, data, updated_at, origin, share_id) SELECT '${table.entity}', ${keyExpr(table, alias)}, 'put', ` +
      `${rowImageSql(table, alias)}, ${table.stamped ? `COALESCE(${alias}."updated_at", '')` : "''"}, ${ORIGIN_SQL}, NULL FROM ${q(table.table)} ${alias} WHERE ${where}`,
    params,
  });
  const statements: Statement[] = [queue(T("task"), "x", `x.id IN (${ids})`)];
  for (const entity of TASK_CHILDREN) statements.push(queue(T(entity), "x", `x.task_id IN (${ids})${childCondition(entity, "x")}`));
  statements.push(queue(T("task_dependency"), "x", `(x.predecessor_id IN (${ids}) OR x.successor_id IN (${ids}))`));
  statements.push(
    queue(
      T("task_list"),
      "x",
      `EXISTS (SELECT 1 FROM (${detached}) d WHERE d.task_id = x.task_id AND NOT EXISTS ` +
        `(SELECT 1 FROM row_shares rl WHERE rl.entity = 'list' AND rl.id = x.list_id AND rl.share_id = d.share_id))`,
    ),
  );
  statements.push(queue(T("task_tag"), "x", `x.task_id IN (${ids})`));

  // The (row id, share id) pairs to drop are read once, not once per registered row: the detached tasks are
  // found by a join over every registered task, so a correlated form costs the square of the shared tasks.
  const unregister = (entity: string, pairs: string): Statement => ({
    sql: `DELETE FROM row_shares WHERE entity = '${entity}' AND (id, share_id) IN (${pairs})`,
    params,
  });
  for (const entity of TASK_CHILDREN) {
    const table = T(entity);
    statements.push(unregister(entity, `SELECT c.id, d.share_id FROM (${detached}) d JOIN ${q(table.table)} c ON c.task_id = d.task_id${childCondition(entity, "c")}`));
  }
  statements.push(
    unregister("task_dependency", `SELECT c.id, d.share_id FROM (${detached}) d JOIN task_dependencies c ON c.predecessor_id = d.task_id OR c.successor_id = d.task_id`),
  );
  statements.push(unregister("task", `SELECT d.task_id, d.share_id FROM (${detached}) d`));

  statements.push({
    sql:
      `UPDATE sync_outbox SET share_id = NULL WHERE share_id IS NOT NULL${shareId === undefined ? "" : " AND share_id = $1"} ` +
      `AND entity IN ('task', 'comment', 'attachment', 'time_entry', 'event', 'task_version', 'task_dependency') ` +
      `AND NOT EXISTS (SELECT 1 FROM row_shares r WHERE r.entity = sync_outbox.entity AND r.id = sync_outbox.id AND r.share_id = sync_outbox.share_id)`,
    params,
  });
  return statements;
}

/** Scope reconciliation: rows follow their shared parents, detached tasks leave, outbox rows take their share. */
export function reconcileStatements(): Statement[] {
  const ofSharedTask = (entity: string) => {
    const table = T(entity);
    return join(
      `SELECT '${entity}', c.id, r.share_id FROM ${q(table.table)} c JOIN row_shares r ON r.entity = 'task' AND r.id = c.task_id` +
        (entity === "event" ? ` WHERE ${VIEWER_EXCEPTION}` : entity === "task_version" ? " WHERE c.id IS NOT NULL" : ""),
    );
  };
  return [
    join("SELECT 'list', lp.list_id, r.share_id FROM list_projects lp JOIN row_shares r ON r.entity = 'project' AND r.id = lp.project_id"),
    join("SELECT 'list_project', lp.list_id || ':' || lp.project_id, r.share_id FROM list_projects lp JOIN row_shares r ON r.entity = 'project' AND r.id = lp.project_id"),
    ...detachStatements(),
    join("SELECT 'task', t.id, r.share_id FROM tasks t JOIN row_shares r ON r.entity = 'list' AND r.id = t.list_id"),
    join("SELECT 'task_list', tl.task_id || ':' || tl.list_id, r.share_id FROM task_lists tl JOIN row_shares r ON r.entity = 'list' AND r.id = tl.list_id"),
    ofSharedTask("comment"),
    ofSharedTask("attachment"),
    ofSharedTask("time_entry"),
    join(
      // Driven from the dependencies (usually few), not from every registered task.
      "SELECT 'task_dependency', d.id, a.share_id FROM task_dependencies d CROSS JOIN row_shares a ON a.entity = 'task' AND a.id = d.predecessor_id " +
        "JOIN row_shares b ON b.entity = 'task' AND b.id = d.successor_id AND b.share_id = a.share_id",
    ),
    ofSharedTask("event"),
    join(
      "SELECT 'event', e.id, r.share_id FROM events e JOIN row_shares r ON r.entity = e.entity_type AND r.id = e.entity_id " +
        `WHERE e.task_id IS NULL AND e.entity_type IN ('list', 'project') AND ${VIEWER_EXCEPTION}`,
    ),
    ofSharedTask("task_version"),
    {
      sql:
        "UPDATE sync_outbox SET share_id = (SELECT r.share_id FROM row_shares r WHERE r.entity = sync_outbox.entity AND r.id = sync_outbox.id) " +
        "WHERE share_id IS NULL AND EXISTS (SELECT 1 FROM row_shares r WHERE r.entity = sync_outbox.entity AND r.id = sync_outbox.id)",
    },
  ];
}

export async function reconcileScopes(db: SqlExecutor): Promise<void> {
  await db.batch(reconcileStatements(), "atomic");
}
