// The store executor: one database of the store plug-in, reached only through the command bridge. It opens
// the file at once, converts bind values and cells, sends large batches in parts, checks every answer before
// it reaches a caller and turns refusals into the front end's errors.
//
// States: opening -> open [open answered with a handle] | failed [open refused: every call reports that];
//         opening | open | failed -> closed [close()]; closed is final.
import { StorageError } from "../domain/errors";
import { cutIntoParts } from "./batchParts";
import { DB_COMMAND, sendOpen, type StoreBridge } from "./bridge";
import { invalidAnswer, mapStoreFailure, type SentStatement } from "./storeErrors";
import { fromWireCell, toWireParams } from "./values";

export type Row = Record<string, unknown>;

/** A row-count guard checked by the plug-in: exactly n rows, or at least n. */
export type Expect = { rowsAffected: number } | { minRowsAffected: number };

/**
 * Rows by column: `columns` names each column once, `count` says how many rows there are, and `values` holds, for
 * each column in the names' order, its cells in row order (blobs as Uint8Array), or the one cell every row holds
 * (a text, number or null).
 */
export interface ColumnTable {
  columns: readonly string[];
  count: number;
  values: readonly ColumnCells[];
}

/** One column of a ColumnTable: a cell per row, or the cell of every row. */
export type ColumnCells = unknown[] | string | number | null;

export interface Statement {
  sql: string;
  params?: readonly unknown[];
  /** Group of a resilient batch; statements of one group commit or roll back together. */
  group?: number;
  expect?: Expect;
}

export type BatchMode = "atomic" | "resilient";

export interface StatementResult {
  rowsAffected: number;
  lastInsertId?: number;
  rows?: Row[];
}

export interface FailedGroup {
  group: number;
  error: string;
}

export interface BatchResult {
  results: StatementResult[];
  failedGroups: FailedGroup[];
}

export interface SqlExecutor {
  readonly dialect: "sqlite";
  readonly readOnly: boolean;
  execute(sql: string, params?: readonly unknown[]): Promise<StatementResult>;
  select(sql: string, params?: readonly unknown[]): Promise<Row[]>;
  /** The rows of a select as one list of cells per column: for the reads of the most rows. */
  selectColumns(sql: string, params?: readonly unknown[]): Promise<ColumnTable>;
  batch(statements: readonly Statement[], mode: BatchMode): Promise<BatchResult>;
  close(): Promise<void>;
}

export interface ExecutorOptions {
  readOnly?: boolean;
  /** The reply to the open of the same file, already sent with `sendOpen` (and the same `readOnly`): the executor
   * reads it as its own open's instead of sending one. */
  opened?: Promise<unknown>;
}

interface WireStatement extends SentStatement {
  group?: number;
  expect?: Expect;
}

// ---- answer checks ----

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** A row of the answer, kept as parsed: only a byte array cell is replaced, in place. */
function readRow(value: unknown): Row {
  if (!isPlainObject(value)) throw invalidAnswer("row");
  for (const key in value) {
    const cell = value[key];
    if (cell !== null && typeof cell === "object") value[key] = fromWireCell(cell);
  }
  return value;
}

function readRows(value: unknown): Row[] {
  if (!Array.isArray(value)) throw invalidAnswer("row list");
  return value.map(readRow);
}

const isNames = (value: unknown): value is string[] => Array.isArray(value) && value.every((name) => typeof name === "string");

/**
 * An answer in the by-column form {columns, count, values}: each name once, the number of rows, and per column
 * either its cells in row order or a single text, number or null that every row holds.
 */
function readColumns(value: unknown): ColumnTable {
  // A statement without result columns answers an empty list.
  if (Array.isArray(value) && value.length === 0) return { columns: [], count: 0, values: [] };
  if (!isPlainObject(value)) throw invalidAnswer("column table");
  const { columns, count, values } = value;
  if (!isNames(columns) || !Array.isArray(values) || values.length !== columns.length || !Number.isSafeInteger(count) || (count as number) < 0) {
    throw invalidAnswer("column table");
  }
  for (const cells of values as unknown[]) {
    if (!Array.isArray(cells)) {
      if (cells !== null && typeof cells !== "string" && typeof cells !== "number") throw invalidAnswer("column");
      continue;
    }
    if (cells.length !== count) throw invalidAnswer("column");
    for (let r = 0; r < cells.length; r++) {
      const cell: unknown = cells[r];
      if (cell !== null && typeof cell === "object") cells[r] = fromWireCell(cell);
    }
  }
  return { columns, count: count as number, values: values as ColumnCells[] };
}

