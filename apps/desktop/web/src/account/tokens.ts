// Sign-in tokens of every remote source, one record per source in the secrets store, and the refresher that renews
// the access token before it expires. Operations on one source run one after another; a browser sign-in that was
// abandoned can have its late write discarded (release).
import type { SecretsStore } from "./secrets";

export const ACCESS_TOKEN_MIN = 15;
export const REFRESH_REUSE_GRACE_SEC = 60;
export const RETRY_FIRST_SEC = 8;
export const RETRY_MAX_SEC = 60;

export interface TokenRecord {
  accessToken: string;
  refreshToken: string;
  expiresAt: number;
}

export interface TokenAnswer {
  access_token: string;
  refresh_token: string;
  expires_in?: unknown;
}

/** A browser sign-in attempt that may write tokens: its tag and whether it still counts. */
export interface WriteAttempt {
  token: string;
  live(): boolean;
}

export type ReleaseResult = "cleared" | "kept" | "revoked" | "memoryOnly";

export interface TokenClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: never): void;
}

/** The source id as it appears in secret names: URL-encoded, with "." encoded too. */
export function encodeSourceId(id: string): string {
  return encodeURIComponent(id).replace(/\./g, "%2E");
}

export const sourcePrefix = (id: string) => `source.${encodeSourceId(id)}.`;
const tokensName = (id: string) => `${sourcePrefix(id)}tokens`;
const revokedName = (id: string) => `${sourcePrefix(id)}revoked`;
const apiKeyName = (id: string) => `${sourcePrefix(id)}apiKey`;

const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";

function parseRecord(text: string | null): (TokenRecord & { writer?: string }) | null {
  if (text === null) return null;
  try {
    const r = JSON.parse(text) as Record<string, unknown>;
    if (!r || typeof r !== "object" || !nonEmpty(r.accessToken) || !nonEmpty(r.refreshToken)) return null;
    if (typeof r.expiresAt !== "number" || !Number.isFinite(r.expiresAt)) return null;
    const record: TokenRecord & { writer?: string } = { accessToken: r.accessToken, refreshToken: r.refreshToken, expiresAt: r.expiresAt };
    if (nonEmpty(r.writer)) record.writer = r.writer;
    return record;
  } catch {
    return null;
  }
}

function parseRevoked(text: string | null): string[] {
  if (text === null) return [];
  try {
    const list = JSON.parse(text) as unknown;
    return Array.isArray(list) ? list.filter(nonEmpty) : [];
  } catch {
    return [];
  }
}

/** The life of a token answer in seconds: `expires_in` when positive, else the default. */
export function tokenLifeSec(expiresIn: unknown): number {
  return typeof expiresIn === "number" && Number.isFinite(expiresIn) && expiresIn > 0 ? expiresIn : ACCESS_TOKEN_MIN * 60;
}

interface SharedState {
  queues: Map<string, Promise<unknown>>;
  revoked: Map<string, Set<string>>;
  written: Map<string, Set<string>>;
}
const shared = new WeakMap<SecretsStore, SharedState>();

function stateFor(secrets: SecretsStore): SharedState {
  let s = shared.get(secrets);
  if (!s) {
    s = { queues: new Map(), revoked: new Map(), written: new Map() };
    shared.set(secrets, s);
  }
  return s;
}

const setOf = (map: Map<string, Set<string>>, id: string) => {
  let set = map.get(id);
  if (!set) map.set(id, (set = new Set()));
  return set;
};

export class TokenStore {
  private readonly state: SharedState;

  constructor(
    private readonly secrets: SecretsStore,
    private readonly now: () => number = () => Date.now(),
  ) {
    this.state = stateFor(secrets);
  }

  private queued<T>(id: string, job: () => Promise<T>): Promise<T> {
    const before = this.state.queues.get(id) ?? Promise.resolve();
    const run = before.then(job, job);
    this.state.queues.set(id, run.catch(() => undefined));
    return run;
  }

  load(id: string): Promise<TokenRecord | null> {
    return this.queued(id, async () => {
      const record = parseRecord(await this.secrets.get(tokensName(id)));
      if (!record) return null;
      if (record.writer !== undefined) {
        const stored = parseRevoked(await this.secrets.get(revokedName(id)).catch(() => null));
        if (this.state.revoked.get(id)?.has(record.writer) || stored.includes(record.writer)) {
          await this.secrets.remove(tokensName(id)).catch(() => undefined);
          await this.secrets.remove(revokedName(id)).catch(() => undefined);
          return null;
        }
      }
      return { accessToken: record.accessToken, refreshToken: record.refreshToken, expiresAt: record.expiresAt };
    });
  }

  save(id: string, answer: TokenAnswer, attempt?: WriteAttempt): Promise<TokenRecord> {
    return this.queued(id, async () => {
      const record: TokenRecord = {
        accessToken: answer.access_token,
        refreshToken: answer.refresh_token,
        expiresAt: this.now() + tokenLifeSec(answer.expires_in) * 1000,
      };
      if (attempt && !attempt.live()) return record;
      if (attempt) setOf(this.state.written, id).add(attempt.token);
      const stored = attempt ? { ...record, writer: attempt.token } : record;
      const persisted = await this.secrets.set(tokensName(id), JSON.stringify(stored));
      if (persisted && (await this.secrets.get(revokedName(id)).catch(() => null)) !== null) {
        await this.secrets.remove(revokedName(id));
      }
      return record;
    });
  }

