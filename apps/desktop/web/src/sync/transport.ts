// The HTTP client of a remote's sync API: protocol probe, push, pull, deletions feed and change count, with
// the bearer token, one shared refresh on 401 (none when another request already renewed the token), a time bound on every request and every answer checked
// before anyone reads it. Redirects are never followed, so a token never reaches another address.
import { createRefreshGate, type RefreshGate } from "../account/refreshGate";
import { kNumber } from "../config/k";
import { AuthError, HttpError, NetworkError, ParseError } from "./errors";
import { isChangeRecord, type ChangeRecord } from "./wire";

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export type RefreshOutcome = "refreshed" | "transient" | string;

export interface SyncAuth {
  token(): string | null | Promise<string | null>;
  refresh(): Promise<RefreshOutcome>;
}

export interface SyncTransportOptions {
  base: string;
  /** Default "/api/sync"; a share channel passes shareSyncPath(id). */
  syncPath?: string;
  fetch: FetchLike;
  auth?: SyncAuth;
  timeoutMs?: number;
}

export interface PushAnswer {
  seq: number;
  accepted: number;
  ignored: number;
}

export interface PullPage {
  changes: ChangeRecord[];
  seq: number;
  hasMore: boolean;
}

export interface DeletionsPage {
  records: unknown[];
  next: number | null;
}

export interface CountAnswer {
  changes: number;
  tasks: number;
}

export type Protocol = 1 | 2;

export const SYNC_PATH = "/api/sync";

export function shareSyncPath(shareId: string): string {
  return `/api/shares/${encodeURIComponent(shareId)}/sync`;
}

// ---- answer shapes ----

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => v !== null && typeof v === "object" && !Array.isArray(v);
const isCount = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0;

function isProtocol2(health: unknown): boolean {
  const sync = isObject(health) ? health.sync : undefined;
  return (
    isObject(sync) &&
    sync.proto === 2 &&
    Array.isArray(sync.entities) &&
    sync.entities.every((e) => typeof e === "string" && e !== "") &&
    sync.tombstones === true &&
    sync.deletions === true &&
    sync.count === true &&
    sync.paginated === true &&
    typeof sync.pageLimitMax === "number" &&
    Number.isInteger(sync.pageLimitMax) &&
    sync.pageLimitMax > 0
  );
}

const readPush = (v: unknown): PushAnswer | null =>
  isObject(v) && isCount(v.seq) && isCount(v.accepted) && isCount(v.ignored) ? { seq: v.seq, accepted: v.accepted, ignored: v.ignored } : null;

const readPull = (v: unknown): PullPage | null =>
  isObject(v) && Array.isArray(v.changes) && v.changes.every(isChangeRecord) && isCount(v.seq) && typeof v.hasMore === "boolean"
    ? { changes: v.changes as ChangeRecord[], seq: v.seq, hasMore: v.hasMore }
    : null;

const readDeletions = (v: unknown): DeletionsPage | null =>
  isObject(v) && Array.isArray(v.records) && (v.next === null || isCount(v.next)) ? { records: v.records, next: v.next } : null;

const readCount = (v: unknown): CountAnswer | null => (isObject(v) && isCount(v.changes) && isCount(v.tasks) ? { changes: v.changes, tasks: v.tasks } : null);

function errorBody(text: string): { code: string | null; requestId: string | null } {
  try {
    const body: unknown = JSON.parse(text);
    if (isObject(body) && typeof body.error === "string" && body.error !== "" && (body.request_id === undefined || typeof body.request_id === "string")) {
      return { code: body.error, requestId: (body.request_id as string | undefined) ?? null };
    }
  } catch {
    // not an error body
  }
  return { code: null, requestId: null };
}

const protoUnsupported = () => new HttpError(0, "proto_unsupported", null);

// ---- the transport ----

export class SyncTransport {
  readonly base: string;
  readonly syncPath: string;
  private readonly fetchFn: FetchLike;
  private readonly auth?: SyncAuth;
  private readonly timeoutMs: number;
  private protocolKnown: Protocol | null = null;
  private probing: Promise<Protocol> | null = null;
  private readonly refreshGate: RefreshGate<RefreshOutcome> | null;

  constructor(options: SyncTransportOptions, refreshGate?: RefreshGate<RefreshOutcome> | null) {
    this.base = options.base.endsWith("/") ? options.base.slice(0, -1) : options.base;
    this.syncPath = options.syncPath ?? SYNC_PATH;
    this.fetchFn = options.fetch;
    this.auth = options.auth;
    this.timeoutMs = options.timeoutMs ?? kNumber("syncRequestTimeoutSec") * 1000;
    const auth = this.auth;
    this.refreshGate = refreshGate ?? (auth ? createRefreshGate(() => auth.token(), () => auth.refresh(), "refreshed") : null);
  }

