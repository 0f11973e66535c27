// The failures of talking to a remote, as the sync round and the status read them. Messages carry the
// status, code and request id only: never a token, a header or row content.

export type SyncErrorKind = "network" | "http" | "parse" | "auth" | "cursor_expired" | "share_ended" | "read_only";
export type FailureClass = "network" | "http" | "parse" | "auth";

export abstract class SyncError extends Error {
  abstract readonly kind: SyncErrorKind;
}

export type NetworkReason = "timeout" | "fetch" | "refresh";

export class NetworkError extends SyncError {
  readonly kind = "network" as const;
  constructor(readonly reason: NetworkReason) {
    super(`sync network error (${reason})`);
    this.name = "NetworkError";
  }
}

const CODED_KINDS = ["cursor_expired", "share_ended", "read_only"] as const;

export class HttpError extends SyncError {
  readonly kind: "http" | "cursor_expired" | "share_ended" | "read_only";
  constructor(
    readonly status: number,
    readonly code: string | null,
    readonly requestId: string | null,
  ) {
    super(`sync http ${status}${code !== null ? ` ${code}` : ""}`);
    this.name = "HttpError";
    this.kind = (CODED_KINDS as readonly string[]).includes(code ?? "") ? (code as HttpError["kind"]) : "http";
  }
}

export class ParseError extends SyncError {
  readonly kind = "parse" as const;
  constructor(readonly path: string) {
    super(`sync parse error (${path})`);
    this.name = "ParseError";
  }
}

export class AuthError extends SyncError {
  readonly kind = "auth" as const;
  constructor(readonly requestId: string | null) {
    super("sync auth error");
    this.name = "AuthError";
  }
}

/** The status's class of any failure: the coded HTTP kinds and anything foreign count as http. */
export function failureClass(error: unknown): FailureClass {
  if (!(error instanceof SyncError)) return "http";
  const kind = error.kind;
  return kind === "network" || kind === "parse" || kind === "auth" ? kind : "http";
}

export function errorKind(error: unknown): SyncErrorKind | null {
  return error instanceof SyncError ? error.kind : null;
}
