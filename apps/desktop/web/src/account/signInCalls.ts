// The sign-in endpoints of a source (login, two-step code, sign-up, refresh, sign-out) and the mapping of their
// failures to the dialog's error keys. Passwords, codes and tokens go only into request bodies; no failure carries
// them.
import { errorCode, requestJson, sourceAddress, type FetchLike, type JsonAnswer } from "./http";
import type { TokenAnswer, TokenStore } from "./tokens";

export const PASSWORD_MIN = 8;
export const PASSWORD_MAX = 128;
export const MFA_DIGITS = 6;
const CLIENT = { app: "desktop" } as const;

export type SignInFailure =
  | "required"
  | "requiredPassword"
  | "credentials"
  | "network"
  | "throttled"
  | "disabled"
  | "server"
  | "passkeyFailed"
  | "browserTimeout"
  | "code"
  | "mfaExpired"
  | "emailUsed"
  | "pwMismatch"
  | "tooShort"
  | "signupsClosed";

export interface Failed {
  failure: SignInFailure;
  retryAfterSec?: number;
}

const CODE_FAILURES: Readonly<Record<string, SignInFailure>> = {
  invalid_credentials: "credentials",
  invalid_grant: "credentials",
  invalid_password: "credentials",
  locked: "throttled",
  account_disabled: "disabled",
  invalid_mfa_token: "mfaExpired",
  invalid_code: "code",
  invalid_passkey: "passkeyFailed",
  email_taken: "emailUsed",
  weak_password: "tooShort",
  signups_disabled: "signupsClosed",
};

/**
 * The failure of an answer of status ≥ 400: by its error code, else by its status.
 *
 *     failureOf({ status: 429, body: { error: "slow_down", retry_after: 90 } })   // {failure: "throttled", retryAfterSec: 90}
 */
export function failureOf(answer: JsonAnswer): Failed {
  const code = errorCode(answer.body);
  const failure: SignInFailure =
    (code !== null && Object.hasOwn(CODE_FAILURES, code) ? CODE_FAILURES[code] : undefined) ??
    (answer.status === 429 ? "throttled" : answer.status === 401 && code === null ? "credentials" : "server");
  const retry = answer.body !== null && typeof answer.body === "object" ? (answer.body as { retry_after?: unknown }).retry_after : undefined;
  return typeof retry === "number" && Number.isFinite(retry) && retry >= 0 ? { failure, retryAfterSec: retry } : { failure };
}

const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";

/** A token answer of the account endpoints, or null when the body has another shape. */
export function tokenAnswer(body: unknown): (TokenAnswer & { user: Record<string, unknown> }) | null {
  if (body === null || typeof body !== "object") return null;
  const b = body as Record<string, unknown>;
  if (!nonEmpty(b.access_token) || !nonEmpty(b.refresh_token) || b.token_type !== "Bearer") return null;
  if (b.expires_in !== undefined && !(Number.isSafeInteger(b.expires_in) && (b.expires_in as number) > 0)) return null;
  if (b.user === null || typeof b.user !== "object" || Array.isArray(b.user)) return null;
  return { access_token: b.access_token, refresh_token: b.refresh_token, expires_in: b.expires_in, user: b.user as Record<string, unknown> };
}

export type SignInOutcome = { ok: true; user: Record<string, unknown> } | { ok: false; failed: Failed };
export type LoginOutcome = SignInOutcome | { ok: "mfa" };

export interface SignInCallsOptions {
  fetch: FetchLike;
  /** The source's address (the dialog's origin, or the online service's). */
  origin: string | null;
  sourceId: string;
  tokens: TokenStore;
  /** The language of the first OS locale ("ar" or "en"), sent with a sign-up. */
  locale: () => "en" | "ar";
}

/**
 * The calls the sign-in dialog makes for one source. The two-step token lives only here, in memory.
 *
 *     const calls = new SignInCalls({ fetch, origin, sourceId, tokens, locale });
 *     const r = await calls.login(email, password);   // {ok: true} | {ok: "mfa"} | {ok: false, failed}
 */
export class SignInCalls {
  private mfaToken: string | null = null;

  constructor(private readonly options: SignInCallsOptions) {}

  get address(): string | null {
    return sourceAddress(this.options.origin);
  }

  /** Forgets the two-step token (the dialog was closed or reopened). */
  forgetMfa(): void {
    this.mfaToken = null;
  }

