// What the share dialog and the sharing page do, over the share API, this store's share cache and the
// collaboration tick: create a share from a local list or project, load its members and invites, stop it,
// leave it, and stop it before its root is deleted. Failures come back as values with the message to show.
import type { SqlExecutor } from "../store/executor";
import { answerOf, readList, readInvite, readMember, readShare, type RemoteShare, type ShareApi, type ShareEntity, type ShareInvite, type ShareMember, type ShareRole } from "./api";
import type { CachedShare, ShareCollaboration } from "./collaboration";
import { isSuccess, shareDialogFailure } from "./failures";

export const SHARE_ROOT_UNAVAILABLE = "share root unavailable";
const STOP_ATTEMPTS = 5;

export type Outcome<T = void> = { ok: true; value: T } | { ok: false; key: string };

export interface LoadedShare {
  share: CachedShare;
  role: ShareRole;
  members: ShareMember[];
  invites: ShareInvite[];
  you: string | null;
}

export type DialogState = { kind: "notShared" } | { kind: "shared"; loaded: LoadedShare } | { kind: "failed"; key: string };

export interface SharingServiceOptions {
  api: ShareApi;
  collab: Pick<ShareCollaboration, "shareOf" | "cached" | "activeShares" | "publish" | "closeChannel" | "dropRows" | "pushPending">;
  executor: SqlExecutor;
  /** The current user's id (the access token's subject). */
  userId: () => Promise<string | null>;
  clock: () => string;
  log?: (line: string) => void;
}

const ok = <T,>(value: T): Outcome<T> => ({ ok: true, value });
const fail = (key: string): Outcome<never> => ({ ok: false, key });


export class SharingService {
  private readonly creating = new Map<string, Promise<Outcome<string>>>();

  constructor(private readonly o: SharingServiceOptions) {}

  get api(): ShareApi {
    return this.o.api;
  }

  userId(): Promise<string | null> {
    return this.o.userId();
  }

  /** The active shares of the cache: the ones this user owns and the ones joined. */
  cachedShares(): Promise<CachedShare[]> {
    return this.o.collab.activeShares();
  }

  /** The newest active cached share of a list or project. */
  collabShareOf(entity: ShareEntity, entityId: string): Promise<CachedShare | null> {
    return this.o.collab.shareOf(entity, entityId);
  }

  /** Shares a list or project; concurrent calls for one root share one request. Answers the share id. */
  create(entity: ShareEntity, entityId: string): Promise<Outcome<string>> {
    const key = `${entity}:${entityId}`;
    let running = this.creating.get(key);
    if (!running) {
      running = this.runCreate(entity, entityId).finally(() => this.creating.delete(key));
      this.creating.set(key, running);
    }
    return running;
  }

  /** The dialog's view of a root: not shared, or its share with members (and for the owner, invites). */
  async load(entity: ShareEntity, entityId: string): Promise<DialogState> {
    const share = await this.o.collab.shareOf(entity, entityId);
    if (!share) return { kind: "notShared" };
    const you = await this.o.userId().catch(() => null);
    const answer = await answerOf(this.o.api.members(share.id));
    const members = answer && isSuccess(answer) ? readList(answer.body, readMember) : null;
    if (members === null) return { kind: "failed", key: "admin.err.generic" };
    const mine = members.find((m) => m.userId === you)?.role;
    const role: ShareRole = share.role ?? mine ?? "viewer";
    let invites: ShareInvite[] = [];
    if (role === "owner") {
      const listed = await answerOf(this.o.api.invites(share.id));
      invites = (listed && isSuccess(listed) ? readList(listed.body, readInvite) : null) ?? [];
    }
    const ordered = [...members.filter((m) => m.role === "owner"), ...members.filter((m) => m.role !== "owner")];
    return { kind: "shared", loaded: { share, role, members: ordered, invites, you } };
  }

