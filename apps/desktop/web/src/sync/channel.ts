// A sync channel keeps one scope (personal, or one share) of one store in step with a remote: a round pushes
// the scope's outbox in size-bounded chunks, then pulls pages and applies each with its cursor in the same
// batch. A remote that dropped the history behind the cursor is caught up through its deletions feed and a
// rehydrate. All writing work on one store goes through one queue, whichever channel asks.
import { localZone, type Zone } from "../domain/dates";
import { kNumber } from "../config/k";
import type { SqlExecutor, Statement } from "../store/executor";
import { applyChanges, applyDeletions, CLEAR_APPLYING, parkedChanges, parkKey, SET_APPLYING, type ApplyResult } from "./apply";
import { errorKind, ParseError } from "./errors";
import type { DeletionsPage, PullPage, PushAnswer } from "./transport";
import {
  enqueue,
  installCaptureStatements,
  outboxScope,
  pendingCount,
  queueSnapshotStatements,
  reconcileStatements,
  removeCaptureStatements,
  snapshot,
  WIRE_TABLES,
  type ChangeRecord,
  type Scope,
  type SnapshotKind,
} from "./wire";

/** What a channel needs of a remote: the three calls of the sync API and where they live. */
export interface SyncRemote {
  readonly syncPath: string;
  push(changes: readonly ChangeRecord[]): Promise<PushAnswer>;
  pull(since: number, limit: number): Promise<PullPage>;
  deletions(since: number, limit: number): Promise<DeletionsPage>;
}

export interface SyncProgress {
  phase: "push" | "apply";
  done: number;
  total: number;
}

export interface ChannelOptions {
  executor: SqlExecutor;
  /** null = the personal scope, else a share id. */
  scope: Scope;
  origin: string;
  /** The current time as ISO text. */
  clock: () => string;
  onProgress?: (progress: SyncProgress) => void;
  broadcast?: (event: "data:changed", detail: { scope: Scope }) => void;
  zone?: Zone;
  log?: (message: string) => void;
}

export interface RoundResult {
  pushed: number;
  pulled: number;
  recovered: boolean;
}

export interface ChannelContext {
  channel: SyncChannel;
  executor: SqlExecutor;
  scope: Scope;
  origin: string;
}

export const PUSH_CHUNK = kNumber("syncPushChunk");
export const PULL_LIMIT = kNumber("serverPushCap");
/** Three quarters of the remote's body limit. */
export const PUSH_BODY_BUDGET = (kNumber("serverSyncBodyMaxMb") * 1024 * 1024 * 3) / 4;
const EMPTY_BODY_BYTES = 14; // {"changes":[]}
const JOIN_ENTITIES = ["task_list", "task_tag", "list_project"];

// ---- one queue per store ----

const queues = new WeakMap<SqlExecutor, Promise<unknown>>();

/** Runs `work` after every earlier queued work on the same store; a failure does not stop the queue. */
export function runQueued<T>(db: SqlExecutor, work: () => Promise<T>): Promise<T> {
  const previous = queues.get(db) ?? Promise.resolve();
  const next = previous.then(work, work);
  queues.set(
    db,
    next.catch(() => undefined),
  );
  return next;
}

// ---- sizes ----

/** UTF-8 size of a text from its UTF-16 code units (an unpaired surrogate counts as its replacement, 3). */
export function utf8Size(text: string): number {
  let size = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) size += 1;
    else if (unit < 0x800) size += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      size += 4;
      i++;
    } else size += 3;
  }
  return size;
}

/** How many leading changes fit one push body; at least one. */
export function fittingPrefix(changes: readonly ChangeRecord[], budget = PUSH_BODY_BUDGET): number {
  let size = EMPTY_BODY_BYTES;
  for (let i = 0; i < changes.length; i++) {
    size += utf8Size(JSON.stringify(changes[i])) + (i > 0 ? 1 : 0);
    if (size > budget) return Math.max(1, i);
  }
  return changes.length;
}

// ---- sync_meta ----

const UPSERT_META = "INSERT INTO sync_meta (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value";

function metaKey(base: string, scope: Scope): string {
  return scope === null ? base : `${base}:${scope}`;
}

