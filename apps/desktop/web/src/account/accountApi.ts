// The account endpoints of a source with the source's bearer token. Requests are numbered: a 401 is refreshed
// once (a one-shot refresher), unless a newer request has already succeeded, which shows the 401 belongs to a
// token that was replaced meanwhile.
import { errorCode, requestJson, sourceAddress, type FetchLike, type JsonAnswer } from "./http";
import { TokenRefresher, type TokenClock, type TokenStore } from "./tokens";

export type AccountFailure = "network" | "auth" | "http";

export class AccountError extends Error {
  constructor(
    readonly failure: AccountFailure,
    readonly status: number | null = null,
    readonly code: string | null = null,
  ) {
    super(`account request failed: ${failure}${status !== null ? ` ${status}` : ""}`);
    this.name = "AccountError";
  }
}

const REFRESHABLE = new Set(["unauthorized", "invalid_token", "invalid_refresh"]);

export interface AccountRecord {
  id: string;
  username: string;
  email: string | null;
  displayName: string | null;
  mfaEnabled: boolean;
  recoveryCodesLeft: number;
  passwordChangedAt: string | null;
  emailVerifiedAt: string | null;
  grammaticalGender: "masculine" | "feminine" | "unspecified";
  passkeyCount?: number;
  [key: string]: unknown;
}

export interface SessionRecord {
  id: string;
  app: string;
  clientName: string | null;
  os: string | null;
  device: string | null;
  lastUsedAt: string;
  current: boolean;
  [key: string]: unknown;
}

export interface PasskeyRecord {
  id: string;
  name: string | null;
  createdAt: string;
  lastUsedAt: string | null;
}

type Body = Record<string, unknown>;
const isObject = (v: unknown): v is Body => v !== null && typeof v === "object" && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const nonEmptyText = (v: unknown): v is string => typeof v === "string" && v !== "";
const count = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) >= 0;

function accountRecord(v: unknown): AccountRecord | null {
  if (!isObject(v) || !nonEmptyText(v.id) || !isText(v.username) || typeof v.mfaEnabled !== "boolean" || !count(v.recoveryCodesLeft)) return null;
  if (v.email !== null && !isText(v.email)) return null;
  if (v.displayName !== null && !isText(v.displayName)) return null;
  return v as AccountRecord;
}

function shaped<T>(body: unknown, check: (b: Body) => T | null): T {
  const out = isObject(body) ? check(body) : null;
  if (out === null) throw new AccountError("http");
  return out;
}

export interface AccountApiOptions {
  fetch: FetchLike;
  origin: string | null;
  sourceId: string;
  tokens: TokenStore;
  clock: TokenClock;
  exchange: (refreshToken: string) => Promise<JsonAnswer>;
  onInvalid: (sourceId: string) => void;
}

/**
 * The account calls of one source.
 *
 *     const api = new AccountApi({ fetch, origin, sourceId, tokens, clock, exchange, onInvalid });
 *     const me = await api.me();
 */
export class AccountApi {
  private numbered = 0;
  private lastGood = 0;

  constructor(private readonly o: AccountApiOptions) {}

  /** The number of the newest request that was answered without a 401. */
  get lastSuccess(): number {
    return this.lastGood;
  }

  /** Sends one request; answers its number with the body of a 2xx answer, or throws an AccountError. */
  async request(method: string, path: string, body?: unknown, signal?: AbortSignal): Promise<{ n: number; body: unknown }> {
    const n = ++this.numbered;
    const address = sourceAddress(this.o.origin);
    if (address === null) throw new AccountError("http", null, "no_source_origin");
    const send = async () => {
      const record = await this.o.tokens.load(this.o.sourceId);
      try {
        return await requestJson(this.o.fetch, address + path, method, body, { bearer: record?.accessToken, signal });
      } catch {
        throw new AccountError("network");
      }
    };
    let answer = await send();
    if (answer.status === 401 && n > this.lastGood) {
      const code = errorCode(answer.body);
      if (code === null || REFRESHABLE.has(code)) {
        const refresher = new TokenRefresher({
          sourceId: this.o.sourceId,
          tokenStore: this.o.tokens,
          clock: this.o.clock,
          exchange: this.o.exchange,
          onInvalid: this.o.onInvalid,
        });
        const result = await refresher.refreshNow();
        refresher.stop();
        if (result === "refreshed") answer = await send();
        else if (result === "transient") throw new AccountError("network");
      }
    }
    if (answer.status !== 401) this.lastGood = Math.max(this.lastGood, n);
    if (answer.status >= 200 && answer.status < 300) return { n, body: answer.body };
    const code = errorCode(answer.body);
    if (answer.status === 401 && (code === null || REFRESHABLE.has(code))) throw Object.assign(new AccountError("auth", 401, code), { n });
    throw new AccountError("http", answer.status, code);
  }