  /** The owner stops sharing: the remote first, then every row stays here as personal data. */
  async stop(shareId: string): Promise<Outcome> {
    const answer = await answerOf(this.o.api.stop(shareId));
    if (!isSuccess(answer)) return fail("admin.err.generic");
    await this.o.collab.closeChannel(shareId);
    return ok(undefined);
  }

  /** A member leaves: what waits is sent first, then the share's rows go. */
  async leave(shareId: string): Promise<Outcome> {
    const me = await this.o.userId().catch(() => null);
    if (me === null) return fail("admin.err.generic");
    await this.o.collab.pushPending(shareId).catch(() => this.o.log?.("[sharing] the changes of a share being left could not be sent"));
    const answer = await answerOf(this.o.api.removeMember(shareId, me));
    if (!isSuccess(answer)) return fail("admin.err.generic");
    await this.o.collab.dropRows(shareId);
    return ok(undefined);
  }

  /** Before an owned shared root is deleted: its share is stopped (already ended counts as done). */
  async stopBeforeDelete(entity: ShareEntity, entityId: string): Promise<Outcome> {
    for (let i = 0; i < STOP_ATTEMPTS; i++) {
      const share = await this.o.collab.shareOf(entity, entityId);
      if (!share) return ok(undefined);
      if (share.role !== "owner") return fail("admin.err.generic");
      const answer = await answerOf(this.o.api.stop(share.id));
      const kind = shareDialogFailure(answer);
      if (kind === null || kind === "notFound") {
        await this.o.collab.closeChannel(share.id);
        return ok(undefined);
      }
    }
    return fail("admin.err.generic");
  }

  /** The people a root is shared with, for the delete warnings (empty when not shared or unknown). */
  async sharedWith(entity: ShareEntity, entityId: string): Promise<string[]> {
    const share = await this.o.collab.shareOf(entity, entityId);
    if (!share || share.role !== "owner") return [];
    const answer = await answerOf(this.o.api.members(share.id));
    const members = answer && isSuccess(answer) ? readList(answer.body, readMember) : null;
    return (members ?? []).filter((m) => m.role !== "owner").map((m) => m.displayName || m.email || m.username);
  }

  // ---- creating ----

  private async rootTitle(entity: ShareEntity, entityId: string): Promise<string> {
    const rows =
      entity === "list"
        ? await this.o.executor.select("SELECT title AS name FROM lists WHERE id = $1 AND deleted_at IS NULL", [entityId])
        : await this.o.executor.select("SELECT name FROM projects WHERE id = $1 AND deleted_at IS NULL", [entityId]);
    if (rows.length !== 1 || typeof rows[0]!.name !== "string") throw new Error(SHARE_ROOT_UNAVAILABLE);
    return rows[0]!.name;
  }

  private async runCreate(entity: ShareEntity, entityId: string): Promise<Outcome<string>> {
    let title: string;
    try {
      title = await this.rootTitle(entity, entityId);
    } catch {
      return fail("admin.err.generic");
    }
    const answer = await answerOf(this.o.api.create(entity, entityId, title));
    const kind = shareDialogFailure(answer);
    if (kind !== null) return fail(kind === "emailUnverified" ? "share.x.verifyEmailFirst" : "admin.err.generic");
    const created: RemoteShare | null = readShare(answer!.body);
    if (!created) return fail("admin.err.generic");
    await this.o.executor.execute(
      "INSERT INTO shares (id, entity, entity_id, title, role, status, owner_user_id, updated_at) VALUES ($1, $2, $3, $4, $5, 'active', $6, $7) " +
        "ON CONFLICT (id) DO UPDATE SET role = excluded.role, status = 'active', updated_at = excluded.updated_at",
      [created.id, created.entity, created.entityId, created.title, created.role, created.owner.userId, this.o.clock()],
    );
    await this.o.collab.publish(created.id, created.entity, created.entityId);
    return ok(created.id);
  }
}
