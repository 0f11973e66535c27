// The account state of the open source for the account page: identity, profile, sessions and passkeys, and the
// operations that change them, keeping the lists consistent. An `auth` failure of a request newer than the last
// success ends the session once (the sign-in prompt) until a later success.
import { createStore, produce, type SetStoreFunction } from "solid-js/store";
import { AccountError, type AccountApi, type AccountRecord, type PasskeyRecord, type SessionRecord } from "./accountApi";
import type { KeyringState } from "../platform/services";
import type { TokenStore } from "./tokens";

export type Loadable<T> = { status: "loading" } | { status: "ready"; items: T[] } | { status: "error" };

export interface Profile {
  userId: string;
  displayName: string;
  email: string;
  mfaEnabled: boolean;
  recoveryCodesLeft: number;
  passwordChangedAt: string | null;
  grammaticalGender: "masculine" | "feminine" | "unspecified";
  emailVerified: boolean;
}

export interface AccountState {
  identity: "idle" | "loading" | "ready" | "signedOut" | "error";
  profile: Profile | null;
  tokenUser: { userId: string; username: string } | null;
  sessions: Loadable<SessionRecord>;
  passkeys: Loadable<PasskeyRecord>;
  busy: boolean;
  keyring: KeyringState | null;
}

export function profileOf(user: AccountRecord): Profile {
  return {
    userId: user.id,
    displayName: user.displayName ?? "",
    email: user.email ?? "",
    mfaEnabled: user.mfaEnabled,
    recoveryCodesLeft: user.recoveryCodesLeft,
    passwordChangedAt: user.passwordChangedAt ?? null,
    grammaticalGender: user.grammaticalGender ?? "unspecified",
    emailVerified: user.emailVerifiedAt !== null && user.emailVerifiedAt !== undefined,
  };
}

/** `sub` and `username` of a JWT-shaped access token's payload; null for anything else. */
export function tokenUser(accessToken: string): { userId: string; username: string } | null {
  const part = accessToken.split(".")[1];
  if (!part) return null;
  try {
    const json = JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(part.replace(/-/g, "+").replace(/_/g, "/")), (c) => c.charCodeAt(0)))) as {
      sub?: unknown;
      username?: unknown;
    };
    return typeof json.sub === "string" && typeof json.username === "string" ? { userId: json.sub, username: json.username } : null;
  } catch {
    return null;
  }
}

const sortSessions = (items: SessionRecord[]) =>
  [...items].sort((a, b) => (a.current !== b.current ? (a.current ? -1 : 1) : String(b.lastUsedAt).localeCompare(String(a.lastUsedAt))));

export interface AccountStoreOptions {
  api: AccountApi;
  tokens: TokenStore;
  sourceId: string;
  keyringState: () => Promise<KeyringState>;
  /** The session ended (tokens refused): open the sign-in prompt. */
  onSessionEnded: () => void;
}

export class AccountStore {
  readonly state: AccountState;
  private readonly set: SetStoreFunction<AccountState>;
  private ended = false;

  constructor(private readonly o: AccountStoreOptions) {
    [this.state, this.set] = createStore<AccountState>({
      identity: "idle",
      profile: null,
      tokenUser: null,
      sessions: { status: "loading" },
      passkeys: { status: "loading" },
      busy: false,
      keyring: null,
    });
  }

  /** Runs an account call; an `auth` failure newer than the last success ends the session once. */
  private async guarded<T>(job: () => Promise<T>): Promise<T> {
    try {
      const out = await job();
      this.ended = false;
      return out;
    } catch (error) {
      if (error instanceof AccountError && error.failure === "auth") {
        const n = (error as AccountError & { n?: number }).n ?? Infinity;
        if (n > this.o.api.lastSuccess && !this.ended) {
          this.ended = true;
          this.o.onSessionEnded();
        }
      }
      throw error;
    }
  }

  private async busy<T>(job: () => Promise<T>): Promise<T> {
    this.set("busy", true);
    try {
      return await this.guarded(job);
    } finally {
      this.set("busy", false);
    }
  }

