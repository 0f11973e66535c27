// Opening this window's store: the executor over the store file, then the migrations and the repositories
// while holding the Web Lock "nimbra-store-open", so that windows open and migrate the store one at a time.
import { migrateStore, type MigrateResult } from "../store/migrations/runner";
import { openStoreExecutor, type SqlExecutor } from "../store/executor";
import type { StoreBridge } from "../store/bridge";
import { createRepositories, type Repositories } from "../store/repositories";
import { fixedZone } from "../domain/dates";
import type { IdGenerator } from "../domain/ids";

export const STORE_OPEN_LOCK = "nimbra-store-open";

export interface WebLocks {
  request<T>(name: string, options: { mode: "exclusive"; signal?: AbortSignal }, callback: () => Promise<T>): Promise<T>;
}

/** The page's Web Locks, or null when the page has none (then the store opens without the lock). */
export function pageLocks(): WebLocks | null {
  const locks = typeof navigator !== "undefined" ? (navigator as { locks?: unknown }).locks : undefined;
  return locks && typeof (locks as WebLocks).request === "function" ? (locks as WebLocks) : null;
}

/**
 * Runs `job` under the store-open lock, or directly without Web Locks. A page that is left (`leaving` aborts)
 * gives up its place in the queue or the lock itself: the web view does not release the locks of a page that a
 * reload replaced, and the next page of the window would wait for it forever.
 */
export function underStoreLock<T>(locks: WebLocks | null, job: () => Promise<T>, leaving?: AbortSignal): Promise<T> {
  if (!locks) return job();
  if (!leaving) return locks.request(STORE_OPEN_LOCK, { mode: "exclusive" }, job);
  const left = new Promise<never>((_, reject) => leaving.addEventListener("abort", () => reject(leaving.reason), { once: true }));
  left.catch(() => undefined);
  return locks.request(STORE_OPEN_LOCK, { mode: "exclusive", signal: leaving }, () => Promise.race([job(), left]));
}

export interface OpenedStore {
  readonly executor: SqlExecutor;
  readonly migration: MigrateResult;
  readonly repos: Repositories;
}

export interface OpenStoreOptions {
  file: string;
  bridge: StoreBridge;
  rowOrigin: string;
  ids: IdGenerator;
  now: () => number;
  locks: WebLocks | null;
  /** Aborts when the page is left. */
  leaving?: AbortSignal;
}

/**
 * Opens, migrates and wraps one store.
 *
 *     const { repos, migration } = await openStore({ file: "nimbra.db", bridge: platform, rowOrigin, ids, now, locks });
 */
export async function openStore(options: OpenStoreOptions): Promise<OpenedStore> {
  const executor = openStoreExecutor(options.file, options.bridge);
  return underStoreLock(options.locks, async () => {
    const migration = await migrateStore(executor, {
      origin: options.rowOrigin,
      role: "client",
      timeZone: fixedZone(0),
      now: new Date(options.now()).toISOString(),
    });
    const repos = createRepositories(executor, { ids: options.ids, clock: { now: () => new Date(options.now()).toISOString() } });
    return { executor, migration, repos };
  }, options.leaving);
}