function readStatementResult(value: unknown): StatementResult {
  if (!isPlainObject(value) || typeof value.rowsAffected !== "number") throw invalidAnswer("statement result");
  const result: StatementResult = { rowsAffected: value.rowsAffected };
  if (typeof value.lastInsertId === "number") result.lastInsertId = value.lastInsertId;
  if (value.rows !== undefined && value.rows !== null) result.rows = readRows(value.rows);
  return result;
}

function readBatchResult(value: unknown): BatchResult {
  if (!isPlainObject(value) || !Array.isArray(value.results) || !Array.isArray(value.failedGroups)) {
    throw invalidAnswer("batch result");
  }
  return {
    results: value.results.map(readStatementResult),
    failedGroups: value.failedGroups.map((entry) => {
      if (!isPlainObject(entry) || typeof entry.group !== "number" || typeof entry.error !== "string") {
        throw invalidAnswer("failed group");
      }
      return { group: entry.group, error: entry.error };
    }),
  };
}

function readHandle(value: unknown, key: "db" | "batchId"): string {
  const handle = isPlainObject(value) ? value[key] : undefined;
  if (typeof handle !== "string") throw invalidAnswer(key);
  return handle;
}

function toWireStatement(statement: Statement): WireStatement {
  const wire: WireStatement = { sql: statement.sql, params: toWireParams(statement.params) };
  if (statement.group !== undefined) wire.group = statement.group;
  if (statement.expect !== undefined) wire.expect = statement.expect;
  return wire;
}

// ---- the executor ----

/**
 * Opens one database of the store plug-in: `file` is a bare name in the data root ("nimbra.db") or a path
 * (an import copy). A path of the 1.x generation throws at once.
 *
 * @example
 *   const db = openStoreExecutor("nimbra.db", platform);
 *   const rows = await db.select("SELECT id FROM lists WHERE deleted_at IS NULL");
 *   await db.close();
 */
export function openStoreExecutor(file: string, bridge: StoreBridge, options: ExecutorOptions = {}): SqlExecutor {
  const readOnly = options.readOnly ?? false;
  const sentOpen = options.opened ?? sendOpen(bridge, file, readOnly);
  let closed = false;

  const call = async (cmd: string, args: Record<string, unknown>, sent: readonly SentStatement[] = []) => {
    try {
      return await bridge.invoke(cmd, args);
    } catch (failure) {
      throw mapStoreFailure(failure, sent);
    }
  };

  const opening = sentOpen.then(
    (answer) => readHandle(answer, "db"),
    (failure: unknown) => {
      throw mapStoreFailure(failure, []);
    },
  );
  // The outcome is read by every call; an open nobody waits for must not count as an unhandled failure.
  opening.catch(() => undefined);

  const handle = async (): Promise<string> => {
    if (closed) throw new StorageError("unavailable");
    const db = await opening;
    if (closed) throw new StorageError("unavailable");
    return db;
  };

  return {
    dialect: "sqlite",
    readOnly,

    async execute(sql, params) {
      const db = await handle();
      const sent = { sql, params: toWireParams(params) };
      return readStatementResult(await call(DB_COMMAND.execute, { db, ...sent }, [sent]));
    },

    async select(sql, params) {
      const db = await handle();
      return readRows(await call(DB_COMMAND.select, { db, sql, params: toWireParams(params) }));
    },

    async selectColumns(sql, params) {
      const db = await handle();
      return readColumns(await call(DB_COMMAND.select, { db, sql, params: toWireParams(params), form: "columns" }));
    },

    async batch(statements, mode) {
      const wire = statements.map(toWireStatement);
      if (wire.length === 0) {
        if (closed) throw new StorageError("unavailable");
        return { results: [], failedGroups: [] };
      }
      const db = await handle();
      const parts = cutIntoParts(wire);
      if (parts.length === 1) {
        return readBatchResult(await call(DB_COMMAND.batch, { db, mode, statements: wire }, wire));
      }
      // The transaction opens at the commit, so parts sent before a failure leave nothing behind.
      const batchId = readHandle(await call(DB_COMMAND.batchBegin, { db, mode }), "batchId");
      for (const part of parts) await call(DB_COMMAND.batchPart, { batchId, statements: part });
      return readBatchResult(await call(DB_COMMAND.batchCommit, { batchId }, wire));
    },

    async close() {
      if (closed) return;
      closed = true;
      let db: string;
      try {
        db = await opening;
      } catch {
        return; // never opened: nothing to release
      }
      await call(DB_COMMAND.close, { db });
    },
  };
}

