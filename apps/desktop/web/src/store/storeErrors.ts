// How a refusal of the store plug-in becomes a front-end error. Storage failures, guards and constraint
// failures become the domain's typed errors; a primary-key clash on an INSERT names the table and the key that
// already exists, which is what a user-facing "already exists" needs. The host's error value stays attached
// as the cause.
import {
  ConflictError,
  ConstraintError,
  DomainError,
  DuplicateRowError,
  GuardMismatchError,
  StorageError,
  UnsupportedError,
  type ConstraintCode,
  type EntityWord,
  type StorageCode,
} from "../domain/errors";
import type { WireValue } from "./values";

/** The store plug-in's error value. */
export interface DbError {
  code: string;
  message: string;
  statementIndex?: number;
  sqliteCode?: number;
}

/** A statement as it was sent: what the constraint rules read. */
export interface SentStatement {
  sql: string;
  params: WireValue[];
}

/** A failure that the user cannot act on: a broken answer or an unexpected refusal. */
export function internalStoreError(message: string, cause?: unknown): DomainError {
  return new DomainError("InternalError", "internal", message, cause === undefined ? undefined : { cause });
}

/** The error for a plug-in answer that does not have the shape it must have. */
export function invalidAnswer(what: string): DomainError {
  return internalStoreError(`nimbra-db returned an invalid ${what}`);
}

const STORAGE_CODES: Readonly<Record<string, StorageCode>> = {
  disk_full: "disk_full",
  locked: "locked",
  corrupt: "corrupt",
  read_only: "read_only",
  io_error: "io",
  unavailable: "unavailable",
};

const CONSTRAINT_CODES: Readonly<Record<number, ConstraintCode>> = {
  787: "foreign_key",
  275: "check",
  1299: "not_null",
};

const SQLITE_CONSTRAINT_PRIMARYKEY = 1555;
const SQLITE_CONSTRAINT_UNIQUE = 2067;

function isDbError(value: unknown): value is DbError {
  return (
    value !== null &&
    typeof value === "object" &&
    typeof (value as DbError).code === "string" &&
    typeof (value as DbError).message === "string"
  );
}

function withCause<E extends Error>(error: E, cause: unknown): E {
  Object.defineProperty(error, "cause", { value: cause, writable: true, configurable: true, enumerable: false });
  return error;
}

/**
 * The front-end error for a rejected plug-in call. `statements` are the statements of that call (one for
 * execute, the whole list for a batch, none for the other commands).
 */
export function mapStoreFailure(value: unknown, statements: readonly SentStatement[] = []): Error {
  if (value instanceof Error) return value;
  if (!isDbError(value)) return internalStoreError(typeof value === "string" ? value : "nimbra-db call failed");
  return withCause(errorOfCode(value, statements), value);
}

function errorOfCode(error: DbError, statements: readonly SentStatement[]): Error {
  const storage = STORAGE_CODES[error.code];
  if (storage) return new StorageError(storage);
  switch (error.code) {
    case "guard_mismatch":
      return new GuardMismatchError(typeof error.statementIndex === "number" ? error.statementIndex : -1);
    case "unsupported":
      return new UnsupportedError(error.message);
    case "constraint":
      return constraintError(error, statements);
    default:
      return new DomainError("DomainError", error.code, error.message);
  }
}

function constraintError(error: DbError, statements: readonly SentStatement[]): Error {
  const sqliteCode = error.sqliteCode;
  if (sqliteCode === SQLITE_CONSTRAINT_PRIMARYKEY || sqliteCode === SQLITE_CONSTRAINT_UNIQUE) {
    const items = constraintItems(error.message);
    if (
      items.length === 2 &&
      items.every((item) => item.table === "task_dependencies") &&
      items[0]!.column === "predecessor_id" &&
      items[1]!.column === "successor_id"
    ) {
      return new DuplicateRowError();
    }
    const failing =
      typeof error.statementIndex === "number"
        ? statements[error.statementIndex]
        : statements.length === 1
          ? statements[0]
          : undefined;
    if (sqliteCode === SQLITE_CONSTRAINT_PRIMARYKEY && items.length === 1 && failing) {
      const key = insertedValueOf(failing, items[0]!.column);
      // The store knows tables, not entities: the table's name stands where the entity word would.
      if (key !== null) return new ConflictError(items[0]!.table as EntityWord, key);
    }
    return new ConstraintError("unique", error.message);
  }
  return new ConstraintError(
    (sqliteCode !== undefined && CONSTRAINT_CODES[sqliteCode]) || "constraint",
    error.message,
  );
}

