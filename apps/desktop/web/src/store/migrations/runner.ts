// The migration runner: brings a store to the latest schema version, one recorded rung at a time.
//
// 1. A read-only executor and a connection without foreign keys are refused before anything is written.
// 2. The version comes from schema_meta (created when missing; no row is version 0). A newer store is left
//    untouched.
// 3. Rungs below 20 are first sent together as one atomic batch, each rung followed by its record, so a new
//    store takes one bridge call for them. When that batch fails nothing of it stays, and the rungs run again
//    statement by statement from the version the store then records: a schema statement (CREATE, ALTER, DROP)
//    that fails because its work is already done is logged and passed; any other failure, and every failing
//    data statement, stops the run with the rung unrecorded, so the next run repeats it from its first statement.
// 4. Rungs from 20 run as one atomic batch each that also records the rung: applied and recorded together, or
//    not at all. Columns that already exist are left out of the batch; one read before the first of them finds
//    the columns of every table they add to (a table that a rung creates is read when a later rung adds to it).
//    A rung's batch goes out without waiting for the answer to the one before: the store runs one file's calls in
//    the order they were sent, and every batch after the first starts with a guard that the store records the rung
//    before it, so a rung whose predecessor failed is rolled back as a whole and the first failure is reported. A
//    large batch is waited for before anything else goes out: the host reads a large message apart from the others
//    (and a batch in parts over several calls), so a later call could run first.
// 5. The final origin row is written: sync_ctl holds the caller's origin with applying 0.
import { localZone, type Zone } from "../../domain/dates";
import { DomainError, StorageError } from "../../domain/errors";
import type { Instant } from "../../domain/model";
import type { BatchResult, SqlExecutor, Statement } from "../executor";
import { cutIntoParts } from "../batchParts";
import type { AddedColumn } from "../schema/columns";
import { CREATE_SCHEMA_META } from "../schema/tables";
import { LADDER, LATEST_SCHEMA_VERSION, type Migration, type MigrationRole } from "./ladder";

export interface MigrateOptions {
  /** This store's origin, stamped into every row it writes. */
  origin: string;
  role?: MigrationRole;
  timeZone?: Zone;
  now?: Instant;
}

export interface MigrateResult {
  schemaVersion: number;
  origin: string;
  /** True when the store had no schema_meta table before the run. */
  created: boolean;
}

/** The store was written by a newer build; it is left untouched. */
export class SchemaNewerError extends DomainError {
  constructor(
    readonly stored: number,
    readonly latest: number,
  ) {
    super("SchemaNewerError", "newer", `store schema v${stored} is newer than this build (v${latest})`);
  }
}

const FIRST_BATCH_RUNG = 20;
/** The largest batch (its statements' JSON) sent without waiting for its answer: well below the size the host reads
 * off its event loop. */
const UNAWAITED_BATCH_BYTES = 64 * 1024;
const MIGRATE_ORIGIN = "~migrate";

const SQL = {
  connection:
    "SELECT (SELECT foreign_keys FROM pragma_foreign_keys) AS foreign_keys, " +
    "EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_meta') AS has_meta",
  readVersion: "SELECT version FROM schema_meta WHERE id = 1",
  recordRung:
    "INSERT INTO schema_meta (id, version) VALUES (1, $1) ON CONFLICT(id) DO UPDATE SET version = excluded.version",
  // The tables' names are bound, never written into the text.
  columns: "SELECT t.value AS tbl, c.name AS name FROM json_each($1) AS t JOIN pragma_table_info(t.value) AS c",
  migrationOrigin: `INSERT OR IGNORE INTO sync_ctl (id, applying, origin) VALUES (1, 0, '${MIGRATE_ORIGIN}')`,
  silenceTriggers: "UPDATE sync_ctl SET applying = 1 WHERE id = 1",
  wakeTriggers: "UPDATE sync_ctl SET applying = 0 WHERE id = 1",
  dropMigrationOrigin: `DELETE FROM sync_ctl WHERE id = 1 AND origin = '${MIGRATE_ORIGIN}'`,
  finalState: "SELECT applying, origin FROM sync_ctl WHERE id = 1",
  finalOrigin:
    "INSERT INTO sync_ctl (id, applying, origin, proto) VALUES (1, 0, $1, 2) ON CONFLICT(id) DO UPDATE SET applying = 0, origin = excluded.origin",
  // Touches the version row only while it holds the given version: one row affected, or the batch is refused.
  recordedBefore: "UPDATE schema_meta SET version = version WHERE id = 1 AND version = $1",
} as const;

