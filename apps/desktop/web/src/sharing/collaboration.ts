// The sharing tick of one store, run after every personal round: it caches the shares the remote lists,
// publishes owned shares once, runs a round of every share's channel and ends the shares this user lost. A
// share ends only when the remote confirms it (its members call answers 403 or 404, or its channel answers
// share_ended): an empty or unreadable listing ends nothing. A member who loses a share while changes of
// theirs were still unsent keeps a copy of its root; an owner keeps every row as personal data.
import type { IdGenerator } from "../domain/ids";
import type { SqlExecutor, Statement } from "../store/executor";
import { CLEAR_APPLYING, SET_APPLYING } from "../sync/apply";
import { runQueued, type SyncChannels, type SyncRemote } from "../sync/channel";
import { errorKind, NetworkError } from "../sync/errors";
import { detachStatements, enqueue, keyExpr, q, queueSnapshotStatements, reconcileStatements, snapshot, wireTableOf } from "../sync/wire";
import type { Gender, RemoteShare, ShareEntity, ShareRole } from "./api";
import { copyRoot } from "./copy";

export interface CollaborationRemote {
  /** null = no token, nothing was asked. */
  listShares(): Promise<RemoteShare[] | null>;
  channel(shareId: string): SyncRemote;
  /** The status of the share's members call; null when the request threw. */
  membersStatus(shareId: string): Promise<number | null>;
}

export type EndReason = "removed" | "stopped" | null;

export interface ShareEndedReport {
  shareId: string;
  entity: ShareEntity;
  entityId: string;
  title: string;
  madeCopy: boolean;
  copyEntityId: string | null;
  copyName: string | null;
  ownerName: string | null;
  ownerGender: Gender;
  reason: EndReason;
}

export interface CollaborationOptions {
  executor: SqlExecutor;
  channels: SyncChannels;
  remote: CollaborationRemote;
  ids: IdGenerator;
  /** The name of the copy kept when a share ends: "{name} (no longer shared)". */
  copyName: (name: string) => string;
  /** Now as ISO text. */
  clock: () => string;
  onShareEnded?: (report: ShareEndedReport) => void;
  /** A push of a share was refused as read-only: its rows were downloaded again. */
  onReadOnly?: (shareId: string) => void;
  /** Shares or shared rows changed here. */
  broadcast?: () => void;
  log?: (line: string) => void;
}

export interface CachedShare {
  id: string;
  entity: ShareEntity;
  entityId: string;
  title: string;
  role: ShareRole;
  status: "active" | "ended";
}

const publishedKey = (shareId: string) => `sharePublished:${shareId}`;
const UPSERT_META = "INSERT INTO sync_meta (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value";

/**
 * Forgets the bookkeeping of a share's channel (cursor, last sync, parked puts, the published mark). A later
 * pull of the share starts from nothing and takes this device's own changes too, as after a rehydrate.
 */
function forgetChannelStatements(shareId: string): Statement[] {
  return [
    { sql: "DELETE FROM sync_meta WHERE key IN ($1, $2, $3)", params: [`cursor:${shareId}`, `lastSyncedAt:${shareId}`, publishedKey(shareId)] },
    { sql: "DELETE FROM sync_meta WHERE substr(key, 1, length($1)) = $1", params: [`parked|${shareId}|`] },
    { sql: UPSERT_META, params: [`rehydratedEpoch:${shareId}`, "-1"] },
  ];
}

/** Deletes the rows registered in a share (without capturing the deletes), its outbox and its registrations. */
export function dropShareStatements(shareId: string): Statement[] {
  const registered = (entity: string) => {
    const table = wireTableOf(entity)!;
    return {
      sql: `DELETE FROM ${q(table.table)} WHERE ${keyExpr(table, q(table.table))} IN (SELECT id FROM row_shares WHERE entity = '${entity}' AND share_id = $1)`,
      params: [shareId],
    };
  };
  return [
    { sql: SET_APPLYING },
    ...detachStatements(shareId),
    {
      sql: "DELETE FROM sync_outbox WHERE share_id = $1 AND entity = 'task_tag' AND substr(id, 1, instr(id, ':') - 1) IN (SELECT id FROM row_shares WHERE entity = 'task' AND share_id = $1)",
      params: [shareId],
    },
    ...["event", "task_version", "task_dependency", "time_entry", "attachment", "comment", "task", "list", "project", "task_list", "list_project"].map(registered),
    { sql: "DELETE FROM sync_outbox WHERE share_id = $1", params: [shareId] },
    ...forgetChannelStatements(shareId),
    { sql: "DELETE FROM row_shares WHERE share_id = $1", params: [shareId] },
    { sql: CLEAR_APPLYING },
  ];
}

