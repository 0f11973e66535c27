// Sign-in through the system browser with PKCE over the host's loopback flow. One attempt at a time: a newer start
// supersedes the older, whose late token write is then released.
import type { SignInFailure } from "./signInCalls";
import { sourceAddress } from "./http";
import type { ReleaseResult, TokenStore } from "./tokens";

export const PKCE_VERIFIER_LEN = 64;
export const OAUTH_STATE_BYTES = 32;
export const LOOP_TIMEOUT_MIN = 5;
export const LOOP_LATE_GRACE_MIN = 10;
export const CLIENT_ID = "nimbra-desktop";
export const SCOPE = "openid profile email nimbra.sync offline_access";
const VERIFIER_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
const ACCEPT_BELOW = 198; // the largest multiple of 66 not above 256

export type RandomBytes = (n: number) => Uint8Array;
export const cryptoRandom: RandomBytes = (n) => crypto.getRandomValues(new Uint8Array(n));

/** A PKCE verifier: bytes drawn in batches of 64, each below 198 accepted and mapped by its remainder. */
export function pkceVerifier(random: RandomBytes = cryptoRandom): string {
  let out = "";
  while (out.length < PKCE_VERIFIER_LEN) {
    for (const b of random(64)) {
      if (b >= ACCEPT_BELOW) continue;
      out += VERIFIER_ALPHABET[b % VERIFIER_ALPHABET.length];
      if (out.length === PKCE_VERIFIER_LEN) break;
    }
  }
  return out;
}

export function base64url(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export async function pkceChallenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}

export function authorizeUrl(issuer: string, p: { state: string; challenge: string; lang: "en" | "ar"; theme: "light" | "dark" }): string {
  const query = new URLSearchParams([
    ["response_type", "code"],
    ["client_id", CLIENT_ID],
    ["scope", SCOPE],
    ["state", p.state],
    ["code_challenge", p.challenge],
    ["code_challenge_method", "S256"],
    ["ui_locales", p.lang],
    ["theme", p.theme],
  ]);
  return `${issuer}/authorize?${query.toString()}`;
}

export type BrowserOutcome =
  | { type: "ok" }
  | { type: "failed"; failure: SignInFailure }
  | { type: "browserTimeout" }
  | { type: "cancel" }
  /** Superseded or cancelled meanwhile: the dialog ignores it. */
  | { type: "stale"; release?: ReleaseResult };

export interface BrowserAuth {
  signIn(request: Record<string, unknown> & { onLink?: (url: string) => void; onLaunchFailed?: () => void }): Promise<Record<string, unknown>>;
  cancel(): Promise<void>;
}

export interface BrowserSignInOptions {
  auth: BrowserAuth;
  tokens: TokenStore;
  now: () => number;
  random?: RandomBytes;
  /** `admin.err.generic`: the browser could not be opened, or a late write could not be fully released. */
  reportGeneric: () => void;
}

interface Attempt {
  state: string;
  writer: string;
  startedAt: number;
  running: boolean;
  done: boolean;
  url: string | null;
}

function reasonOf(error: unknown): string {
  if (error !== null && typeof error === "object") {
    const e = error as { reason?: unknown; nativeCode?: unknown; cause?: unknown };
    if (typeof e.reason === "string") return e.reason;
    const cause = e.cause as { reason?: unknown } | undefined;
    if (cause && typeof cause.reason === "string") return cause.reason;
    if (typeof e.nativeCode === "string") return e.nativeCode;
  }
  return "";
}

export class BrowserSignIn {
  private current: Attempt | null = null;

  constructor(private readonly options: BrowserSignInOptions) {}

  /** The authorize address of the running attempt (for the copy-link action). */
  get link(): string | null {
    return this.current?.url ?? null;
  }

  async start(p: { sourceId: string; origin: string | null; lang: "en" | "ar"; theme: "light" | "dark" }): Promise<BrowserOutcome> {
    const random = this.options.random ?? cryptoRandom;
    const attempt: Attempt = {
      state: base64url(random(OAUTH_STATE_BYTES)),
      writer: base64url(random(OAUTH_STATE_BYTES)),
      startedAt: this.options.now(),
      running: false,
      done: false,
      url: null,
    };
    this.current = attempt;
    const issuer = sourceAddress(p.origin);
    if (issuer === null) return this.end(attempt, { type: "failed", failure: "server" });
    const codeVerifier = pkceVerifier(random);
    const challenge = await pkceChallenge(codeVerifier);
    const url = authorizeUrl(issuer, { state: attempt.state, challenge, lang: p.lang, theme: p.theme });
    attempt.url = url;
    let result: Record<string, unknown>;
    attempt.running = true;
    try {
      result = await this.options.auth.signIn({
        authorizeUrl: url,
        tokenUrl: `${issuer}/token`,
        clientId: CLIENT_ID,
        codeVerifier,
        state: attempt.state,
        issuer,
        lang: p.lang,
        theme: p.theme,
        timeoutMin: LOOP_TIMEOUT_MIN,
        lateGraceMin: LOOP_LATE_GRACE_MIN,
        inlinePage: { lang: p.lang, dir: p.lang === "ar" ? "rtl" : "ltr" },
        onLink: (link) => {
          if (this.current === attempt) attempt.url = link;
        },
        onLaunchFailed: () => this.options.reportGeneric(),
      });
    } catch (error) {
      attempt.running = false;
      const reason = reasonOf(error);
      const outcome: BrowserOutcome =
        reason === "canceled"
          ? { type: "cancel" }
          : reason === "timedOut"
            ? { type: "browserTimeout" }
            : { type: "failed", failure: reason === "network" ? "network" : "server" };
      return this.end(attempt, outcome);
    }
    attempt.running = false;
    const access = result.accessToken;
    const refresh = result.refreshToken;
    if (typeof access !== "string" || access === "" || typeof refresh !== "string" || refresh === "") {
      return this.end(attempt, { type: "failed", failure: "server" });
    }
    const expiresIn = typeof result.expiresIn === "number" && result.expiresIn >= 0 ? result.expiresIn : undefined;
    await this.options.tokens.save(
      p.sourceId,
      { access_token: access, refresh_token: refresh, expires_in: expiresIn },
      { token: attempt.writer, live: () => this.current === attempt && !attempt.done },
    );
    if (this.current !== attempt || attempt.done) {
      const release = await this.options.tokens.release(p.sourceId, attempt.writer);
      if (release === "revoked" || release === "memoryOnly") this.options.reportGeneric();
      return { type: "stale", release };
    }
    return this.end(attempt, { type: "ok" });
  }

  /** Forgets the attempt; asks the host to stop waiting unless the wait has already timed out. */
  cancel(): void {
    const attempt = this.current;
    this.current = null;
    if (!attempt) return;
    attempt.done = true;
    if (attempt.running && this.options.now() - attempt.startedAt < LOOP_TIMEOUT_MIN * 60_000) {
      this.options.auth.cancel().catch(() => undefined);
    }
  }

  private end(attempt: Attempt, outcome: BrowserOutcome): BrowserOutcome {
    if (this.current !== attempt || attempt.done) return { type: "stale" };
    attempt.done = true;
    this.current = null;
    return outcome;
  }
}
