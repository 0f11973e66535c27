// Whether a store is already brought up to date for this origin, found by reading alone: the latest schema version
// recorded, and the origin row written by the migration's last step with its triggers awake. A window that finds
// its store so skips the store-open lock and the migration's writes; any other answer (a missing table, an older
// or newer version, another origin, a migration still running, foreign keys off, a read-only store) goes the whole
// way through the migration, which reports what is wrong.
import { LATEST_SCHEMA_VERSION } from "../store/migrations/runner";
import type { SqlExecutor } from "../store/executor";

const CURRENT_SQL = `SELECT
  (SELECT foreign_keys FROM pragma_foreign_keys) AS fk,
  (SELECT version FROM schema_meta WHERE id = 1) AS version,
  (SELECT origin FROM sync_ctl WHERE id = 1 AND applying = 0) AS origin`;

/**
 * True when `executor`'s store needs no migration for `origin`; a failed read is false.
 *
 *     if (await storeIsCurrent(executor, rowOrigin)) ... // open without migrating
 */
export async function storeIsCurrent(executor: SqlExecutor, origin: string, latest = LATEST_SCHEMA_VERSION): Promise<boolean> {
  if (executor.readOnly) return false;
  try {
    const [row] = await executor.select(CURRENT_SQL);
    return row !== undefined && Number(row.fk) === 1 && Number(row.version) === latest && row.origin === origin;
  } catch {
    return false;
  }
}
