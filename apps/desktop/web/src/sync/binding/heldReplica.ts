// What happens after a sign-in for the open source. The owner's tokens resume sync at once; another user's
// tokens are taken out of the store and held in memory only, until the user either signs in as the owner or
// discards the local copy, which then belongs to the new user and is pulled again from the server.
import type { TokenRecord, TokenStore } from "../../account/tokens";
import type { SqlExecutor } from "../../store/executor";
import { userOfToken, type AccountGuard, type TokenUserInfo } from "./accountGuard";
import type { LifecycleGuard } from "./lifecycle";
import { type FailedWrites, type SyncNowResult } from "./replicaBinding";

export interface HeldReplicaInfo {
  /** The replica owner's e-mail, when known. */
  email: string | null;
  /** Changes of this replica that have not reached the server. */
  pending: number;
}

export interface SignedInTarget {
  /** Resumes sync after a sign-in (the service's signedIn). */
  signedIn(): Promise<SyncNowResult>;
  syncNow(): Promise<SyncNowResult>;
  /** Starts the token refresher; false when it could not. */
  startRefresher(): Promise<boolean>;
}

export interface HeldReplicaOptions {
  sourceId: string;
  /** The source whose tokens sync uses. */
  credentialSourceId: string;
  db: SqlExecutor;
  tokens: TokenStore;
  guard: AccountGuard;
  lifecycle: LifecycleGuard;
  journal: FailedWrites;
  target: SignedInTarget;
  /** Wipes the local copy (see ReplicaBinding.wipe). */
  wipe(): Promise<void>;
  now(): number;
}

/** Outbox rows and pending commits of a store, plus a source's failed-writes journal entries. */
export async function pendingOf(db: SqlExecutor, journal: FailedWrites, sourceId: string): Promise<number> {
  const [row] = await db.select("SELECT (SELECT COUNT(*) FROM sync_outbox) + (SELECT COUNT(*) FROM pending_commits) AS n");
  const entries = await journal.list().catch(() => []);
  return Number(row?.n ?? 0) + entries.filter((e) => e.sourceId === sourceId).length;
}

export class HeldReplica {
  private held: { record: TokenRecord; user: TokenUserInfo } | null = null;

  constructor(private readonly o: HeldReplicaOptions) {}

  /** Whether another user's tokens wait in memory. */
  holding(): boolean {
    return this.held !== null;
  }

  /** The replica owner's e-mail, when known. */
  accountEmail(): string | null {
    const owner = this.o.guard.current();
    return owner.kind === "user" ? owner.email : null;
  }

  /** After a sign-in: resume sync for the owner, hold another user's tokens (answering cause "auth"). */
  async signedIn(after?: () => Promise<void>): Promise<SyncNowResult> {
    await after?.();
    await this.o.guard.ready();
    const record = await this.o.tokens.load(this.o.credentialSourceId);
    const user = userOfToken(record?.accessToken);
    if (await this.o.guard.allows(user)) {
      this.held = null;
      await this.o.target.startRefresher();
      return this.o.target.signedIn();
    }
    if (record) this.held = { record, user };
    await this.o.tokens.clear(this.o.credentialSourceId);
    return { ok: false, cause: "auth" };
  }

  async heldReplica(): Promise<HeldReplicaInfo> {
    return { email: this.accountEmail(), pending: await pendingOf(this.o.db, this.o.journal, this.o.sourceId).catch(() => 0) };
  }

  /** Drops the local copy for the held user: it becomes the owner, its tokens are stored again, sync runs. */
  async discardHeld(): Promise<SyncNowResult> {
    const held = this.held;
    if (!held) return { ok: false, cause: "auth" };
    await this.o.lifecycle.run(
      async () => {
        await this.o.wipe();
        await this.o.guard.setOwner(held.user);
        const remaining = Math.max(0, Math.floor((held.record.expiresAt - this.o.now()) / 1000));
        await this.o.tokens.save(this.o.credentialSourceId, { access_token: held.record.accessToken, refresh_token: held.record.refreshToken, expires_in: remaining });
      },
      { restart: true },
    );
    this.held = null;
    return this.o.target.syncNow();
  }
}