  release(id: string, tag: string): Promise<ReleaseResult> {
    setOf(this.state.revoked, id).add(tag);
    const unmark = () => this.state.revoked.get(id)?.delete(tag);
    return this.queued(id, async () => {
      let text: string | null | undefined;
      try {
        text = await this.secrets.get(tokensName(id));
      } catch {
        text = undefined;
      }
      const record = text === undefined ? undefined : parseRecord(text);
      if (record && record.writer === tag) {
        await this.secrets.remove(tokensName(id));
        unmark();
        return "cleared";
      }
      const neverWrote = !this.state.written.get(id)?.has(tag);
      if ((text !== undefined && record !== null) || neverWrote) {
        unmark();
        return "kept";
      }
      try {
        const list = parseRevoked(await this.secrets.get(revokedName(id)));
        if (!list.includes(tag)) list.push(tag);
        return (await this.secrets.set(revokedName(id), JSON.stringify(list))) ? "revoked" : "memoryOnly";
      } catch {
        return "memoryOnly";
      }
    });
  }

  clear(id: string): Promise<void> {
    return this.queued(id, () => this.secrets.remove(tokensName(id)));
  }

  apiKey(id: string): Promise<string | null> {
    return this.queued(id, () => this.secrets.get(apiKeyName(id)));
  }

  setApiKey(id: string, key: string): Promise<void> {
    return this.queued(id, async () => {
      await this.secrets.set(apiKeyName(id), key);
    });
  }

  forget(id: string): Promise<void> {
    return this.queued(id, () => this.secrets.removeAll(sourcePrefix(id)));
  }
}

export interface ExchangeAnswer {
  status: number;
  body: unknown;
}

export type RefreshResult = "refreshed" | "transient" | "invalid" | "signed-out";

export interface TokenRefresherOptions {
  sourceId: string;
  tokenStore: TokenStore;
  clock: TokenClock;
  exchange(refreshToken: string): Promise<ExchangeAnswer>;
  onInvalid(sourceId: string): void;
}

/** The wait before the retry that follows `failures` earlier failures, in seconds. */
export function retryDelaySec(failures: number): number {
  return Math.min(RETRY_FIRST_SEC * 2 ** failures, RETRY_MAX_SEC);
}

/**
 * Renews a source's access token a minute before it expires, and on demand.
 *
 *     const refresher = new TokenRefresher({ sourceId, tokenStore, clock, exchange, onInvalid });
 *     await refresher.start();          // false without tokens
 *     await refresher.refreshNow();     // "refreshed" | "transient" | "invalid" | "signed-out"
 */
export class TokenRefresher {
  private timer: unknown = null;
  private isRunning = false;
  private failures = 0;
  private inFlight: Promise<RefreshResult> | null = null;

  constructor(private readonly options: TokenRefresherOptions) {}

  async start(): Promise<boolean> {
    const record = await this.options.tokenStore.load(this.options.sourceId);
    if (!record) return false;
    this.isRunning = true;
    this.failures = 0;
    this.schedule(record.expiresAt - REFRESH_REUSE_GRACE_SEC * 1000 - this.options.clock.now());
    return true;
  }

  refreshNow(): Promise<RefreshResult> {
    this.inFlight ??= this.refresh().finally(() => {
      this.inFlight = null;
    });
    return this.inFlight;
  }

  stop(): void {
    this.isRunning = false;
    this.cancelTimer();
  }

  running(): boolean {
    return this.isRunning;
  }

  private cancelTimer() {
    if (this.timer !== null) this.options.clock.clearTimeout(this.timer as never);
    this.timer = null;
  }

  private schedule(ms: number) {
    this.cancelTimer();
    this.timer = this.options.clock.setTimeout(() => {
      this.timer = null;
      void this.refreshNow();
    }, Math.max(0, ms));
  }

  private async refresh(): Promise<RefreshResult> {
    const { sourceId, tokenStore, clock } = this.options;
    const record = await tokenStore.load(sourceId);
    if (!record) {
      this.stop();
      return "signed-out";
    }
    let answer: ExchangeAnswer | null = null;
    try {
      answer = await this.options.exchange(record.refreshToken);
    } catch {
      answer = null;
    }
    if (answer?.status === 401) {
      this.stop();
      await tokenStore.clear(sourceId).catch(() => undefined);
      this.options.onInvalid(sourceId);
      return "invalid";
    }
    const body = answer && answer.status >= 200 && answer.status < 300 ? (answer.body as Record<string, unknown> | null) : null;
    if (body && typeof body === "object" && nonEmpty(body.access_token) && nonEmpty(body.refresh_token)) {
      this.failures = 0;
      const saved = await tokenStore.save(sourceId, {
        access_token: body.access_token,
        refresh_token: body.refresh_token,
        expires_in: typeof body.expires_in === "number" ? body.expires_in : undefined,
      });
      this.schedule(saved.expiresAt - REFRESH_REUSE_GRACE_SEC * 1000 - clock.now());
      return "refreshed";
    }
    this.schedule(retryDelaySec(this.failures) * 1000);
    this.failures++;
    return "transient";
  }
}
