// Opening this window's store: the executor over the store file, then the migrations and the repositories
// while holding the Web Lock "nimbra-store-open", so that windows open and migrate the store one at a time.
import { migrateStore, type MigrateResult } from "../store/migrations/runner";
import { openStoreExecutor, type SqlExecutor } from "../store/executor";
import type { StoreBridge } from "../store/bridge";
import { createRepositories, type Repositories } from "../store/repositories";
import { fixedZone } from "../domain/dates";
import { DomainError } from "../domain/errors";
import type { IdGenerator } from "../domain/ids";

export const STORE_OPEN_LOCK = "nimbra-store-open";

export interface WebLocks {
  request<T>(name: string, options: { mode: "exclusive"; signal?: AbortSignal; steal?: boolean }, callback: () => Promise<T>): Promise<T>;
}

/** The page's Web Locks, or null when the page has none (then the store opens without the lock). */
export function pageLocks(): WebLocks | null {
  const locks = typeof navigator !== "undefined" ? (navigator as { locks?: unknown }).locks : undefined;
  return locks && typeof (locks as WebLocks).request === "function" ? (locks as WebLocks) : null;
}

/** What the store answers a migration step that collided with the same step of another page. */
const COLLISIONS = new Set(["sql_error", "constraint", "locked"]);

/** How long a page waits for the store-open lock before it takes it over. */
export const STORE_LOCK_WAIT_MS = 3000;

/**
 * Runs `job` under the store-open lock, or directly without Web Locks. The web view does not always release the
 * lock of a page that a reload replaced, nor drop its waiting request: a page left (`leaving` aborts) gives up its
 * place or the lock, and a page that has waited `waitMs` takes the lock over instead of waiting for a page that
 * may be gone (the migration tolerates the other page's work, see openStore).
 */
export async function underStoreLock<T>(locks: WebLocks | null, job: () => Promise<T>, leaving?: AbortSignal, waitMs = STORE_LOCK_WAIT_MS): Promise<T> {
  if (!locks) return job();
  if (!leaving) return locks.request(STORE_OPEN_LOCK, { mode: "exclusive" }, job);
  const left = new Promise<never>((_, reject) => leaving.addEventListener("abort", () => reject(leaving.reason), { once: true }));
  left.catch(() => undefined);
  const run = () => Promise.race([job(), left]);
  const waiting = new AbortController();
  const waited = new Error("the store-open lock was not released in time");
  const timer = setTimeout(() => waiting.abort(waited), waitMs);
  const stopWaiting = () => waiting.abort(leaving.reason);
  leaving.addEventListener("abort", stopWaiting, { once: true });
  try {
    return await locks.request(STORE_OPEN_LOCK, { mode: "exclusive", signal: waiting.signal }, run);
  } catch (error) {
    if (error !== waited || leaving.aborted) throw error;
    return locks.request(STORE_OPEN_LOCK, { mode: "exclusive", steal: true }, run);
  } finally {
    clearTimeout(timer);
    leaving.removeEventListener("abort", stopWaiting);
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
    const migrate = () =>
      migrateStore(executor, {
        origin: options.rowOrigin,
        role: "client",
        timeZone: fixedZone(0),
        now: new Date(options.now()).toISOString(),
      });
    // A page that a reload replaced may still have a step of the same migration running in the store: the step that
    // collided is rolled back, and the migration goes on from the version the store now records.
    const migration = await migrate().catch((error: unknown) => {
      if (!(error instanceof DomainError) || !COLLISIONS.has(error.code)) throw error;
      return migrate();
    });
    const repos = createRepositories(executor, { ids: options.ids, clock: { now: () => new Date(options.now()).toISOString() } });
    return { executor, migration, repos };
  }, options.leaving);
}
