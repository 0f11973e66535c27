// Reading stored rows as records: every column by name, JSON columns parsed, flags accepted as 1/"1"/true and
// 0/"0"/false, and the record checked against its schema. A row with issues is reported, never returned.
import * as v from "valibot";
import { isLocalDate, isLocalTime } from "../../domain/dates";
import { isValidId } from "../../domain/ids";
import type { ColumnCells, ColumnTable, Row } from "../executor";
import type { InvalidRowRing } from "./invalidRows";

/** Collects the issues of one row while its columns are read. */
export class RowReader {
  issues: string[] = [];
  constructor(readonly row: Row) {}

  value(column: string): unknown {
    return this.row[column];
  }

  /** A JSON column: null stays null; text is parsed. A failure is recorded and reads as null. */
  json(column: string): unknown {
    const value = this.value(column);
    if (value === null || value === undefined) return null;
    if (typeof value !== "string") {
      this.issues.push(`${column}: not JSON text`);
      return null;
    }
    try {
      return JSON.parse(value) as unknown;
    } catch {
      this.issues.push(`${column}: invalid JSON`);
      return null;
    }
  }

  flag(column: string): boolean | undefined {
    const value = this.value(column);
    if (value === 1 || value === "1" || value === true) return true;
    if (value === 0 || value === "0" || value === false) return false;
    this.issues.push(`${column}: not a boolean`);
    return undefined;
  }
}

const NO_ROW: Row = Object.freeze({});

/** The rows of a ColumnTable in turn: one reader moved from row to row, its cells found by column name. */
class ColumnRowReader extends RowReader {
  private at = 0;
  constructor(private readonly byName: ReadonlyMap<string, ColumnCells>) {
    super(NO_ROW);
  }

  /** Reads row `at` from now on, with no issues yet (those of the previous row stay with whoever took them). */
  moveTo(at: number): void {
    this.at = at;
    if (this.issues.length > 0) this.issues = [];
  }

  override value(column: string): unknown {
    const cells = this.byName.get(column);
    return Array.isArray(cells) ? cells[this.at] : cells;
  }
}

// ---- field schemas shared by the records ----

export const idSchema = v.custom<string>(isValidId, "invalid id");
/** A stored instant: an ISO date and time that parses. */
export function isStoredInstant(value: unknown): value is string {
  return typeof value === "string" && /^\d{4}-\d{2}-\d{2}T/.test(value) && Number.isFinite(Date.parse(value));
}
export const instantSchema = v.custom<string>(isStoredInstant, "invalid instant");
export const localDateSchema = v.custom<string>(isLocalDate, "invalid date");
export const localTimeSchema = v.custom<string>(isLocalTime, "invalid time");
export const integerSchema = v.pipe(v.number(), v.integer());
export const countSchema = v.pipe(v.number(), v.integer(), v.minValue(0));
export function isJsonObject(value: unknown): value is { [key: string]: never } {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
export const jsonObjectSchema = v.custom<{ [key: string]: never }>(isJsonObject, "not a JSON object");
export const extraSchema = v.nullable(jsonObjectSchema);

function issueText(issue: v.BaseIssue<unknown>): string {
  const path = issue.path?.map((item) => String(item.key)).join(".");
  return path ? `${path}: ${issue.message}` : issue.message;
}

/** Checks a record built from a row; the row's own issues come first. */
export function checked<T>(schema: v.GenericSchema<unknown, T>, reader: RowReader, candidate: unknown): T | null {
  const result = v.safeParse(schema, candidate);
  if (!result.success) reader.issues.push(...result.issues.map(issueText));
  return reader.issues.length === 0 && result.success ? result.output : null;
}

export type RecordDecoder<T> = (reader: RowReader) => T | null;

/** The valid records of `rows`, in order; each invalid row is reported to the ring under `table`. */
export function readRecords<T>(rows: readonly Row[], table: string, decode: RecordDecoder<T>, ring: InvalidRowRing): T[] {
  const records: T[] = [];
  for (const row of rows) {
    const record = readRecord(row, table, decode, ring);
    if (record !== null) records.push(record);
  }
  return records;
}

export function readRecord<T>(row: Row, table: string, decode: RecordDecoder<T>, ring: InvalidRowRing): T | null {
  return readWith(new RowReader(row), table, decode, ring);
}

/**
 * A quicker reading of a table by column: for each row, its record read straight from the column arrays when the
 * row is sound, or null to have the row read by the record decoder, which tells its issues.
 */
export type SoundColumnsReader<T> = (rows: ColumnTable) => readonly (T | null)[];

/**
 * The valid records of a table by column, in row order; each invalid row is reported to the ring under `table`.
 * With `sound`, the rows it reads are taken as it reads them and the others go through `decode`.
 */
export function readColumnRecords<T>(rows: ColumnTable, table: string, decode: RecordDecoder<T>, ring: InvalidRowRing, sound?: SoundColumnsReader<T>): T[] {
  const byName = new Map<string, ColumnCells>();
  rows.columns.forEach((column, at) => byName.set(column, rows.values[at]!));
  const reader = new ColumnRowReader(byName);
  const quick = sound?.(rows) ?? null;
  const records: T[] = [];
  for (let at = 0; at < rows.count; at++) {
    const found = quick === null ? null : quick[at]!;
    if (found !== null) {
      records.push(found);
      continue;
    }
    reader.moveTo(at);
    const record = readWith(reader, table, decode, ring);
    if (record !== null) records.push(record);
  }
  return records;
}

function readWith<T>(reader: RowReader, table: string, decode: RecordDecoder<T>, ring: InvalidRowRing): T | null {
  let record: T | null;
  try {
    record = decode(reader);
  } catch (error) {
    reader.issues.push(error instanceof Error ? error.message : String(error));
    record = null;
  }
  if (record !== null && reader.issues.length === 0) return record;
  const id = reader.value("id");
  ring.report({ table, id: typeof id === "string" && id !== "" ? id : "?", issues: reader.issues.length > 0 ? reader.issues : ["unreadable row"] });
  return null;
}

/**
 * The named column of a table by column: `cells` by row, or null when every row holds `value` (a column the table
 * lacks reads as undefined in every row).
 */
export function columnOf(table: ColumnTable, name: string): { cells: readonly unknown[] | null; value: unknown } {
  const at = table.columns.indexOf(name);
  const cells = at < 0 ? undefined : table.values[at];
  return Array.isArray(cells) ? { cells, value: undefined } : { cells: null, value: cells };
}

/** A column as one cell per row: a column every row shares is spread out. */
export function spreadColumn(table: ColumnTable, column: ReturnType<typeof columnOf>): readonly unknown[] {
  return column.cells ?? new Array<unknown>(table.count).fill(column.value);
}

/**
 * The cells of the named column of a table by column, one per row (undefined for a name the table lacks: a table
 * without rows may name no column at all).
 *
 *     const taskIds = columnCells(table, "task_id");
 */
export function columnCells(table: ColumnTable, name: string): readonly unknown[] {
  return spreadColumn(table, columnOf(table, name));
}

/** A list of ids as one bind value, for "IN (SELECT value FROM json_each($n))". */
export function idList(ids: readonly string[]): string {
  return JSON.stringify(ids);
}

export const IN_IDS = "SELECT value FROM json_each";

/** How many ids one read names at most. */
export const ID_CHUNK = 500;

/** Splits ids into chunks of at most `size`. */
export function chunked<T>(items: readonly T[], size = ID_CHUNK): T[][] {
  const chunks: T[][] = [];
  for (let i = 0; i < items.length; i += size) chunks.push(items.slice(i, i + size));
  return chunks;
}