function parkPrefix(scope: Scope): string {
  return `parked|${scope ?? ""}|`;
}

async function readMeta(db: SqlExecutor, key: string): Promise<string | null> {
  const [row] = await db.select("SELECT value FROM sync_meta WHERE key = $1", [key]);
  return row === undefined ? null : String(row.value);
}

function positive(text: string | null): number {
  const n = Number(text);
  return text !== null && Number.isFinite(n) && n > 0 ? n : 0;
}

function epoch(text: string | null): number {
  const n = Number(text);
  return text !== null && Number.isFinite(n) ? n : 0;
}

// ---- the channel ----

export class SyncChannel {
  readonly executor: SqlExecutor;
  readonly scope: Scope;
  readonly origin: string;
  private readonly options: ChannelOptions;
  private readonly log: (message: string) => void;

  constructor(options: ChannelOptions) {
    this.options = options;
    this.executor = options.executor;
    this.scope = options.scope;
    this.origin = options.origin;
    this.log = options.log ?? ((m) => console.warn(m));
  }

  /** Writes the replica origin into sync_ctl and installs the capture triggers. */
  init(): Promise<void> {
    return runQueued(this.executor, async () => {
      await this.executor.batch(
        [
          {
            sql: "INSERT INTO sync_ctl (id, applying, origin) VALUES (1, 0, $1) ON CONFLICT (id) DO UPDATE SET applying = 0, origin = excluded.origin",
            params: [this.origin],
          },
          ...installCaptureStatements(),
        ],
        "atomic",
      );
    });
  }

  /** One round; `reconciled` skips the scope reconciliation when the caller has just run it for the store. */
  sync(remote: SyncRemote, options: { reconciled?: boolean } = {}): Promise<RoundResult> {
    return runQueued(this.executor, () => this.round(remote, options.reconciled === true));
  }

  connect(remote: SyncRemote, after?: (context: ChannelContext) => Promise<void> | void): Promise<RoundResult> {
    return runQueued(this.executor, async () => {
      await this.rehydrate();
      const result = await this.round(remote);
      await after?.({ channel: this, executor: this.executor, scope: this.scope, origin: this.origin });
      return result;
    });
  }

  enqueue(changes: readonly ChangeRecord[]): Promise<void> {
    return enqueue(this.executor, changes, this.scope);
  }

  pendingCount(): Promise<number> {
    return pendingCount(this.executor, this.scope);
  }

  reconcileScopes(): Promise<void> {
    return runQueued(this.executor, () => this.reconcile());
  }

  lastSyncedAt(): Promise<string | null> {
    return readMeta(this.executor, metaKey("lastSyncedAt", this.scope));
  }

  /** Wipes every synchronised row and all sync bookkeeping; every scope then pulls in full. */
  resetLocal(): Promise<void> {
    return runQueued(this.executor, async () => {
      await this.executor.batch(
        [
          ...removeCaptureStatements(),
          { sql: SET_APPLYING },
          ...[...WIRE_TABLES].reverse().map((t) => ({ sql: `DELETE FROM "${t.table}"` })),
          { sql: CLEAR_APPLYING },
          { sql: "DELETE FROM sync_outbox" },
          { sql: "DELETE FROM sync_meta WHERE key = 'cursor' OR key LIKE 'cursor:%' OR key LIKE 'lastSyncedAt%' OR key LIKE 'parked|%'" },
          { sql: "DELETE FROM row_shares" },
          {
            sql: "INSERT INTO sync_meta (key, value) VALUES ('rehydrateEpoch', '1') ON CONFLICT (key) DO UPDATE SET value = CAST(CAST(value AS INTEGER) + 1 AS TEXT)",
          },
          ...installCaptureStatements(),
        ],
        "atomic",
      );
    });
  }

  /** Stops capturing and forgets this scope's outbox and cursor. */
  unbind(): Promise<void> {
    return runQueued(this.executor, async () => {
      await this.executor.batch(this.dropCaptureAndForget(), "atomic");
    });
  }

  // ---- round ----

  private async reconcile(): Promise<void> {
    await this.executor.batch(reconcileStatements(), "atomic");
  }

