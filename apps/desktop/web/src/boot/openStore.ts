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
  request<T>(name: string, options: { mode: "exclusive" }, callback: () => Promise<T>): Promise<T>;
}

/** The page's Web Locks, or null when the page has none (then the store opens without the lock). */
export function pageLocks(): WebLocks | null {
  const locks = typeof navigator !== "undefined" ? (navigator as { locks?: unknown }).locks : undefined;
  return locks && typeof (locks as WebLocks).request === "function" ? (locks as WebLocks) : null;
}

/** Runs `job` under the store-open lock, or directly without Web Locks. */
export function underStoreLock<T>(locks: WebLocks | null, job: () => Promise<T>): Promise<T> {
  return locks ? locks.request(STORE_OPEN_LOCK, { mode: "exclusive" }, job) : job();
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
  });
}
