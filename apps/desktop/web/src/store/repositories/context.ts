// What every repository of one store shares: the executor, the write compiler's apply, the id generator, the
// clock and the ring of invalid rows.
import type { IdGenerator } from "../../domain/ids";
import type { Instant } from "../../domain/model";
import type { ColumnTable, Row, SqlExecutor } from "../executor";
import type { ApplyContext, ApplyResult, ApplyWrites, WriteOp } from "../../domain/writeOps";
import type { InvalidRowRing } from "./invalidRows";
import { readRecord, readRecords, type RecordDecoder } from "./rowReading";

export interface Clock {
  now(): Instant;
}

export interface RepositoryContext {
  executor: SqlExecutor;
  dialect: "sqlite";
  ids: IdGenerator;
  clock: Clock;
  invalidRows: InvalidRowRing;
  apply: ApplyWrites;
}

/** Removal methods answer with what undo needs. */
export interface Removal {
  stamp: Instant;
  /** Tombstoned ids per table. */
  ids: Record<string, string[]>;
}

/** Reading and writing helpers bound to one context. */
export class Store {
  constructor(readonly ctx: RepositoryContext) {}

  async records<T>(table: string, decode: RecordDecoder<T>, sql: string, params?: readonly unknown[]): Promise<T[]> {
    return readRecords(await this.ctx.executor.select(sql, params), table, decode, this.ctx.invalidRows);
  }

  /** The first valid record the query returns, or null. */
  async record<T>(table: string, decode: RecordDecoder<T>, sql: string, params?: readonly unknown[]): Promise<T | null> {
    for (const row of await this.ctx.executor.select(sql, params)) {
      const record = readRecord(row, table, decode, this.ctx.invalidRows);
      if (record !== null) return record;
    }
    return null;
  }

  select(sql: string, params?: readonly unknown[]): Promise<Row[]> {
    return this.ctx.executor.select(sql, params);
  }

  /** A read of the most rows: one list of cells per column, a column that does not vary as its one cell. */
  selectColumns(sql: string, params?: readonly unknown[]): Promise<ColumnTable> {
    return this.ctx.executor.selectColumns(sql, params);
  }

  /** Applies operations with the current instant (or the given context). */
  apply(ops: readonly WriteOp[], context: Partial<ApplyContext> = {}): Promise<ApplyResult> {
    return this.ctx.apply(ops, { now: this.ctx.clock.now(), origin: "command", ...context });
  }

  async remove(ops: readonly WriteOp[]): Promise<Removal> {
    const result = await this.apply(ops);
    return { stamp: result.stamp, ids: result.tombstoned };
  }

  /** The record as read back after a write; a write whose row cannot be read back fails. */
  async readBack<T>(entity: string, id: string, read: () => Promise<T | null>): Promise<T> {
    const record = await read();
    if (record === null) throw new Error(`${entity} ${id} is invalid after write`);
    return record;
  }
}

/** "" or " AND deleted_at IS NULL" (with an alias prefix when given). */
export function liveOnly(includeDeleted: boolean | undefined, alias = ""): string {
  return includeDeleted ? "" : ` AND ${alias}deleted_at IS NULL`;
}

/** Sort key of lists and projects: order, then created_at, then id (with a table alias when given). */
export function byOrder(alias = ""): string {
  return `${alias}"order", ${alias}created_at, ${alias}id`;
}