  private async round(remote: SyncRemote, reconciled = false): Promise<RoundResult> {
    let pushed = 0;
    try {
      if (!reconciled) await this.reconcile();
      pushed = await this.push(remote, false);
      const pulled = await this.pull(remote);
      return { pushed, pulled, recovered: false };
    } catch (failure) {
      if (errorKind(failure) !== "cursor_expired") throw failure;
    }
    return this.recover(remote, pushed);
  }

  private async push(remote: SyncRemote, joinDeletesOnly: boolean): Promise<number> {
    const db = this.executor;
    const where = outboxScope(this.scope, 1);
    const filter = joinDeletesOnly ? ` AND op = 'delete' AND entity IN (${JOIN_ENTITIES.map((e) => `'${e}'`).join(", ")})` : "";
    const [counted] = await db.select(`SELECT COUNT(*) AS n FROM sync_outbox WHERE ${where.sql}${filter}`, where.params);
    const total = Number(counted?.n ?? 0);
    let done = 0;
    for (;;) {
      const rows = await db.select(
        `SELECT seq, entity, id, op, data, updated_at, origin FROM sync_outbox WHERE ${where.sql}${filter} ORDER BY seq LIMIT ${PUSH_CHUNK}`,
        where.params,
      );
      if (rows.length === 0) return done;
      const changes: ChangeRecord[] = rows.map((r) => ({
        entity: String(r.entity),
        id: String(r.id),
        op: r.op === "delete" ? "delete" : "put",
        data: typeof r.data === "string" ? (JSON.parse(r.data) as Record<string, unknown>) : null,
        updatedAt: String(r.updated_at ?? ""),
        origin: String(r.origin),
      }));
      const n = fittingPrefix(changes);
      try {
        await remote.push(changes.slice(0, n));
      } catch (failure) {
        if (errorKind(failure) !== "read_only") throw failure;
        this.log("[sync] read-only channel, dropping its outbox");
        await db.execute(`DELETE FROM sync_outbox WHERE ${where.sql}`, where.params);
        return done;
      }
      const sent = rows.slice(0, n).map((r) => Number(r.seq));
      await db.execute(
        `DELETE FROM sync_outbox WHERE seq <= $1 AND seq IN (SELECT value FROM json_each($2)) AND ${outboxScope(this.scope, 3).sql}`,
        [sent[sent.length - 1], JSON.stringify(sent), ...where.params],
      );
      done += n;
      this.options.onProgress?.({ phase: "push", done, total: Math.max(total, done) });
    }
  }

  private async pull(remote: SyncRemote): Promise<number> {
    const db = this.executor;
    const cursorKey = metaKey("cursor", this.scope);
    const epochKey = metaKey("rehydratedEpoch", this.scope);
    let cursor = positive(await readMeta(db, cursorKey));
    const wanted = epoch(await readMeta(db, "rehydrateEpoch"));
    const pending = wanted > epoch(await readMeta(db, epochKey));
    let pulled = 0;
    for (;;) {
      const page = await remote.pull(cursor, PULL_LIMIT);
      // a cursor never moves back, and a page that claims more must move it on: anything else would spin
      if (page.seq < cursor || (page.hasMore && page.seq <= cursor)) throw new ParseError(`${remote.syncPath}/pull`);
      const parked = await parkedChanges(db, parkPrefix(this.scope));
      const keys = new Set(parked.map((c) => parkKey(parkPrefix(this.scope), c)));
      const result = await this.apply([...parked, ...page.changes], !pending, [{ sql: UPSERT_META, params: [cursorKey, String(page.seq)] }], keys);
      cursor = page.seq;
      pulled += page.changes.length;
      if (result.applied > 0 || pending) this.options.broadcast?.("data:changed", { scope: this.scope });
      this.options.onProgress?.({ phase: "apply", done: pulled, total: pulled });
      if (!page.hasMore) break;
    }
    const finish: Statement[] = [{ sql: UPSERT_META, params: [metaKey("lastSyncedAt", this.scope), this.options.clock()] }];
    if (pending) finish.push({ sql: UPSERT_META, params: [epochKey, String(wanted)] });
    await db.batch(finish, "atomic");
    return pulled;
  }

