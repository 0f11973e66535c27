// Building blocks of compiled statements: numbered placeholders, the update stamp that makes updated_at grow,
// the writer's origin, and the tombstone and untombstone pairs. Table and column names come only from the
// fixed texts of the handlers; every value is a placeholder.
import type { Expect, Statement } from "../executor";

export interface CompiledStatement extends Statement {
  params: unknown[];
  expect?: Expect;
  /** The error raised when this statement's guard finds no row. */
  onMiss?: () => Error;
  /** A SELECT whose ids are the rows this apply tombstoned in that table; never sent with a guard. */
  collect?: string;
  /** A SELECT whose ids enter that part of the apply's scope. */
  scope?: "listIds" | "projectIds";
}

/** Placeholders in the order their values are added: "$1", "$2", ... */
export class Params {
  readonly values: unknown[] = [];
  add(value: unknown): string {
    this.values.push(value);
    return `$${this.values.length}`;
  }
}

export const ROW_ORIGIN = "(SELECT origin FROM sync_ctl WHERE id = 1)";

/** updated_at = now, or one millisecond after a stored value that is not older than now. */
export function updateStamp(params: Params, now: string): string {
  const k = params.add(now);
  return (
    `updated_at = CASE WHEN updated_at IS NULL OR updated_at = '' OR updated_at < ${k} THEN ${k} ` +
    `ELSE strftime('%Y-%m-%dT%H:%M:%fZ', updated_at, '+0.001 seconds') END, row_origin = ${ROW_ORIGIN}`
  );
}

/** A row of a lifecycle table whose status is an earlier generation's word keeps that word in extra_json. */
export const KEEP_LEGACY_STATUS =
  "extra_json = CASE WHEN status IN ('open', 'wip', 'done') THEN extra_json ELSE json_set(COALESCE(extra_json, '{}'), '$.v19Status', status) END";

/** "IN (...)" over a list of ids bound as one JSON parameter. */
export function inList(params: Params, ids: readonly string[]): string {
  return `IN (SELECT value FROM json_each(${params.add(JSON.stringify(ids))}))`;
}

/**
 * Renumbers the live rows of a table 0, 1, 2, ...: the given ids that are live rows first, in the given
 * order, then the other live rows in their current order (the column, created_at, id). Only rows whose
 * number changes are written. The ranking is computed once, before any row changes.
 */
export function reorderStatement(
  table: "lists" | "projects" | "templates" | "smart_lists",
  column: '"order"' | "sort_order",
  ids: readonly string[],
  now: string,
): CompiledStatement {
  const params = new Params();
  const given = params.add(JSON.stringify(ids));
  const set = updateStamp(params, now);
  const rank = `(SELECT n FROM ranked WHERE ranked.id = ${table}.id)`;
  return {
    sql:
      `WITH given(id, pos) AS (SELECT value, MIN(key) FROM json_each(${given}) GROUP BY value), ` +
      `ranked(id, n) AS MATERIALIZED (SELECT r.id, ROW_NUMBER() OVER (ORDER BY g.pos IS NULL, g.pos, r.${column}, r.created_at, r.id) - 1 ` +
      `FROM ${table} r LEFT JOIN given g ON g.id = r.id WHERE r.deleted_at IS NULL) ` +
      `UPDATE ${table} SET ${column} = ${rank}, ${set} WHERE deleted_at IS NULL AND ${column} <> ${rank}`,
    params: params.values,
  };
}

/** Collects then tombstones one live row. */
export function tombstone(table: string, id: string, stamp: string, now: string): CompiledStatement[] {
  const update = new Params();
  const deletedAt = update.add(stamp);
  const set = updateStamp(update, now);
  const where = update.add(id);
  return [
    { sql: `SELECT id FROM ${table} WHERE id = $1 AND deleted_at IS NULL`, params: [id], collect: table },
    { sql: `UPDATE ${table} SET deleted_at = ${deletedAt}, ${set} WHERE id = ${where} AND deleted_at IS NULL`, params: update.values },
  ];
}

/** Clears deleted_at where it equals `stamp` (any deleted_at when the stamp is null). */
export function untombstone(table: string, id: string, stamp: string | null, now: string): CompiledStatement {
  const params = new Params();
  const set = updateStamp(params, now);
  const where = params.add(id);
  const deleted = stamp === null ? "deleted_at IS NOT NULL" : `deleted_at = ${params.add(stamp)}`;
  return { sql: `UPDATE ${table} SET deleted_at = NULL, ${set} WHERE id = ${where} AND ${deleted}`, params: params.values };
}

/** 256 levels of 12-digit row numbers joined by "/". */
const SUBTREE_PATH_LIMIT = 13 * 256;

/**
 * "WITH RECURSIVE subtree(id, path) AS (...)" over parent_id from the root bound at `root`; with `liveOnly`
 * the walk keeps to live tasks. Parent loops end at the depth limit.
 */
export function subtreeCte(root: string, liveOnly: boolean): string {
  // "+" keeps the deleted_at index out of the walk: children are found through parent_id.
  const live = liveOnly ? " AND +t.deleted_at IS NULL" : "";
  return (
    `WITH RECURSIVE subtree(id, path) AS (` +
    `SELECT t.id, printf('%012d', t.rowid) FROM tasks t WHERE t.id = ${root}${live} ` +
    `UNION ALL SELECT t.id, s.path || '/' || printf('%012d', t.rowid) FROM tasks t JOIN subtree s ON t.parent_id = s.id ` +
    `WHERE length(s.path) < ${SUBTREE_PATH_LIMIT}${live})`
  );
}
