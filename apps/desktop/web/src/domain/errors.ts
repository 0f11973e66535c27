// Typed failures of the domain and the store, the refusals of commands, and how any failure is
// classified for toasts and reports. Names are set explicitly so that they survive minification.

export type EntityWord =
  | "task"
  | "list"
  | "project"
  | "tag"
  | "comment"
  | "attachment"
  | "smartList"
  | "template"
  | "event"
  | "version"
  | "dependency";

export type ConstraintCode = "unique" | "foreign_key" | "check" | "not_null" | "constraint";
export type StorageCode =
  | "disk_full"
  | "locked"
  | "corrupt"
  | "read_only"
  | "io"
  | "unavailable"
  | "foreign_keys_off";

/** Base of the store and domain family: every member carries a stable string code. */
export class DomainError extends Error {
  readonly code: string;
  constructor(name: string, code: string, message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = name;
    this.code = code;
  }
}

export class NotFoundError extends DomainError {
  constructor(
    readonly entity: EntityWord,
    readonly id: string,
  ) {
    super("NotFoundError", "not_found", `${entity} ${id} not found`);
  }
}

export class InvalidPatchError extends DomainError {
  constructor(readonly field: string) {
    super("InvalidPatchError", "invalid_patch", `field ${field} cannot be patched this way`);
  }
}

export class MembershipError extends DomainError {
  constructor() {
    super("MembershipError", "membership", "A task must belong to at least one list");
  }
}

export class CycleError extends DomainError {
  constructor(readonly reason: "self" | "cycle") {
    super("CycleError", "cycle", `dependency ${reason}`);
  }
}

/** A move that would put a task under itself or under one of its own sub-tasks. */
export class TaskLoopError extends DomainError {
  constructor(
    readonly taskId: string,
    readonly parentId: string,
  ) {
    super("TaskLoopError", "cycle", `task ${taskId} cannot move under ${parentId}: it would become its own ancestor`);
  }
}

export class DuplicateRowError extends DomainError {
  constructor() {
    super("DuplicateRowError", "duplicate", "duplicate row");
  }
}

export class ConflictError extends DomainError {
  constructor(
    readonly entity: EntityWord,
    readonly id: string,
  ) {
    super("ConflictError", "conflict", `${entity} ${id} already exists`);
  }
}

export class GuardMismatchError extends DomainError {
  constructor(readonly statementIndex: number = -1) {
    super("GuardMismatchError", "guard_mismatch", `guard mismatch at statement ${statementIndex}`);
  }
}

export class ConstraintError extends DomainError {
  constructor(code: ConstraintCode, message: string) {
    super("ConstraintError", code, message);
  }
}

export class StorageError extends DomainError {
  constructor(code: StorageCode, cause?: unknown) {
    super("StorageError", code, `storage error: ${code}`, cause === undefined ? undefined : { cause });
  }
}

export class UnsupportedError extends DomainError {
  constructor(readonly member: string) {
    super("UnsupportedError", "unsupported", `${member} is not supported by this implementation`);
  }
}

export class BackupError extends DomainError {
  constructor(code: "invalid" | "newer") {
    super("BackupError", code, `backup ${code}`);
  }
}

export class LegacyImportError extends DomainError {
  constructor(code: "not_nimbra") {
    super("LegacyImportError", code, `import ${code}`);
  }
}

export class TooLongError extends DomainError {
  constructor(
    readonly field: string,
    readonly max: number,
  ) {
    super("TooLongError", "too_long", `${field} is longer than ${max} characters`);
  }
}

// ---- errors outside the family ----

export class InvalidIdError extends Error {
  constructor(readonly value: unknown) {
    super(`invalid id: ${JSON.stringify(value)}`);
    this.name = "InvalidIdError";
  }
}

export type RefusalCode =
  | "task.notFound"
  | "list.notFound"
  | "project.notFound"
  | "nav.notFound"
  | "name.empty"
  | "lists.empty"
  | "membership.subtask"
  | "move.cycle"
  | "move.noTaskAbove"
  | "move.topLevel"
  | "share.readOnly";

export class CommandRefusedError extends Error {
  constructor(
    readonly code: RefusalCode,
    readonly errorKey: string | null = null,
  ) {
    super(`command refused: ${code}`);
    this.name = "CommandRefusedError";
  }
}

export class TaskCommandError extends Error {
  constructor(
    readonly code: "notFound" | "invalidNow" | "derivedStatus",
    detail: string,
  ) {
    super(`${code}: ${detail}`);
    this.name = "TaskCommandError";
  }
}