interface ConstraintItem {
  table: string;
  column: string;
}

/** "UNIQUE constraint failed: t.a, t.b" gives [{t, a}, {t, b}]. */
function constraintItems(message: string): ConstraintItem[] {
  const marker = "constraint failed: ";
  const at = message.indexOf(marker);
  if (at < 0) return [];
  return message
    .slice(at + marker.length)
    .split(",")
    .map((item) => item.trim())
    .map((item) => {
      const dot = item.indexOf(".");
      return dot < 0 ? { table: "", column: item } : { table: item.slice(0, dot), column: item.slice(dot + 1) };
    });
}

// ---- reading an INSERT's columns and values ----

/** Splits a parenthesised list at its top-level commas, minding quotes and nested parentheses. */
function splitList(text: string, open: number): { items: string[]; end: number } | null {
  const items: string[] = [];
  let depth = 0;
  let start = open + 1;
  for (let i = open + 1; i < text.length; i++) {
    const c = text[i];
    if (c === "'" || c === '"' || c === "`" || c === "[") {
      const close = c === "[" ? "]" : c;
      // A doubled quote inside a quoted text is the quote itself; the search simply continues past it.
      let j = text.indexOf(close, i + 1);
      while (j >= 0 && close !== "]" && text[j + 1] === close) j = text.indexOf(close, j + 2);
      if (j < 0) return null;
      i = j;
    } else if (c === "(") depth++;
    else if (c === ")") {
      if (depth === 0) {
        items.push(text.slice(start, i).trim());
        return { items, end: i };
      }
      depth--;
    } else if (c === "," && depth === 0) {
      items.push(text.slice(start, i).trim());
      start = i + 1;
    }
  }
  return null;
}

function unquoteName(name: string): string {
  const first = name[0];
  if ((first === '"' || first === "`") && name.endsWith(first)) return name.slice(1, -1).split(first + first).join(first);
  if (first === "[" && name.endsWith("]")) return name.slice(1, -1);
  return name;
}

const INSERT_HEAD = /^\s*(?:REPLACE|INSERT)\b/i;
const VALUES_WORD = /^\s*VALUES\s*\(/i;
const PLACEHOLDER = /^\$(\d+)$/;

/**
 * The text of the value an INSERT gives to `column`: a bound parameter (strings, numbers and big integers as
 * text, anything else as the empty text) or a literal without its quotes. Null when the statement is not an
 * INSERT with a column list and a VALUES list that name the column.
 */
function insertedValueOf(statement: SentStatement, column: string): string | null {
  const sql = statement.sql;
  if (!INSERT_HEAD.test(sql)) return null;
  const open = sql.indexOf("(");
  if (open < 0) return null;
  const columns = splitList(sql, open);
  if (!columns) return null;
  const rest = sql.slice(columns.end + 1);
  const valuesMatch = VALUES_WORD.exec(rest);
  if (!valuesMatch) return null;
  const values = splitList(rest, valuesMatch[0].length - 1);
  if (!values) return null;
  const wanted = column.toLowerCase();
  const position = columns.items.findIndex((name) => unquoteName(name).toLowerCase() === wanted);
  const item = position >= 0 ? values.items[position] : undefined;
  if (item === undefined) return null;
  const placeholder = PLACEHOLDER.exec(item);
  if (placeholder) {
    const bound = statement.params[Number(placeholder[1]) - 1];
    if (typeof bound === "string") return bound;
    if (typeof bound === "number") return String(bound);
    if (bound !== null && typeof bound === "object" && "bigint" in bound) return bound.bigint;
    return "";
  }
  if (item.startsWith("'") && item.endsWith("'") && item.length >= 2) return item.slice(1, -1).split("''").join("'");
  return item;
}
