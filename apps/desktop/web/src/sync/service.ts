// The sync service of the open store: decides when the personal channel runs a round (at start, every
// `syncIntervalSec` while healthy, backing off after failures, `syncDebounceSec` after local writes, when the
// network returns, on demand and after sign-in), runs the sharing tick after each personal round, and keeps the
// status every window shows. One round at a time; a local write or a returning network during a round asks for
// one more round after it, never more.
import { kNumber } from "../config/k";
import type { Zone } from "../domain/dates";
import type { SqlExecutor } from "../store/executor";
import { SyncChannels, type SyncProgress, type SyncRemote } from "./channel";
import { failureClass, type FailureClass } from "./errors";
import { initialSyncStatus, pollDelaySec, reduceSyncStatus, type SyncEvent, type SyncStatus } from "./status";
import type { CountAnswer } from "./transport";
import { WIRE_TABLES } from "./wire";

export type SyncTrigger = "mount" | "poll" | "local" | "online" | "manual" | "signin";
export type SyncResult = { readonly ok: true } | { readonly ok: false; readonly cause: FailureClass };

/** The remote's sync calls, with the change count a first sync reads its progress total from. */
export interface SyncServiceRemote extends SyncRemote {
  count(since: number): Promise<CountAnswer | null>;
}

/** The service's own timers; tests drive them. A callback may answer a promise (the round it started). */
export interface SyncClock {
  now(): number;
  setTimeout(fn: () => unknown, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** The sharing tick run after each personal round; it throws to fail the round. */
export type CollaborationHook = (trigger: SyncTrigger) => Promise<void>;

export interface SyncServiceOptions {
  executor: SqlExecutor;
  /** The replica origin stamped into this store's rows. */
  origin: string;
  remote: SyncServiceRemote;
  clock: SyncClock;
  /** Told the entities that pulled changes touched (every wire entity). */
  broadcast?: (entities: readonly string[]) => void;
  /** The page's "online" notice. */
  onOnline?: (listener: () => void) => () => void;
  zone?: Zone;
  log?: (line: string) => void;
}

export interface SyncStatusStore {
  get(): SyncStatus;
  /** Called with every changed status; answers the unsubscribe. */
  subscribe(listener: (status: SyncStatus) => void): () => void;
}

const PENDING_SQL = "SELECT (SELECT COUNT(*) FROM sync_outbox) + (SELECT COUNT(*) FROM pending_commits) AS n";

/** Changes waiting for sync in every scope plus commits waiting for their time. */
export async function countPendingChanges(executor: SqlExecutor): Promise<number> {
  const [row] = await executor.select(PENDING_SQL);
  const n = Number(row?.n);
  return Number.isSafeInteger(n) && n >= 0 ? n : 0;
}

async function personalCursor(executor: SqlExecutor): Promise<number> {
  const [row] = await executor.select("SELECT value FROM sync_meta WHERE key = 'cursor'");
  const n = Number(row?.value);
  return row !== undefined && Number.isSafeInteger(n) && n > 0 ? n : 0;
}

function epochOf(text: string | null): number | null {
  if (text === null || text === "") return null;
  const at = Date.parse(text);
  return Number.isFinite(at) ? at : null;
}

function createStatusStore(initial: SyncStatus) {
  let status = initial;
  const listeners = new Set<(status: SyncStatus) => void>();
  const set = (next: SyncStatus) => {
    if (next === status) return;
    status = next;
    for (const listener of [...listeners]) listener(next);
  };
  const store: SyncStatusStore = {
    get: () => status,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
  return { store, set, send: (event: SyncEvent) => set(reduceSyncStatus(status, event)) };
}

/**
 * The sync service of one open store (main window only).
 *
 *     const service = new SyncService({ executor, origin, remote: transport, clock: platform.clock, broadcast });
 *     await service.start();
 *     service.localWrite();
 */
export class SyncService {
  readonly channels: SyncChannels;
  readonly status: SyncStatusStore;
  private readonly options: SyncServiceOptions;
  private readonly statusCell: ReturnType<typeof createStatusStore>;
  private readonly log: (line: string) => void;
  private startCalled = false;
  private initialised = false;
  private stopped = false;
  private initialising: Promise<FailureClass | null> | null = null;
  private running: Promise<SyncResult> | null = null;
  private rerun = false;
  private pollTimer: unknown = null;
  private debounceTimer: unknown = null;
  private dropOnline: (() => void) | null = null;
  private collaboration: CollaborationHook | null = null;
  private collaborationFailure: { cause: FailureClass; nextTryAt: number } | null = null;
  private writing: Promise<void> | null = null;
  private writeAgain = false;
  private progressOf: ((progress: SyncProgress) => void) | null = null;

  constructor(options: SyncServiceOptions) {
    this.options = options;
    this.log = options.log ?? ((line) => console.warn(line));
    this.statusCell = createStatusStore(initialSyncStatus());
    this.status = this.statusCell.store;
    this.channels = new SyncChannels({
      executor: options.executor,
      origin: options.origin,
      clock: () => new Date(options.clock.now()).toISOString(),
      onProgress: (progress) => this.progressOf?.(progress),
      broadcast: () => options.broadcast?.(WIRE_TABLES.map((t) => t.entity)),
      ...(options.zone ? { zone: options.zone } : {}),
      log: this.log,
    });
  }

  /** Once: initialises the personal channel, reads the store's sync state, then runs the first round. */
  async start(): Promise<void> {
    if (this.startCalled || this.stopped) return;
    this.startCalled = true;
    if ((await this.initialise()) !== null) return;
    await this.request("mount");
  }

  /** Cancels every timer and stops listening to the network; no round starts afterwards. */
  stop(): void {
    this.stopped = true;
    this.clearPoll();
    this.clearDebounce();
    this.dropOnline?.();
    this.dropOnline = null;
  }

  async syncNow(): Promise<SyncResult> {
    if (this.stopped) return { ok: false, cause: "network" };
    if (!this.initialised) {
      const cause = await this.initialise();
      if (cause !== null) return { ok: false, cause };
    }
    return this.request("manual");
  }

  /** A local write happened: count what waits and push it `syncDebounceSec` after the last write. */
  localWrite(): Promise<void> {
    if (this.writing) {
      this.writeAgain = true;
      return this.writing;
    }
    this.writing = (async () => {
      do {
        this.writeAgain = false;
        let pending: number;
        try {
          pending = await countPendingChanges(this.options.executor);
        } catch {
          this.log("[sync] the pending changes could not be counted");
          continue;
        }
        this.statusCell.send({ type: "localWrite", pending });
        if (pending > 0 && this.initialised && !this.stopped) this.armDebounce();
      } while (this.writeAgain);
    })().finally(() => (this.writing = null));
    return this.writing;
  }

  pendingCount(): number {
    return this.status.get().pending;
  }

  /** The network may be back: a round now (while started). */
  connectivityHint(): void {
    if (this.initialised && !this.stopped) void this.request("online");
  }

  continueWithoutWaiting(): void {
    this.statusCell.send({ type: "continueWithoutWaiting" });
  }

  setCollaboration(hook: CollaborationHook | null): void {
    this.collaboration = hook;
    if (hook === null) this.collaborationFailure = null;
  }

  /** The tokens are no longer good: no automatic round until signed in again. */
  authInvalid(): void {
    this.clearPoll();
    this.statusCell.send({ type: "authInvalid" });
  }

  /** After a sign-in: from `signin` a fresh round with the failures forgotten; otherwise a manual round. */
  signedIn(): Promise<SyncResult> {
    if (this.stopped) return Promise.resolve({ ok: false, cause: "network" });
    if (this.status.get().state !== "signin") return this.syncNow();
    this.statusCell.send({ type: "signedIn", at: this.options.clock.now() });
    return this.request("signin");
  }

  // ---- start ----

  /** Answers null when ready, else the failure's class (the service then stays stopped). */
  private initialise(): Promise<FailureClass | null> {
    if (this.initialised) return Promise.resolve(null);
    if (!this.initialising) {
      this.initialising = this.runInitialise().finally(() => (this.initialising = null));
    }
    return this.initialising;
  }

  private async runInitialise(): Promise<FailureClass | null> {
    const personal = this.channels.personal;
    let bound: { lastSyncedAt: number | null; pending: number };
    try {
      await personal.init();
      bound = { lastSyncedAt: epochOf(await personal.lastSyncedAt()), pending: await countPendingChanges(this.options.executor) };
    } catch (error) {
      const cause = failureClass(error);
      this.log(`[sync] the sync service could not start (${cause})`);
      this.statusCell.send({ type: "bind" });
      this.statusCell.send({ type: "fail", cause, at: this.options.clock.now(), nextTryAt: null });
      return cause;
    }
    if (this.stopped) return "network";
    this.initialised = true;
    this.statusCell.set(initialSyncStatus(bound));
    if (this.options.onOnline) this.dropOnline = this.options.onOnline(() => this.connectivityHint());
    return null;
  }

  // ---- rounds ----

  private request(trigger: SyncTrigger): Promise<SyncResult> {
    if (this.running) {
      if (trigger === "local" || trigger === "online") this.rerun = true;
      return this.running;
    }
    const state = this.status.get().state;
    if (state === "local") return Promise.resolve({ ok: true });
    if (state === "signin" && trigger !== "signin") return Promise.resolve({ ok: false, cause: "auth" });
    if (this.stopped) return Promise.resolve({ ok: false, cause: "network" });
    this.rerun = false;
    const round = this.round(trigger).finally(() => {
      this.running = null;
      if (this.rerun && this.initialised && !this.stopped) {
        this.rerun = false;
        void this.request("local");
      }
    });
    this.running = round;
    return round;
  }

  private async round(trigger: SyncTrigger): Promise<SyncResult> {
    const { clock, executor, remote } = this.options;
    const quietLocal = trigger === "local" && this.collaborationFailure !== null;
    this.clearPoll();
    this.clearDebounce();
    if (!quietLocal) this.statusCell.send({ type: "start", at: clock.now(), manual: trigger === "manual" });
    const first = this.status.get().state === "first-sync";
    let slowTimer: unknown = null;
    try {
      let observed: SyncRemote = remote;
      if (first) {
        slowTimer = clock.setTimeout(() => this.statusCell.send({ type: "slow" }), kNumber("slowSyncSec") * 1000);
        this.statusCell.send({ type: "progress", phase: "count", done: 0, total: 0 });
        const counted = await remote.count(await personalCursor(executor));
        const tasks = counted?.tasks ?? null;
        this.statusCell.send({ type: "progress", phase: "pull", done: 0, total: tasks ?? 0 });
        // Apply progress counts the distinct tasks received so far, never beyond the announced count.
        const received = new Set<string>();
        observed = {
          syncPath: remote.syncPath,
          push: (changes) => remote.push(changes),
          deletions: (since, limit) => remote.deletions(since, limit),
          pull: async (since, limit) => {
            const page = await remote.pull(since, limit);
            for (const change of page.changes) if (change.entity === "task" && change.op === "put") received.add(change.id);
            return page;
          },
        };
        this.progressOf = (progress) => {
          if (progress.phase !== "apply") return this.statusCell.send({ type: "progress", ...progress });
          const done = tasks === null ? received.size : Math.min(received.size, tasks);
          this.statusCell.send({ type: "progress", phase: "apply", done, total: tasks ?? done });
        };
      } else {
        this.progressOf = (progress) => this.statusCell.send({ type: "progress", ...progress });
      }
      await this.channels.personal.sync(observed);
    } catch (error) {
      return this.failed(failureClass(error));
    } finally {
      this.progressOf = null;
      if (slowTimer !== null) clock.clearTimeout(slowTimer);
    }

    if (this.collaboration && !quietLocal) {
      try {
        await this.collaboration(trigger);
        this.collaborationFailure = null;
      } catch (error) {
        const cause = failureClass(error);
        const result = this.failed(cause);
        this.collaborationFailure = { cause, nextTryAt: this.status.get().nextTryAt ?? clock.now() };
        return result;
      }
    }
    const pending = await this.pendingOrLast();
    if (quietLocal && this.collaborationFailure) {
      const { cause, nextTryAt } = this.collaborationFailure;
      this.armPoll(Math.max(0, nextTryAt - clock.now()));
      this.statusCell.send({ type: "localWrite", pending });
      return { ok: false, cause };
    }
    const nextTryAt = clock.now() + pollDelaySec(0) * 1000;
    this.armPoll(pollDelaySec(0) * 1000);
    this.statusCell.send({ type: "ok", at: clock.now(), pending, nextTryAt });
    return { ok: true };
  }

  /** Counts a failed round, schedules the next try by the back-off (none after `auth`) and records it. */
  private failed(cause: FailureClass): SyncResult {
    const { clock } = this.options;
    const failures = this.status.get().failures + 1;
    let nextTryAt: number | null = null;
    if (cause !== "auth" && !this.stopped) {
      const delay = pollDelaySec(failures) * 1000;
      nextTryAt = clock.now() + delay;
      this.armPoll(delay);
    }
    this.statusCell.send({ type: "fail", cause, at: clock.now(), nextTryAt });
    return { ok: false, cause };
  }

  private async pendingOrLast(): Promise<number> {
    try {
      return await countPendingChanges(this.options.executor);
    } catch {
      return this.status.get().pending;
    }
  }

  // ---- timers ----

  private armPoll(ms: number): void {
    this.clearPoll();
    if (this.stopped) return;
    this.pollTimer = this.options.clock.setTimeout(() => {
      this.pollTimer = null;
      return this.request("poll");
    }, ms);
  }

  private armDebounce(): void {
    this.clearDebounce();
    this.debounceTimer = this.options.clock.setTimeout(() => {
      this.debounceTimer = null;
      return this.request("local");
    }, kNumber("syncDebounceSec") * 1000);
  }

  private clearPoll(): void {
    if (this.pollTimer !== null) this.options.clock.clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }

  private clearDebounce(): void {
    if (this.debounceTimer !== null) this.options.clock.clearTimeout(this.debounceTimer);
    this.debounceTimer = null;
  }
}