const TOLERATED_MESSAGES = ["duplicate column name", "already exists", "no such column", "no such table", "no such index"];
const SCHEMA_STATEMENT = /^\s*(CREATE|ALTER|DROP)\b/i;
const UPDATE_OF_TASKS = /^\s*UPDATE\s+(tasks|"tasks")\s/i;

function log(version: number, detail: string): void {
  console.info(`[migrate] v${version} already in desired state: ${detail}`);
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** True when a failed statement only found its work done already; data statements never are. */
function isAlreadyDone(sql: string, error: unknown): boolean {
  if (!SCHEMA_STATEMENT.test(sql)) return false;
  const message = messageOf(error).toLowerCase();
  return TOLERATED_MESSAGES.some((text) => message.includes(text));
}

function checkLadder(ladder: readonly Migration[]): void {
  ladder.forEach((migration, index) => {
    if (migration.version !== index + 1) {
      throw new Error(`migration ladder out of order: index ${index} holds v${migration.version}`);
    }
  });
}

/**
 * The statement-wise rungs `pending` (in order, from the stored version up): one atomic batch when every statement
 * succeeds, else statement by statement from the version the store records once the batch is rolled back.
 */
async function applyStatementWiseRungs(executor: SqlExecutor, pending: readonly Migration[]): Promise<void> {
  if (pending.length === 0) return;
  const statements = pending.flatMap((migration): Statement[] => [
    ...migration.ddl.map((sql) => ({ sql })),
    { sql: SQL.recordRung, params: [migration.version] },
  ]);
  try {
    await executor.batch(statements, "atomic");
    return;
  } catch {
    // Nothing of the batch was kept: the rungs run one statement at a time below, and report their own failure.
  }
  const [versionRow] = await executor.select(SQL.readVersion);
  const stored = versionRow === undefined ? 0 : Number(versionRow.version);
  for (const migration of pending) {
    if (migration.version > stored) await applyStatementWise(executor, migration);
  }
}

async function applyStatementWise(executor: SqlExecutor, migration: Migration): Promise<void> {
  for (const sql of migration.ddl) {
    try {
      await executor.execute(sql);
    } catch (error) {
      if (!isAlreadyDone(sql, error)) throw error;
      log(migration.version, messageOf(error));
    }
  }
  await executor.execute(SQL.recordRung, [migration.version]);
}

/**
 * The columns of the tables that batch rungs add to, as "table.column", read once for all of them and kept up to
 * date with the columns the rungs add. A table that did not exist at the read (a rung may create it) is read again
 * when a rung adds to it.
 */
class KnownColumns {
  private readonly columns = new Set<string>();
  private readonly tables = new Set<string>();

  constructor(private readonly executor: SqlExecutor) {}

  async read(tables: readonly string[]): Promise<void> {
    const unread = [...new Set(tables)].filter((table) => !this.tables.has(table));
    if (unread.length === 0) return;
    for (const row of await this.executor.select(SQL.columns, [JSON.stringify(unread)])) {
      this.tables.add(String(row.tbl));
      this.columns.add(`${String(row.tbl)}.${String(row.name)}`);
    }
  }

  has(entry: AddedColumn): boolean {
    return this.columns.has(`${entry.table}.${entry.column}`);
  }

  add(entry: AddedColumn): void {
    this.columns.add(`${entry.table}.${entry.column}`);
  }
}

/**
 * The batch rungs in order, each sent without waiting for the answer to the one before (see 4. above); resolves
 * when every batch has been applied, or rejects with the first failure once every batch sent has been answered.
 */
async function applyBatchRungs(executor: SqlExecutor, rungs: readonly Migration[], context: RunContext, known: KnownColumns): Promise<void> {
  const sent: Promise<BatchResult>[] = [];
  // Every batch sent has its answer waited for before the run ends, whatever fails first.
  const answered = async () => {
    for (const batch of sent) await batch;
  };
  for (const migration of rungs) {
    let statements: Statement[];
    try {
      statements = await batchOf(executor, migration, context, known);
    } catch (error) {
      await answered();
      throw error;
    }
    if (sent.length > 0) statements.unshift({ sql: SQL.recordedBefore, params: [migration.version - 1], expect: { rowsAffected: 1 } });
    const batch = executor.batch(statements, "atomic");
    batch.catch(() => undefined);
    sent.push(batch);
    for (const entry of migration.addColumns ?? []) known.add(entry);
    if (cutIntoParts(statements, UNAWAITED_BATCH_BYTES).length > 1) await answered();
  }
  await answered();
}

/** The statements of one batch rung, its record last. */
async function batchOf(executor: SqlExecutor, migration: Migration, context: RunContext, known: KnownColumns): Promise<Statement[]> {
  const statements: Statement[] = [];
  const added = migration.addColumns ?? [];
  await known.read(added.map((entry) => entry.table));
  for (const entry of added) {
    if (known.has(entry)) log(migration.version, `${entry.table}.${entry.column} exists`);
    else statements.push({ sql: entry.statement });
  }
  for (const sql of migration.ddl) statements.push({ sql });
  if (migration.data && migration.data.roles.includes(context.role)) {
    const data = await migration.data.build({ executor, role: context.role, zone: context.zone, now: context.now });
    // Keeps the version trigger and any capture trigger silent, and gives row_origin subqueries a row to read.
    if (data.some((statement) => UPDATE_OF_TASKS.test(statement.sql))) {
      statements.push({ sql: SQL.migrationOrigin }, { sql: SQL.silenceTriggers });
      statements.push(...data);
      statements.push({ sql: SQL.wakeTriggers }, { sql: SQL.dropMigrationOrigin });
    } else {
      statements.push(...data);
    }
  }
  statements.push({ sql: SQL.recordRung, params: [migration.version] });
  return statements;
}

interface RunContext {
  role: MigrationRole;
  zone: Zone;
  now: Instant;
}

/**
 * Brings the store behind `executor` to schema version 26. Run it inside the Web Lock "nimbra-store-open"
 * so that two windows never migrate one file at once.
 *
 * @example
 *   const { created } = await migrateStore(executor, { origin: "dev_1b2c" });
 */
export async function migrateStore(
  executor: SqlExecutor,
  options: MigrateOptions,
  ladder: readonly Migration[] = LADDER,
): Promise<MigrateResult> {
  if (executor.readOnly) throw new StorageError("read_only");
  const [connection] = await executor.select(SQL.connection);
  if (Number(connection?.foreign_keys) !== 1) throw new StorageError("foreign_keys_off");
  const created = Number(connection?.has_meta) !== 1;
  checkLadder(ladder);
  const latest = ladder.length;

  // A table created just now holds no version.
  if (created) await executor.execute(CREATE_SCHEMA_META);
  const [versionRow] = created ? [] : await executor.select(SQL.readVersion);
  const stored = versionRow === undefined ? 0 : Number(versionRow.version);
  if (stored > latest) throw new SchemaNewerError(stored, latest);

  const context: RunContext = {
    role: options.role ?? "client",
    zone: options.timeZone ?? localZone,
    now: options.now ?? new Date().toISOString(),
  };
  const pending = ladder.slice(stored);
  await applyStatementWiseRungs(executor, pending.filter((migration) => migration.version < FIRST_BATCH_RUNG));
  const batchRungs = pending.filter((migration) => migration.version >= FIRST_BATCH_RUNG);
  const known = new KnownColumns(executor);
  await known.read(batchRungs.flatMap((migration) => (migration.addColumns ?? []).map((entry) => entry.table)));
  await applyBatchRungs(executor, batchRungs, context, known);

  // An up-to-date store is written only when a sync apply was cut short (applying left at 1) or the origin changed.
  const [final] = stored === latest ? await executor.select(SQL.finalState) : [];
  const settled = final !== undefined && Number(final.applying) === 0 && final.origin === options.origin;
  if (!settled) await executor.batch([{ sql: SQL.finalOrigin, params: [options.origin] }], "atomic");
  return { schemaVersion: latest, origin: options.origin, created };
}

export { LATEST_SCHEMA_VERSION };
