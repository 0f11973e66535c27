// The main window's first view goes ahead of the capture window's data. Every window's page runs in the one web
// process of the main window, and the capture window, built hidden as soon as main's page has loaded, would
// otherwise read and decode the whole workspace on the same thread while main reads its own rows. Main holds the
// Web Lock "nimbra-main-first-view" from its page's start to the frame of its first view; the capture page
// reads its data once the lock is free, once it is shown, or after CAPTURE_WAIT_LATEST_MS, whichever comes first
// (a lock that a replaced page never gave back must not keep the capture window empty).
import type { WebLocks } from "./webLocks";

export const MAIN_FIRST_VIEW_LOCK = "nimbra-main-first-view";

/** The longest the capture page waits for main's first view before it reads its data all the same. */
export const CAPTURE_WAIT_LATEST_MS = 10_000;

/**
 * Holds the lock until `done` settles. Asked before the page's first wait, so that it is held before the capture
 * window exists: the host builds that window after main's page has loaded.
 */
export function holdForMainFirstView(locks: WebLocks | null, done: Promise<unknown>): void {
  if (!locks) return;
  locks.request(MAIN_FIRST_VIEW_LOCK, { mode: "exclusive" }, () => done.then(() => undefined, () => undefined)).catch(() => undefined);
}

/**
 * Resolves once main's first view is painted (the lock is free), when `shown` resolves, or after `latestMs`;
 * at once without Web Locks.
 */
export function afterMainFirstView(
  locks: WebLocks | null,
  options: { shown: Promise<void>; setTimeout: (fn: () => void, ms: number) => unknown; latestMs?: number },
): Promise<void> {
  if (!locks) return Promise.resolve();
  const free = locks.request(MAIN_FIRST_VIEW_LOCK, { mode: "shared" }, () => Promise.resolve()).catch(() => undefined);
  const latest = new Promise<void>((resolve) => options.setTimeout(resolve, options.latestMs ?? CAPTURE_WAIT_LATEST_MS));
  return Promise.race([free, options.shown, latest]);
}