  async login(email: string, password: string): Promise<LoginOutcome> {
    return this.post("/api/auth/login", { identifier: email.trim(), password, client: CLIENT }, (body) => {
      const b = body as { mfa_required?: unknown; mfa_token?: unknown } | null;
      if (b && b.mfa_required === true && nonEmpty(b.mfa_token)) {
        this.mfaToken = b.mfa_token;
        return { ok: "mfa" };
      }
      return null;
    });
  }

  async verifyCode(code: string): Promise<SignInOutcome> {
    const mfaToken = this.mfaToken;
    if (mfaToken === null) return { ok: false, failed: { failure: "mfaExpired" } };
    const outcome = await this.post("/api/auth/login/totp", { mfa_token: mfaToken, code: code.trim(), client: CLIENT });
    if (outcome.ok === true) this.mfaToken = null;
    return outcome as SignInOutcome;
  }

  async signUp(form: { name: string; email: string; password: string }): Promise<SignInOutcome> {
    const body: Record<string, unknown> = { email: form.email.trim(), password: form.password, locale: this.options.locale(), client: CLIENT };
    const name = form.name.trim();
    if (name !== "") body.displayName = name;
    return (await this.post("/api/auth/signup", body)) as SignInOutcome;
  }

  private async post(
    path: string,
    body: unknown,
    other?: (body: unknown) => LoginOutcome | null,
  ): Promise<LoginOutcome> {
    const address = this.address;
    if (address === null) return { ok: false, failed: { failure: "server" } };
    let answer: JsonAnswer;
    try {
      answer = await requestJson(this.options.fetch, address + path, "POST", body);
    } catch {
      return { ok: false, failed: { failure: "network" } };
    }
    if (answer.status >= 400) return { ok: false, failed: failureOf(answer) };
    if (answer.status < 200 || answer.status >= 300) return { ok: false, failed: { failure: "server" } };
    const alternative = other?.(answer.body);
    if (alternative) return alternative;
    const tokens = tokenAnswer(answer.body);
    if (!tokens) return { ok: false, failed: { failure: "server" } };
    try {
      await this.options.tokens.save(this.options.sourceId, tokens);
    } catch {
      return { ok: false, failed: { failure: "server" } };
    }
    return { ok: true, user: tokens.user };
  }
}

/** The refresh exchange every refresher of a source uses. */
export function refreshExchange(fetchFn: FetchLike, origin: string | null) {
  return async (refreshToken: string): Promise<JsonAnswer> => {
    const address = sourceAddress(origin);
    if (address === null) throw new Error("no_source_origin");
    return requestJson(fetchFn, `${address}/api/auth/refresh`, "POST", { refresh_token: refreshToken });
  };
}

/** Revokes a refresh token at the source; answers the HTTP status (0 when no request could be made). */
export async function revokeRefreshToken(fetchFn: FetchLike, origin: string | null, refreshToken: string, signal?: AbortSignal): Promise<number> {
  const address = sourceAddress(origin);
  if (address === null) return 0;
  try {
    return (await requestJson(fetchFn, `${address}/api/auth/logout`, "POST", { refresh_token: refreshToken }, { signal })).status;
  } catch {
    return 0;
  }
}

export type SignUpField = "name" | "email" | "password" | "confirm";
export type SignUpProblem = "tooLong" | "required" | "format" | "tooShort" | "mismatch";

const codePoints = (text: string) => [...text].length;
export const looksLikeEmail = (email: string) => email.length <= 254 && /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email);

/** The problems of a sign-up form before it is sent, by field (empty: the form may be sent). */
export function signUpProblems(form: { name: string; email: string; password: string; confirm: string }): Partial<Record<SignUpField, SignUpProblem>> {
  const out: Partial<Record<SignUpField, SignUpProblem>> = {};
  if (codePoints(form.name.trim()) > 128) out.name = "tooLong";
  const email = form.email.trim();
  if (email === "") out.email = "required";
  else if (!looksLikeEmail(email)) out.email = "format";
  if (codePoints(form.password) < PASSWORD_MIN) out.password = "tooShort";
  else if (codePoints(form.password) > PASSWORD_MAX) out.password = "tooLong";
  if (form.confirm !== form.password) out.confirm = "mismatch";
  return out;
}