  /** 1 or 2, probed once through /health; a failed probe is not kept. */
  protocol(): Promise<Protocol> {
    if (this.protocolKnown !== null) return Promise.resolve(this.protocolKnown);
    if (!this.probing) {
      this.probing = this.request("/health", {}, (v) => (isObject(v) ? v : null))
        .then((health) => (this.protocolKnown = isProtocol2(health) ? 2 : 1))
        .finally(() => (this.probing = null));
    }
    return this.probing;
  }

  async push(changes: readonly ChangeRecord[]): Promise<PushAnswer> {
    if ((await this.protocol()) !== 2) throw protoUnsupported();
    return this.request(
      `${this.syncPath}/push?proto=2`,
      { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ changes }) },
      readPush,
    );
  }

  async pull(since: number, limit: number): Promise<PullPage> {
    if ((await this.protocol()) !== 2) throw protoUnsupported();
    return this.request(`${this.syncPath}/pull?since=${since}&limit=${limit}&proto=2`, {}, readPull);
  }

  async deletions(since: number, limit: number): Promise<DeletionsPage> {
    if ((await this.protocol()) !== 2) return { records: [], next: null };
    return this.request(`${this.syncPath}/deletions?since=${since}&limit=${limit}`, {}, readDeletions);
  }

  async count(since: number): Promise<CountAnswer | null> {
    if ((await this.protocol()) !== 2) return null;
    return this.request(`${this.syncPath}/count?since=${since}`, {}, readCount);
  }

  private async send(url: string, init: RequestInit): Promise<{ response: Response; token: string | null }> {
    const token = this.auth ? await this.auth.token() : null;
    const headers: Record<string, string> = { ...(init.headers as Record<string, string> | undefined), Accept: "application/json" };
    if (token) headers.Authorization = `Bearer ${token}`;
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, this.timeoutMs);
    try {
      return { response: await this.fetchFn(url, { ...init, headers, signal: controller.signal, redirect: "error" }), token };
    } catch {
      throw new NetworkError(timedOut ? "timeout" : "fetch");
    } finally {
      clearTimeout(timer);
    }
  }

  /**
   * One call to `path` under the remote's address with the token, one refresh and resend on a 401, no redirect
   * and the time bound: its status and body text. Other APIs of the remote (shares) read their answers from it.
   */
  async exchange(path: string, init: RequestInit = {}): Promise<{ status: number; text: string }> {
    const url = this.base + path;
    let { response, token } = await this.send(url, init);
    if (response.status === 401 && this.refreshGate) {
      await response.body?.cancel().catch(() => undefined);
      const outcome = await this.refreshGate(token).catch(() => "failed");
      if (outcome === "transient") throw new NetworkError("refresh");
      if (outcome !== "refreshed") throw new AuthError(null);
      ({ response } = await this.send(url, init));
    }
    try {
      return { status: response.status, text: await this.readBody(response) };
    } catch (failure) {
      throw failure instanceof NetworkError ? failure : new NetworkError("fetch");
    }
  }

  /** The same remote and credentials with another sync path (a share's channel). */
  withSyncPath(syncPath: string): SyncTransport {
    return new SyncTransport(
      { base: this.base, syncPath, fetch: this.fetchFn, ...(this.auth ? { auth: this.auth } : {}), timeoutMs: this.timeoutMs },
      this.refreshGate,
    );
  }

  /** Whether a token would go with a request now. */
  async hasToken(): Promise<boolean> {
    return Boolean(this.auth && (await this.auth.token()));
  }

  /** A JSON GET read by the sync API's rules: 401 → auth error, non-2xx → HTTP error, unreadable → parse error. */
  getJson<T>(path: string, read: (value: unknown) => T | null): Promise<T> {
    return this.request(path, {}, read);
  }

  private async request<T>(path: string, init: RequestInit, read: (value: unknown) => T | null): Promise<T> {
    const pathOnly = path.split("?")[0]!;
    const { status, text } = await this.exchange(path, init);
    if (status === 401) throw new AuthError(errorBody(text).requestId);
    if (status < 200 || status > 299) {
      const { code, requestId } = errorBody(text);
      throw new HttpError(status, code, requestId);
    }
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      throw new ParseError(pathOnly);
    }
    const answer = read(value);
    if (answer === null) throw new ParseError(pathOnly);
    return answer;
  }

  /** The body as text, still bounded by the request's time limit. */
  private async readBody(response: Response): Promise<string> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<never>((_, fail) => {
      timer = setTimeout(() => {
        response.body?.cancel().catch(() => undefined);
        fail(new NetworkError("timeout"));
      }, this.timeoutMs);
    });
    try {
      return await Promise.race([response.text(), limit]);
    } finally {
      clearTimeout(timer);
    }
  }
}