function readCached(row: Record<string, unknown>): CachedShare {
  return {
    id: String(row.id),
    entity: row.entity === "project" ? "project" : "list",
    entityId: String(row.entity_id),
    title: String(row.title),
    role: row.role === "owner" || row.role === "editor" ? row.role : "viewer",
    status: row.status === "ended" ? "ended" : "active",
  };
}

export class ShareCollaboration {
  private readonly o: CollaborationOptions;
  private readonly log: (line: string) => void;
  private readonly ending = new Set<string>();
  private readonly owners = new Map<string, RemoteShare["owner"]>();
  private readonly initialised = new Set<string>();
  private stopped = false;

  constructor(options: CollaborationOptions) {
    this.o = options;
    this.log = options.log ?? ((line) => console.warn(line));
  }

  /** Every later remote call fails at once. */
  stop(): void {
    this.stopped = true;
  }

  /** The remote of a share's channel, closed while the share is ending or the binding has stopped. */
  remoteOf(shareId: string): SyncRemote {
    const remote = this.o.remote.channel(shareId);
    const guard = () => {
      if (this.stopped || this.ending.has(shareId)) throw new NetworkError("fetch");
    };
    return {
      syncPath: remote.syncPath,
      push: async (changes) => (guard(), remote.push(changes)),
      pull: async (since, limit) => (guard(), remote.pull(since, limit)),
      deletions: async (since, limit) => (guard(), remote.deletions(since, limit)),
    };
  }

  async cached(shareId: string): Promise<CachedShare | null> {
    const [row] = await this.o.executor.select("SELECT * FROM shares WHERE id = $1", [shareId]);
    return row ? readCached(row) : null;
  }

  /** Every active cached share, of this user or joined. */
  async activeShares(): Promise<CachedShare[]> {
    const rows = await this.o.executor.select("SELECT * FROM shares WHERE status = 'active' ORDER BY title, id");
    return rows.map(readCached);
  }

  /** The newest active cached share of a list or project. */
  async shareOf(entity: ShareEntity, entityId: string): Promise<CachedShare | null> {
    const [row] = await this.o.executor.select(
      "SELECT * FROM shares WHERE entity = $1 AND entity_id = $2 AND status = 'active' ORDER BY updated_at DESC, id DESC LIMIT 1",
      [entity, entityId],
    );
    return row ? readCached(row) : null;
  }

  async tick(): Promise<{ pulled: number }> {
    if (this.stopped) throw new NetworkError("fetch");
    const failures: unknown[] = [];
    const failed = (what: string, shareId: string) => (failure: unknown) => {
      this.log(`collab: ${what} failed (${shareId}): ${String(failure)}`);
      failures.push(failure);
    };
    const listed = await this.o.remote.listShares();
    if (listed === null) return { pulled: 0 };
    const shares = listed.filter((s) => !this.ending.has(s.id));
    const ids = new Set(shares.map((s) => s.id));

    const db = this.o.executor;
    const active = (await db.select("SELECT * FROM shares WHERE status = 'active'")).map(readCached);
    for (const gone of active.filter((s) => !ids.has(s.id) && !this.ending.has(s.id))) {
      await this.confirmGone(gone.id).catch(failed("share-ended", gone.id));
    }

    const now = this.o.clock();
    if (shares.length > 0) {
      await db.batch(
        shares.map((s) => ({
          sql:
            "INSERT INTO shares (id, entity, entity_id, title, role, status, owner_user_id, updated_at) VALUES ($1, $2, $3, $4, $5, 'active', $6, $7) " +
            "ON CONFLICT (id) DO UPDATE SET entity = excluded.entity, entity_id = excluded.entity_id, title = excluded.title, role = excluded.role, " +
            "status = 'active', owner_user_id = excluded.owner_user_id, updated_at = excluded.updated_at",
          params: [s.id, s.entity, s.entityId, s.title, s.role, s.owner.userId, now],
        })),
        "atomic",
      );
      const changed = shares.some((s) => {
        const before = active.find((a) => a.id === s.id);
        return !before || before.role !== s.role || before.title !== s.title;
      });
      if (changed) this.o.broadcast?.();
    }
    for (const share of shares) this.owners.set(share.id, share.owner);

    for (const share of shares.filter((s) => s.role === "owner")) {
      if (await this.isPublished(share.id)) continue;
      await this.publishJoining(share).catch((failure) => {
        if (errorKind(failure) !== "share_ended") failed("publish", share.id)(failure);
      });
    }

    // the scopes are reconciled once for the whole store, not again by every share's round
    await runQueued(db, () => db.batch(reconcileStatements(), "atomic"));
    let pulled = 0;
    for (const share of shares) {
      if (this.ending.has(share.id)) continue;
      try {
        pulled += await this.roundOf(share.id, true);
      } catch (failure) {
        if (errorKind(failure) === "share_ended") await this.shareEnded(share.id).catch(failed("share-ended", share.id));
        else failed("share reconcile", share.id)(failure);
      }
    }
    if (failures.length > 0) throw failures[0];
    return { pulled };
  }

