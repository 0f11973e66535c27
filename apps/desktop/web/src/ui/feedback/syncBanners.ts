// Which sync banner a window shows: "offline" while the sync state is offline; "sync failed" when the state is
// error and either a manual sync failed or `syncErrorBannerAfterFailures` attempts in a row failed; while
// syncing neither changes. When a failure clears and the state is synced, a "Synced" toast takes its place.
import { kNumber } from "../../config/k";
import type { SyncState } from "../../sync/syncState";
import type { Feedback } from "./feedback";

export type { SyncState };

export interface SyncFacts {
  state: SyncState;
  /** The last failure came from the user's own "Sync now". */
  manualFailed: boolean;
  /** Attempts that failed in a row. */
  failuresInRow: number;
  /** The data source's name, for the sync-failed text. */
  source: string;
}

/**
 * Follows the sync state of a window with its banners.
 *
 *     const banners = createSyncBanners(feedback, retry);
 *     banners.update({ state: "offline", manualFailed: false, failuresInRow: 0, source: "Nimbra Online" });
 */
export function createSyncBanners(feedback: Pick<Feedback, "raiseBanner" | "clearBanner" | "toast">, retry: () => void) {
  let failedShown = false;
  let offlineShown = false;
  return {
    update(facts: SyncFacts): void {
      if (facts.state === "syncing" || facts.state === "first-sync") return;
      if (facts.state === "offline" && !offlineShown) {
        feedback.raiseBanner("offline", { key: "fb.offline" });
        offlineShown = true;
      } else if (facts.state !== "offline" && offlineShown) {
        feedback.clearBanner("offline");
        offlineShown = false;
      }
      const failing = facts.state === "error" && (facts.manualFailed || facts.failuresInRow >= kNumber("syncErrorBannerAfterFailures"));
      if (failing && !failedShown) {
        feedback.raiseBanner("syncFailed", { key: "fb.syncFailed", params: { source: { user: facts.source } }, action: { labelKey: "common.tryAgain", run: retry } });
        failedShown = true;
      } else if (!failing && failedShown && facts.state !== "error") {
        feedback.clearBanner("syncFailed");
        failedShown = false;
        if (facts.state === "synced") feedback.toast({ tone: "success", key: "sync.synced", group: "sync" });
      }
    },
  };
}