  async loadIdentity(): Promise<void> {
    this.o.keyringState().then((k) => this.set("keyring", k), () => this.set("keyring", "unavailable"));
    const record = await this.o.tokens.load(this.o.sourceId);
    if (!record) {
      this.set({ identity: "signedOut", profile: null, tokenUser: null });
      return;
    }
    this.set({ tokenUser: tokenUser(record.accessToken) });
    if (this.state.identity !== "ready") this.set("identity", "loading");
    try {
      const me = await this.guarded(() => this.o.api.me());
      this.set({ identity: "ready", profile: profileOf(me) });
    } catch {
      if (this.state.identity !== "ready") this.set("identity", "error");
    }
  }

  async loadSessions(): Promise<void> {
    this.set("sessions", { status: "loading" });
    try {
      this.set("sessions", { status: "ready", items: sortSessions(await this.guarded(() => this.o.api.listSessions())) });
    } catch {
      this.set("sessions", { status: "error" });
    }
  }

  async loadPasskeys(): Promise<void> {
    this.set("passkeys", { status: "loading" });
    try {
      this.set("passkeys", { status: "ready", items: await this.guarded(() => this.o.api.listPasskeys()) });
    } catch {
      this.set("passkeys", { status: "error" });
    }
  }

  async updateProfile(p: { displayName: string; grammaticalGender: Profile["grammaticalGender"]; email?: string; password?: string }) {
    const user = await this.busy(() => this.o.api.updateProfile(p));
    this.set("profile", profileOf(user));
  }

  async changePassword(current: string, next: string) {
    const answer = await this.busy(() => this.o.api.changePassword(current, next));
    if (typeof answer.access_token === "string" && typeof answer.refresh_token === "string") {
      await this.o.tokens.save(this.o.sourceId, { access_token: answer.access_token, refresh_token: answer.refresh_token, expires_in: answer.expires_in });
    }
    this.set(produce((s) => {
      if (s.profile) s.profile.passwordChangedAt = answer.passwordChangedAt ?? new Date().toISOString();
      if (s.sessions.status === "ready") s.sessions = { status: "ready", items: s.sessions.items.filter((x) => x.current) };
    }));
  }

  enrollTotp() {
    return this.busy(() => this.o.api.enrollTotp());
  }

  async activateTotp(code: string): Promise<string[]> {
    const codes = await this.busy(() => this.o.api.activateTotp(code));
    this.set(produce((s) => {
      if (s.profile) Object.assign(s.profile, { mfaEnabled: true, recoveryCodesLeft: codes.length });
    }));
    return codes;
  }

  async disableTotp(code: string) {
    await this.busy(() => this.o.api.disableTotp(code));
    this.set(produce((s) => {
      if (s.profile) Object.assign(s.profile, { mfaEnabled: false, recoveryCodesLeft: 0 });
    }));
  }

  async newRecoveryCodes(): Promise<string[]> {
    const codes = await this.busy(() => this.o.api.newRecoveryCodes());
    this.set(produce((s) => {
      if (s.profile) s.profile.recoveryCodesLeft = codes.length;
    }));
    return codes;
  }

  async revokeSession(id: string) {
    await this.busy(() => this.o.api.revokeSession(id));
    this.set(produce((s) => {
      if (s.sessions.status === "ready") s.sessions = { status: "ready", items: s.sessions.items.filter((x) => x.id !== id) };
    }));
  }

  async revokeOtherSessions() {
    await this.busy(() => this.o.api.revokeOtherSessions());
    this.set(produce((s) => {
      if (s.sessions.status === "ready") s.sessions = { status: "ready", items: s.sessions.items.filter((x) => x.current) };
    }));
  }

  async removePasskey(id: string) {
    await this.busy(() => this.o.api.removePasskey(id));
    this.set(produce((s) => {
      if (s.passkeys.status === "ready") s.passkeys = { status: "ready", items: s.passkeys.items.filter((x) => x.id !== id) };
    }));
  }

  sendEmailVerification() {
    return this.busy(() => this.o.api.sendEmailVerification());
  }

  deleteAccount(p: { confirm: string; password: string; code?: string }) {
    return this.busy(() => this.o.api.deleteAccount(p));
  }
}