export class TemplateRefusedError extends Error {
  constructor(readonly code: "template.notFound" | "template.version") {
    super(`template refused: ${code}`);
    this.name = "TemplateRefusedError";
  }
}

export class DependencyRefusedError extends Error {
  readonly errorKey: string | null;
  constructor(readonly code: "self" | "cycle" | "duplicate" | "dependency.notFound") {
    super(`dependency refused: ${code}`);
    this.name = "DependencyRefusedError";
    this.errorKey = code === "self" || code === "cycle" ? "dep.cycle" : null;
  }
}

export class CommentRefused extends Error {
  constructor(readonly reason: "empty" | "tooLong" | "deleted" | "notAuthor") {
    super(`comment refused: ${reason}`);
    this.name = "CommentRefused";
  }
}

// ---- classification ----

export type ErrorCause =
  | "refused"
  | "notFound"
  | "conflict"
  | "storage"
  | "unreachable"
  | "credentials"
  | "forbidden"
  | "server"
  | "unknown";

const CAUSE_BY_CODE: Readonly<Record<string, ErrorCause>> = {
  not_found: "notFound",
  conflict: "conflict",
  guard_mismatch: "conflict",
  duplicate: "conflict",
  invalid_patch: "refused",
  membership: "refused",
  cycle: "refused",
  foreign_keys_off: "storage",
  read_only: "storage",
  disk_full: "storage",
  locked: "storage",
  corrupt: "storage",
  io: "storage",
  unavailable: "storage",
  unsupported: "storage",
};

type Loose = Record<string, unknown>;

function asObject(value: unknown): Loose | null {
  return value !== null && typeof value === "object" ? (value as Loose) : null;
}

const NETWORK_MESSAGE = /failed to fetch|networkerror|network error|load failed|network request failed/i;

function isNetworkFailure(error: unknown, depth = 0): boolean {
  const e = asObject(error);
  if (!e || depth > 16) return false;
  const name = typeof e.name === "string" ? e.name : "";
  if (name === "AbortError" || name === "TimeoutError" || name === "NetworkError") return true;
  if (e.timedOut === true || e.timeout === true) return true;
  if (error instanceof TypeError && NETWORK_MESSAGE.test(error.message)) return true;
  // An HTTP failure record that never got a response carries a status slot without a value.
  if ("status" in e && (e.status === undefined || e.status === null) && ("url" in e || "request" in e)) {
    return true;
  }
  return "cause" in e && e.cause !== error && isNetworkFailure(e.cause, depth + 1);
}

function httpStatusOf(error: Loose): number | null {
  if (typeof error.status === "number") return error.status;
  const response = asObject(error.response);
  if (response && typeof response.status === "number") return response.status;
  return null;
}

/** The cause under which a failure is reported; the first matching rule wins. */
export function classifyError(error: unknown): ErrorCause {
  if (error instanceof CommandRefusedError || error instanceof TaskCommandError) return "refused";
  const e = asObject(error);
  if (e && typeof e.code === "string") {
    const byCode = CAUSE_BY_CODE[e.code];
    if (byCode) return byCode;
  }
  if (isNetworkFailure(error)) return "unreachable";
  if (e) {
    const status = httpStatusOf(e);
    if (status !== null) {
      if (status === 401) return "credentials";
      if (status === 403) return "forbidden";
      if (status === 404 || status === 410) return "notFound";
      if (status === 409 || status === 412) return "conflict";
      if (status === 0 || status === 408 || status === 504) return "unreachable";
      if (status >= 500) return "server";
    }
  }
  return "unknown";
}

/** The text shown under "details" of an error toast and written to logs. */
export function errorDetails(error: unknown): string {
  if (error instanceof Error) {
    const code = (error as Error & { code?: unknown }).code;
    let text = error.name;
    if (typeof code === "string") text += ` [${code}]`;
    if (error.message !== "") text += `: ${error.message}`;
    return text;
  }
  if (typeof error === "string") return error;
  try {
    const json = JSON.stringify(error);
    if (typeof json === "string") return json;
  } catch {
    // falls through to the type tag
  }
  return Object.prototype.toString.call(error);
}

/** The message key of the toast for a failed command. */
export function toastKeyFor(error: unknown, commandErrorKey: string): string {
  if (error instanceof CommandRefusedError && error.errorKey) return error.errorKey;
  return commandErrorKey;
}