  private async call<T>(method: string, path: string, body: unknown, check: (b: Body) => T | null): Promise<T> {
    return shaped((await this.request(method, path, body)).body, check);
  }

  me() {
    return this.call("GET", "/api/auth/me", undefined, (b) => accountRecord(b.user));
  }
  updateProfile(p: { displayName: string; grammaticalGender: string; email?: string; password?: string }) {
    return this.call("PATCH", "/api/auth/profile", p, (b) => accountRecord(b.user));
  }
  changePassword(currentPassword: string, newPassword: string) {
    return this.call("POST", "/api/auth/password", { currentPassword, newPassword }, (b) =>
      b.ok === true && count(b.revokedSessions) ? (b as { passwordChangedAt: string | null; revokedSessions: number; access_token?: unknown; refresh_token?: unknown; expires_in?: unknown }) : null,
    );
  }
  enrollTotp() {
    return this.call("POST", "/api/auth/totp/enroll", {}, (b) => (nonEmptyText(b.secret) && nonEmptyText(b.uri) ? { secret: b.secret, uri: b.uri } : null));
  }
  private codes = (b: Body) =>
    Array.isArray(b.recoveryCodes) && b.recoveryCodes.length > 0 && b.recoveryCodes.every(nonEmptyText) ? (b.recoveryCodes as string[]) : null;
  activateTotp(code: string) {
    return this.call("POST", "/api/auth/totp/activate", { code }, this.codes);
  }
  async disableTotp(code: string) {
    await this.request("POST", "/api/auth/totp/disable", { code });
  }
  newRecoveryCodes() {
    return this.call("POST", "/api/auth/totp/recovery-codes", {}, this.codes);
  }
  deleteAccount(p: { confirm: string; password: string; code?: string }) {
    return this.call("POST", "/api/account/delete", p, (b) => (b.ok === true && typeof b.deleted === "boolean" ? { deleted: b.deleted } : null));
  }
  async sendEmailVerification(): Promise<"alreadyVerified" | "sent"> {
    const { body } = await this.request("POST", "/api/auth/email/verify/send", {});
    return isObject(body) && body.alreadyVerified === true ? "alreadyVerified" : "sent";
  }
  listSessions() {
    return this.call("GET", "/api/auth/sessions", undefined, (b) =>
      Array.isArray(b.sessions) && b.sessions.every((s) => isObject(s) && nonEmptyText(s.id) && typeof s.current === "boolean") ? (b.sessions as SessionRecord[]) : null,
    );
  }
  async revokeSession(id: string) {
    await this.request("DELETE", `/api/auth/sessions/${encodeURIComponent(id)}`);
  }
  revokeOtherSessions() {
    return this.call("POST", "/api/auth/sessions/revoke-others", {}, (b) => (b.ok === true && count(b.revoked) ? { revoked: b.revoked } : null));
  }
  listPasskeys() {
    return this.call("GET", "/api/auth/passkeys", undefined, (b) =>
      Array.isArray(b.passkeys) && b.passkeys.every((p) => isObject(p) && nonEmptyText(p.id)) ? (b.passkeys as PasskeyRecord[]) : null,
    );
  }
  async removePasskey(id: string) {
    await this.request("DELETE", `/api/auth/passkeys/${encodeURIComponent(id)}`);
  }
}