  /** Registers the root, queues every row of the share scope and marks the share published. */
  async publish(shareId: string, entity: ShareEntity, entityId: string): Promise<void> {
    const channel = this.o.channels.share(shareId);
    await this.o.executor.execute("INSERT OR IGNORE INTO row_shares (entity, id, share_id) VALUES ($1, $2, $3)", [entity, entityId, shareId]);
    await channel.init();
    await runQueued(this.o.executor, () =>
      this.o.executor.batch([...reconcileStatements(), ...queueSnapshotStatements(shareId), { sql: UPSERT_META, params: [publishedKey(shareId), "1"] }], "atomic"),
    );
    this.o.broadcast?.();
  }

  /** Pushes what is waiting in a share's channel (and pulls what is new). */
  async pushPending(shareId: string): Promise<void> {
    await this.roundOf(shareId);
  }

  /** Drops a share's rows here without a copy (after leaving it). */
  async dropRows(shareId: string): Promise<void> {
    this.ending.add(shareId);
    try {
      await runQueued(this.o.executor, () =>
        this.o.executor.batch(
          [...reconcileStatements(), ...dropShareStatements(shareId), { sql: "UPDATE shares SET status = 'ended' WHERE id = $1", params: [shareId] }],
          "atomic",
        ),
      );
      this.o.broadcast?.();
    } finally {
      this.ending.delete(shareId);
    }
  }

  /** The owner keeps every row of the share as personal data; the share leaves the cache. */
  async closeChannel(shareId: string): Promise<void> {
    this.ending.add(shareId);
    try {
      await runQueued(this.o.executor, () =>
        this.o.executor.batch(
          [
            ...queueSnapshotStatements(shareId),
            { sql: "UPDATE sync_outbox SET share_id = NULL WHERE share_id = $1", params: [shareId] },
            { sql: "DELETE FROM row_shares WHERE share_id = $1", params: [shareId] },
            ...forgetChannelStatements(shareId),
            { sql: "DELETE FROM shares WHERE id = $1", params: [shareId] },
          ],
          "atomic",
        ),
      );
      this.o.broadcast?.();
    } finally {
      this.ending.delete(shareId);
    }
  }

  /** This user lost the share: a copy when changes were unsent, the shared rows gone, the banner told. */
  async shareEnded(shareId: string, reason?: EndReason): Promise<void> {
    this.ending.add(shareId);
    try {
      const share = await this.cached(shareId);
      if (!share) throw new Error(`shareEnded: no cached share ${shareId}`);
      if (share.role === "owner") {
        this.ending.delete(shareId);
        return await this.closeChannel(shareId);
      }
      const db = this.o.executor;
      const copy = await runQueued(db, async () => {
        await db.batch(reconcileStatements(), "atomic");
        const [unsent] = await db.select("SELECT COUNT(*) AS n FROM sync_outbox WHERE share_id = $1", [shareId]);
        const made =
          Number(unsent?.n ?? 0) > 0 ? await copyRoot(db, share.entity, share.entityId, { ids: this.o.ids, copyName: this.o.copyName, now: this.o.clock() }) : null;
        if (made) await db.batch(made.statements, "atomic");
        await db.batch([...dropShareStatements(shareId), { sql: "UPDATE shares SET status = 'ended' WHERE id = $1", params: [shareId] }], "atomic");
        return made;
      });
      this.o.broadcast?.();
      const owner = this.owners.get(shareId);
      this.o.onShareEnded?.({
        shareId,
        entity: share.entity,
        entityId: share.entityId,
        title: share.title,
        madeCopy: copy !== null,
        copyEntityId: copy?.entityId ?? null,
        copyName: copy?.name ?? null,
        ownerName: owner ? owner.displayName || owner.email : null,
        ownerGender: owner?.grammaticalGender ?? "unspecified",
        reason: reason !== undefined ? reason : await this.reasonOf(shareId),
      });
    } finally {
      this.ending.delete(shareId);
    }
  }

