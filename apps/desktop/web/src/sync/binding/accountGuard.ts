// Whose data a replica holds. The owner's user id (and e-mail when known) lives in the replica's sync_meta; a
// replica with sync progress but no recorded owner is marked "?" (unknown owner). Tokens of another user than
// the owner are refused before any request is sent, so one account's rows never mix with another's.
import { tokenUser } from "../../account/accountStore";
import type { SqlExecutor } from "../../store/executor";
import { AuthError } from "../errors";
import type { SyncAuth } from "../transport";

export const UNKNOWN_OWNER = "?";
const UPSERT = "INSERT INTO sync_meta (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value";

/** The user a token names: `sub` as id, `username` as e-mail when it holds an "@". */
export interface TokenUserInfo {
  id: string | null;
  email: string | null;
}

export type Owner = { kind: "none" } | { kind: "unknown" } | { kind: "user"; id: string; email: string | null };

export function userOfToken(accessToken: string | null | undefined): TokenUserInfo {
  const user = accessToken ? tokenUser(accessToken) : null;
  if (!user) return { id: null, email: null };
  return { id: user.userId, email: user.username.includes("@") ? user.username : null };
}

/** A user may sync the replica when it is the owner, or when no owner is known and nothing speaks against it. */
export function ownerAllows(owner: Owner, user: TokenUserInfo): boolean {
  if (owner.kind === "user") return user.id === owner.id;
  return user.id === null || owner.kind !== "unknown";
}

async function meta(db: SqlExecutor, key: string): Promise<string | null> {
  const [row] = await db.select("SELECT value FROM sync_meta WHERE key = $1", [key]);
  return row === undefined || row.value === null ? null : String(row.value);
}

async function hasSyncProgress(db: SqlExecutor): Promise<boolean> {
  const [progress] = await db.select(
    "SELECT COUNT(*) AS n FROM sync_meta WHERE (key = 'cursor' OR key LIKE 'cursor:%' OR key LIKE 'lastSyncedAt%') AND COALESCE(value, '') NOT IN ('', '0')",
  );
  const [outbox] = await db.select("SELECT COUNT(*) AS n FROM sync_outbox");
  return Number(progress?.n ?? 0) > 0 || Number(outbox?.n ?? 0) > 0;
}

export class AccountGuard {
  private owner: Owner = { kind: "none" };
  private readonly loading: Promise<Owner>;

  /** Reads the owner once; `currentToken` is the access token stored for the source now, if any. */
  constructor(
    private readonly db: SqlExecutor,
    currentToken: () => Promise<string | null>,
    private readonly log: (message: string) => void = () => undefined,
  ) {
    this.loading = this.load(currentToken).then(
      (owner) => (this.owner = owner),
      () => (this.owner = { kind: "unknown" }),
    );
  }

  /** The owner once the guard has read it (as it is then, after any later change). */
  async ready(): Promise<Owner> {
    await this.loading;
    return this.owner;
  }

  current(): Owner {
    return this.owner;
  }

  async allows(user: TokenUserInfo): Promise<boolean> {
    return ownerAllows(await this.ready(), user);
  }

  /** Makes `user` the owner when none is known yet (after a first successful round). */
  async adopt(user: TokenUserInfo): Promise<void> {
    if ((await this.ready()).kind === "none" && user.id !== null) await this.setOwner(user);
  }

  /** Records `user` as the owner (after the user chose to discard another account's copy). */
  async setOwner(user: TokenUserInfo): Promise<void> {
    if (user.id === null) return;
    const statements = [{ sql: UPSERT, params: ["account", user.id] }];
    statements.push(
      user.email !== null ? { sql: UPSERT, params: ["accountEmail", user.email] } : { sql: "DELETE FROM sync_meta WHERE key = $1", params: ["accountEmail"] },
    );
    await this.db.batch(statements, "atomic");
    this.owner = { kind: "user", id: user.id, email: user.email };
  }

  private async load(currentToken: () => Promise<string | null>): Promise<Owner> {
    const stored = await meta(this.db, "account");
    if (stored === UNKNOWN_OWNER) return { kind: "unknown" };
    const user = userOfToken(await currentToken().catch(() => null));
    if (stored !== null && stored !== "") {
      const email = (await meta(this.db, "accountEmail")) ?? (user.id === stored ? user.email : null);
      return { kind: "user", id: stored, email };
    }
    if (user.id !== null) {
      await this.setOwner(user).catch(() => this.log("[sync] the replica's owner could not be recorded"));
      return { kind: "user", id: user.id, email: user.email };
    }
    if (await hasSyncProgress(this.db)) {
      await this.db.execute(UPSERT, ["account", UNKNOWN_OWNER]);
      return { kind: "unknown" };
    }
    return { kind: "none" };
  }
}

export interface GuardedAuthOptions {
  guard: AccountGuard;
  /** The stored access token of the source, or null. */
  accessToken(): Promise<string | null>;
  /** The source's stored API key, used when no tokens are stored. */
  apiKey(): Promise<string | null>;
  refresh(): Promise<string>;
}

/** Sync auth that waits for the guard and refuses another user's token before any request. */
export function guardedAuth(o: GuardedAuthOptions): SyncAuth {
  return {
    async token() {
      await o.guard.ready();
      const access = await o.accessToken();
      if (access === null) return o.apiKey();
      if (!(await o.guard.allows(userOfToken(access)))) throw new AuthError(null);
      return access;
    },
    refresh: () => o.refresh(),
  };
}