  private apply(changes: readonly ChangeRecord[], filterOwnOrigin: boolean, after: Statement[], parked: ReadonlySet<string>): Promise<ApplyResult> {
    return applyChanges(this.executor, changes, {
      origin: this.origin,
      filterOwnOrigin,
      ...(this.scope !== null ? { shareId: this.scope } : {}),
      zone: this.options.zone ?? localZone,
      after,
      parkPrefix: parkPrefix(this.scope),
      parked,
      log: this.log,
    });
  }

  // ---- recovery ----

  private async recover(remote: SyncRemote, pushedBefore: number): Promise<RoundResult> {
    const db = this.executor;
    const from = positive(await readMeta(db, metaKey("cursor", this.scope)));
    const records: unknown[] = [];
    for (let since = from; ; ) {
      const page = await remote.deletions(since, PUSH_CHUNK);
      records.push(...page.records);
      if (page.next === null) break;
      if (page.next <= since) throw new ParseError(`${remote.syncPath}/deletions`);
      since = page.next;
    }
    await applyDeletions(db, records, this.log);
    let pushed = pushedBefore + (await this.push(remote, true));
    await this.rehydrate();
    await this.reconcile();
    pushed += await this.push(remote, false);
    const pulled = await this.pull(remote);
    return { pushed, pulled, recovered: true };
  }

  /** Capture off; this scope's outbox rows, cursor and parked puts gone. */
  private dropCaptureAndForget(): Statement[] {
    const where = outboxScope(this.scope, 1);
    return [
      ...removeCaptureStatements(),
      { sql: `DELETE FROM sync_outbox WHERE ${where.sql}`, params: where.params },
      { sql: "DELETE FROM sync_meta WHERE key = $1", params: [metaKey("cursor", this.scope)] },
      { sql: "DELETE FROM sync_meta WHERE substr(key, 1, length($1)) = $1", params: [parkPrefix(this.scope)] },
    ];
  }

  /** Queues the whole scope for upload and pulls it again from the start, in one batch. */
  private async rehydrate(): Promise<void> {
    await this.executor.batch(
      [
        ...this.dropCaptureAndForget(),
        { sql: UPSERT_META, params: [metaKey("rehydratedEpoch", this.scope), "-1"] },
        ...queueSnapshotStatements(this.scope),
        ...installCaptureStatements(),
      ],
      "atomic",
    );
  }
}

// ---- channels of a store, and the store bridge ----

export type ChannelsOptions = Omit<ChannelOptions, "scope">;

/** The personal channel of a store and one channel per share, made on first use. */
export class SyncChannels {
  readonly personal: SyncChannel;
  private readonly shares = new Map<string, SyncChannel>();

  constructor(private readonly options: ChannelsOptions) {
    this.personal = new SyncChannel({ ...options, scope: null });
  }

  share(shareId: string): SyncChannel {
    let channel = this.shares.get(shareId);
    if (!channel) this.shares.set(shareId, (channel = new SyncChannel({ ...this.options, scope: shareId })));
    return channel;
  }
}

export interface StoreBridgeOptions {
  executor: SqlExecutor;
  origin: string;
  zone?: Zone;
  log?: (message: string) => void;
}

export interface SyncStoreBridge {
  snapshotAll(kind?: SnapshotKind): Promise<ChangeRecord[]>;
  applyChanges(changes: readonly ChangeRecord[], options?: { filterOwnOrigin?: boolean; queue?: { scope: Scope } }): Promise<ApplyResult>;
}

/** Reading and applying whole stores, for merges between two local stores. */
export function createStoreBridge(options: StoreBridgeOptions): SyncStoreBridge {
  return {
    snapshotAll: (kind = { kind: "all" }) => snapshot(options.executor, kind, options.origin),
    applyChanges: (changes, apply = {}) =>
      applyChanges(options.executor, changes, {
        origin: options.origin,
        filterOwnOrigin: apply.filterOwnOrigin ?? true,
        zone: options.zone ?? localZone,
        ...(apply.queue ? { queue: apply.queue } : {}),
        log: options.log,
      }),
  };
}