  // ---- inside the tick ----

  private async reasonOf(shareId: string): Promise<EndReason> {
    const status = await this.o.remote.membersStatus(shareId).catch(() => null);
    return status === 403 ? "removed" : status === 404 ? "stopped" : null;
  }

  /** A cached share the listing left out ends only when the remote confirms it is gone for this user. */
  private async confirmGone(shareId: string): Promise<void> {
    const status = await this.o.remote.membersStatus(shareId);
    if (status === 403 || status === 404) return this.shareEnded(shareId, status === 403 ? "removed" : "stopped");
    try {
      await this.roundOf(shareId);
    } catch (failure) {
      if (errorKind(failure) === "share_ended") return this.shareEnded(shareId);
      throw failure;
    }
    this.log(`collab: share ${shareId} was not listed but is still there`);
  }

  private async isPublished(shareId: string): Promise<boolean> {
    const [row] = await this.o.executor.select(
      "SELECT (SELECT value FROM sync_meta WHERE key = $1) AS mark, EXISTS (SELECT 1 FROM row_shares WHERE share_id = $2) AS registered",
      [publishedKey(shareId), shareId],
    );
    return row?.mark === "1" && Number(row?.registered) === 1;
  }

  /** An owned share not yet published: join what the remote holds, then upload only what it did not send. */
  private async publishJoining(share: RemoteShare): Promise<void> {
    const pulled = new Set<string>();
    const remote = this.remoteOf(share.id);
    const noting: SyncRemote = {
      ...remote,
      syncPath: remote.syncPath,
      pull: async (since, limit) => {
        const page = await remote.pull(since, limit);
        for (const change of page.changes) pulled.add(`${change.entity}\u0000${change.id}`);
        return page;
      },
    };
    const channel = this.o.channels.share(share.id);
    await channel.init();
    await channel.sync(noting);
    const [cursor] = await this.o.executor.select("SELECT value FROM sync_meta WHERE key = $1", [`cursor:${share.id}`]);
    if (!(Number(cursor?.value) > 0)) return this.publish(share.id, share.entity, share.entityId);
    const db = this.o.executor;
    await runQueued(db, async () => {
      await db.execute("INSERT OR IGNORE INTO row_shares (entity, id, share_id) VALUES ($1, $2, $3)", [share.entity, share.entityId, share.id]);
      await db.batch(reconcileStatements(), "atomic");
      const origin = await this.originOf();
      const missing = (await snapshot(db, { kind: "share", shareId: share.id }, origin)).filter((c) => !pulled.has(`${c.entity}\u0000${c.id}`));
      await enqueue(db, missing, share.id);
      await db.execute(UPSERT_META, [publishedKey(share.id), "1"]);
    });
    this.o.broadcast?.();
  }

  /** A share's channel is initialised on its first use by this tick. */
  private async initOnce(shareId: string): Promise<void> {
    if (this.initialised.has(shareId)) return;
    await this.o.channels.share(shareId).init();
    this.initialised.add(shareId);
  }

  private async originOf(): Promise<string> {
    const [row] = await this.o.executor.select("SELECT origin FROM sync_ctl WHERE id = 1");
    return String(row?.origin ?? "");
  }

  /** One round of a share's channel; a refused push downloads the share's rows again. */
  private async roundOf(shareId: string, reconciled = false): Promise<number> {
    const channel = this.o.channels.share(shareId);
    const remote = this.remoteOf(shareId);
    let refused = false;
    const watched: SyncRemote = {
      ...remote,
      syncPath: remote.syncPath,
      push: async (changes) => {
        try {
          return await remote.push(changes);
        } catch (failure) {
          if (errorKind(failure) === "read_only") refused = true;
          throw failure;
        }
      },
    };
    await this.initOnce(shareId);
    const result = await channel.sync(watched, { reconciled });
    if (!refused) return result.pulled;
    // the refused edits must not stay as if saved: forget the share's rows and pull them again
    await runQueued(this.o.executor, () => this.o.executor.batch(dropShareStatements(shareId), "atomic"));
    const again = await channel.sync(remote);
    this.o.broadcast?.();
    this.o.onReadOnly?.(shareId);
    return again.pulled;
  }
}
