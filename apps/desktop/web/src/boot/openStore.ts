// Opening this window's store: the executor over the store file, then the migrations and the repositories
// while holding the Web Lock "nimbra-store-open", so that windows open and migrate the store one at a time. A
// window may open a store that reads as up to date without either (storeCurrent.ts).
import { LATEST_SCHEMA_VERSION, migrateStore, type MigrateResult } from "../store/migrations/runner";
import { openStoreExecutor, type SqlExecutor } from "../store/executor";
import type { StoreBridge } from "../store/bridge";
import { createRepositories, type Repositories } from "../store/repositories";
import { fixedZone } from "../domain/dates";
import { DomainError } from "../domain/errors";
import type { IdGenerator } from "../domain/ids";
import { storeIsCurrent } from "./storeCurrent";

export const STORE_OPEN_LOCK = "nimbra-store-open";

export interface WebLocks {
  request<T>(name: string, options: { mode: "exclusive"; signal?: AbortSignal; steal?: boolean }, callback: () => Promise<T>): Promise<T>;
}

/** The page's Web Locks, or null when the page has none (then the store opens without the lock). */
export function pageLocks(): WebLocks | null {
  const locks = typeof navigator !== "undefined" ? (navigator as { locks?: unknown }).locks : undefined;
  return locks && typeof (locks as WebLocks).request === "function" ? (locks as WebLocks) : null;
}

/** What the store answers a migration step that collided with the same step of another page (a batch rung whose
 * guard finds another version recorded than the rung before it: another page's rung ran in between). */
const COLLISIONS = new Set(["sql_error", "constraint", "locked", "guard_mismatch"]);

/** Tries a migration again while it collides with another page's, a few times with a growing wait. */
async function migrateAfterCollisions<T>(migrate: () => Promise<T>, attempts = 8): Promise<T> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await migrate();
    } catch (error) {
      if (!(error instanceof DomainError) || !COLLISIONS.has(error.code) || attempt >= attempts) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100 * attempt));
    }
  }
}

/**
 * Whether a page of this window asked for the store-open lock and has not given it back, kept where the window's
 * next page (after a reload) reads it: the window's session storage.
 */
export interface StoreLockMark {
  read(): boolean;
  set(): void;
  clear(): void;
}

/** The mark in a window's session storage; one that cannot be kept reads as unset. */
export function sessionLockMark(win: Window): StoreLockMark {
  const key = "nimbra.storeLockAsked";
  const attempt = <T>(fn: () => T, fallback: T): T => {
    try {
      return fn();
    } catch {
      return fallback;
    }
  };
  return {
    read: () => attempt(() => win.sessionStorage.getItem(key) === "1", false),
    set: () => attempt(() => win.sessionStorage.setItem(key, "1"), undefined),
    clear: () => attempt(() => win.sessionStorage.removeItem(key), undefined),
  };
}

/**
 * Runs `job` under the store-open lock, or directly without Web Locks. The web view does not always release the
 * lock of a page that a reload replaced, nor drop its waiting request. So a page that is left (`leaving` aborts)
 * gives up its place or the lock; and a page whose window's previous page asked for the lock and never gave it
 * back (`mark`) takes the lock over instead of waiting for a page that is gone. Any other holder is a live window,
 * and the page waits for it. The migration tolerates a replaced page's step still running (see openStore).
 */
export async function underStoreLock<T>(locks: WebLocks | null, job: () => Promise<T>, options: { leaving?: AbortSignal; mark?: StoreLockMark } = {}): Promise<T> {
  if (!locks) return job();
  const { leaving, mark } = options;
  const takeOver = mark?.read() ?? false;
  mark?.set();
  const left = leaving ? new Promise<never>((_, reject) => leaving.addEventListener("abort", () => reject(leaving.reason), { once: true })) : null;
  left?.catch(() => undefined);
  const run = () => (left ? Promise.race([job(), left]) : job());
  try {
    if (takeOver) return await locks.request(STORE_OPEN_LOCK, { mode: "exclusive", steal: true }, run);
    return await locks.request(STORE_OPEN_LOCK, { mode: "exclusive", ...(leaving ? { signal: leaving } : {}) }, run);
  } finally {
    // A page that is left keeps the mark: its successor in the window must not wait for it.
    if (!leaving?.aborted) mark?.clear();
  }
}

export interface OpenedStore {
  readonly executor: SqlExecutor;
  readonly migration: MigrateResult;
  readonly repos: Repositories;
}

export interface OpenStoreOptions {
  file: string;
  bridge: StoreBridge;
  /** The reply to the open of `file`, already sent with `sendOpen`; else the store is opened here. */
  opened?: Promise<unknown>;
  rowOrigin: string;
  ids: IdGenerator;
  now: () => number;
  locks: WebLocks | null;
  /** Aborts when the page is left. */
  leaving?: AbortSignal;
  /** This window's mark of a page that asked for the store-open lock. */
  lockMark?: StoreLockMark;
  /** Opens a store found up to date without the lock and the migration (a window that main opened after it). */
  skipWhenCurrent?: boolean;
  /**
   * With `skipWhenCurrent`: asks for the lock while the store is read instead of after, so that a store that needs
   * the migration does not wait for the read first; a store read as up to date opens without waiting for the grant,
   * and the lock is given back as soon as it is granted. For the window that asks for the lock at its first start.
   */
  lockAlongside?: boolean;
}

/**
 * Opens, migrates and wraps one store.
 *
 *     const { repos, migration } = await openStore({ file: "nimbra.db", bridge: platform, rowOrigin, ids, now, locks });
 */
export async function openStore(options: OpenStoreOptions): Promise<OpenedStore> {
  const executor = openStoreExecutor(options.file, options.bridge, options.opened ? { opened: options.opened } : {});
  const wrap = () => createRepositories(executor, { ids: options.ids, clock: { now: () => new Date(options.now()).toISOString() } });
  const upToDate = (): OpenedStore => ({ executor, migration: { schemaVersion: LATEST_SCHEMA_VERSION, origin: options.rowOrigin, created: false }, repos: wrap() });
  const current = options.skipWhenCurrent ? storeIsCurrent(executor, options.rowOrigin) : Promise.resolve(false);
  const alongside = options.skipWhenCurrent === true && options.lockAlongside === true;
  if (options.skipWhenCurrent && !alongside && (await current)) return upToDate();
  const locked = underStoreLock(options.locks, async () => {
    // Asked for alongside the read: a store read as up to date gives the lock back at once.
    if (alongside && (await current)) return null;
    const migrate = () =>
      migrateStore(executor, {
        origin: options.rowOrigin,
        role: "client",
        timeZone: fixedZone(0),
        now: new Date(options.now()).toISOString(),
      });
    // A page that a reload replaced may still have steps of the same migration running in the store: the step that
    // collided is rolled back, and the migration goes on from the version the store now records, after a short
    // wait while the other page's steps keep colliding.
    const migration = await migrateAfterCollisions(migrate);
    return { executor, migration, repos: wrap() };
  }, { ...(options.leaving ? { leaving: options.leaving } : {}), ...(options.lockMark ? { mark: options.lockMark } : {}) });
  if (alongside) {
    // The grant of a lock that is no longer needed is not waited for, nor its failure (a page left meanwhile).
    locked.catch(() => undefined);
    if (await current) return upToDate();
  }
  return (await locked) ?? upToDate();
}
