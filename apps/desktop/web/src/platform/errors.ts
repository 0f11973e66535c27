// Native error mapping: every failure of a native command becomes a PlatformError with one of a small, fixed set of
// front-end codes, keeping the host's own code and value beside it. One table per group of commands; a code that
// a group does not list maps to "internal" while `nativeCode` keeps what the host said.

export type PlatformErrorCode =
  | "internal"
  | "unsupported"
  | "state_mismatch"
  | "io_error"
  | "permission_blocked"
  | "unsupported_scheme"
  | "no_handler"
  | "timeout";

/** A failure of a native binding. `code` decides the handling; `nativeCode` and `cause` keep the host's failure. */
export class PlatformError extends Error {
  readonly code: PlatformErrorCode;
  readonly nativeCode: string;
  override readonly cause: unknown;
  /** Sign-in only: the host's code, or "internal" for one the table does not list. */
  readonly reason?: string;
  /** Sign-in only, when the host sent them as texts. */
  readonly error?: string;
  readonly requestId?: string;

  constructor(init: {
    code: PlatformErrorCode;
    nativeCode: string;
    message: string;
    cause?: unknown;
    reason?: string;
    error?: string;
    requestId?: string;
  }) {
    super(init.message);
    this.name = "PlatformError";
    this.code = init.code;
    this.nativeCode = init.nativeCode;
    this.cause = init.cause;
    if (init.reason !== undefined) this.reason = init.reason;
    if (init.error !== undefined) this.error = init.error;
    if (init.requestId !== undefined) this.requestId = init.requestId;
  }
}

export function isPlatformError(value: unknown): value is PlatformError {
  return value instanceof PlatformError;
}

/** The groups of native commands, each with its own table. */
export type ErrorGroup = "store" | "winos" | "window" | "tray" | "oauth" | "host";

interface GroupTable {
  readonly defaultMessage: string;
  readonly codes: Readonly<Record<string, PlatformErrorCode>>;
}

/** The one mapping table: host code to front-end code, per group. */
export const NATIVE_ERROR_TABLE: Readonly<Record<ErrorGroup, GroupTable>> = {
  store: {
    defaultMessage: "nimbra-db call failed",
    codes: {
      invalid_argument: "internal",
      unsupported: "unsupported",
      guard_mismatch: "state_mismatch",
      constraint: "internal",
      disk_full: "io_error",
      locked: "io_error",
      corrupt: "io_error",
      read_only: "io_error",
      io_error: "io_error",
      unavailable: "io_error",
      sql_error: "internal",
      too_large: "unsupported",
      cancelled: "state_mismatch",
      outside_scope: "permission_blocked",
      v1_not_found: "io_error",
      v1_copy_unstable: "state_mismatch",
      internal: "internal",
    },
  },
  winos: {
    defaultMessage: "nimbra-winos call failed",
    codes: {
      too_many_actions: "internal",
      bad_uri: "unsupported_scheme",
      invalid_model: "internal",
      unavailable: "unsupported",
      io_error: "io_error",
      internal: "internal",
    },
  },
  window: {
    defaultMessage: "window command failed",
    codes: { safeMode: "unsupported", not_implemented: "unsupported", invalidArgument: "internal", internal: "internal" },
  },
  tray: {
    defaultMessage: "tray command failed",
    codes: { not_implemented: "unsupported", invalidArgument: "internal", internal: "internal" },
  },
  oauth: {
    defaultMessage: "oauth_flow failed",
    codes: { canceled: "state_mismatch", timedOut: "timeout", stateMismatch: "state_mismatch", failed: "internal", network: "io_error" },
  },
  // The app's other commands and the framework's plug-ins: the failure reaches the caller as "internal".
  host: { defaultMessage: "native command failed", codes: {} },
};

interface HostFailure {
  code: string | null;
  message: string | null;
}

// An object gives its string `code` and `message`; a bare text is the message; an Error gives its message.
function readFailure(rejected: unknown): HostFailure {
  if (typeof rejected === "string") return { code: null, message: rejected };
  if (rejected !== null && typeof rejected === "object") {
    const r = rejected as { code?: unknown; message?: unknown };
    return {
      code: typeof r.code === "string" ? r.code : null,
      message: typeof r.message === "string" ? r.message : null,
    };
  }
  return { code: null, message: null };
}

/**
 * The platform error for a value a command of `group` was rejected with. Never throws.
 *
 *     mapNativeError("store", { code: "disk_full", message: "database or disk is full" })
 *     // -> code "io_error", nativeCode "disk_full", message "database or disk is full"
 */
export function mapNativeError(group: ErrorGroup, rejected: unknown): PlatformError {
  if (rejected instanceof PlatformError) return rejected;
  if (group === "oauth") return mapOAuthError(rejected);
  const table = NATIVE_ERROR_TABLE[group];
  const failure = readFailure(rejected);
  const nativeCode = failure.code ?? "internal";
  return new PlatformError({
    code: table.codes[nativeCode] ?? "internal",
    nativeCode,
    message: failure.message ?? table.defaultMessage,
    cause: rejected,
  });
}

/** An error a binding raises itself, classified through its group's table (for example "too_large"). */
export function bindingError(group: ErrorGroup, nativeCode: string, message?: string): PlatformError {
  const table = NATIVE_ERROR_TABLE[group];
  return new PlatformError({
    code: table.codes[nativeCode] ?? "internal",
    nativeCode,
    message: message ?? table.defaultMessage,
  });
}

/** A result that failed its check: refused before it reaches a feature. */
export function invalidResultError(message: string, cause?: unknown): PlatformError {
  return new PlatformError({ code: "internal", nativeCode: "internal", message, cause });
}

/** Arguments refused by a binding before any native call. */
export function invalidArgumentError(message: string): PlatformError {
  return new PlatformError({ code: "internal", nativeCode: "invalidArgument", message });
}

/** The session plug-in rejects with bare text; only a refused unlock proof has a meaning of its own. */
export function mapSessionError(rejected: unknown): PlatformError {
  const text = typeof rejected === "string" ? rejected : rejected instanceof Error ? rejected.message : null;
  if (text === "invalid_proof") {
    return new PlatformError({
      code: "permission_blocked",
      nativeCode: "invalid_proof",
      message: "the unlock proof was refused",
      cause: rejected,
    });
  }
  return new PlatformError({
    code: "internal",
    nativeCode: readFailure(rejected).code ?? "internal",
    message: "the session command failed",
    cause: rejected,
  });
}

function mapOAuthError(rejected: unknown): PlatformError {
  const codes = NATIVE_ERROR_TABLE.oauth.codes;
  const failure = readFailure(rejected);
  const known = failure.code !== null && Object.hasOwn(codes, failure.code);
  const reason = known ? (failure.code as string) : "internal";
  const r = rejected !== null && typeof rejected === "object" ? (rejected as { error?: unknown; requestId?: unknown }) : {};
  const message = failure.message ?? `oauth_flow: ${reason}`;
  return new PlatformError({
    code: known ? codes[reason]! : "internal",
    nativeCode: failure.code ?? "internal",
    message,
    cause: rejected,
    reason,
    ...(typeof r.error === "string" ? { error: r.error } : {}),
    ...(typeof r.requestId === "string" ? { requestId: r.requestId } : {}),
  });
}
