// The main window's notices of the sync status: the "offline" banner while offline; the "syncFailed" banner when
// the state is error after a failed "Sync now" or `syncErrorBannerAfterFailures` failures in a row (with Retry);
// neither changes while a round runs. When the failure clears into synced, a "Synced" toast takes its place.
// Screen readers hear each change into offline, error or sign-in (not the first status seen) and the return to
// synced after one. While a first sync streams in the background, the "firstSync" banner shows its progress.
import { syncBannerOf, type FirstSyncGate, type SyncState, type SyncStatus } from "../../sync/status";
import type { Feedback } from "./feedback";

export type { SyncState };

const TROUBLE: Partial<Record<SyncState, string>> = { offline: "sync.offline", error: "sync.error", signin: "sync.signIn" };

export interface SyncNoticeOptions {
  /** "Sync now" from the sync-failed banner. */
  retry(): void;
  /** The open source as texts name it. */
  sourceName(): string;
  /** A catalogue text, flattened (announcements are plain text). */
  text(key: string, params?: Record<string, string>): string;
}

/**
 * Follows the sync status of the main window with its banners, toast and announcements.
 *
 *     const notices = createSyncNotices(feedback, { retry, sourceName, text: (k, p) => tr().tt(k, p) });
 *     notices.update(status, firstSyncGate(status, hasTasks));
 */
export function createSyncNotices(feedback: Pick<Feedback, "raiseBanner" | "clearBanner" | "toast" | "announce">, options: SyncNoticeOptions) {
  let failedShown = false;
  let offlineShown = false;
  let streamShown = false;
  let last: SyncState | null = null;
  let troubled = false;
  const announce = (statusKey: string) => feedback.announce(options.text("sync.changedAnnounce", { status: options.text(statusKey) }), "polite");

  return {
    update(status: SyncStatus, gate: FirstSyncGate = { kind: "none" }): void {
      const state = status.state;
      if (state !== last) {
        const trouble = TROUBLE[state];
        if (trouble && last !== null) announce(trouble);
        if (trouble) troubled = true;
        else if (state === "synced" && troubled) {
          troubled = false;
          if (last !== null) announce("sync.synced");
        }
        last = state;
      }

      if (gate.kind === "stream") {
        const n = Math.max(status.total, status.done);
        feedback.raiseBanner(
          "firstSync",
          status.total > 0
            ? { key: "boot.stream", params: { done: status.done, n }, tone: "info", progress: { value: status.done, max: n } }
            : { key: "boot.counting", tone: "info", progress: null },
        );
        streamShown = true;
      } else if (streamShown) {
        feedback.clearBanner("firstSync");
        streamShown = false;
      }

      if (state === "syncing" || state === "first-sync") return;
      const banner = syncBannerOf(status);
      if (banner === "offline" && !offlineShown) {
        feedback.raiseBanner("offline", { key: "fb.offline" });
        offlineShown = true;
      } else if (banner !== "offline" && offlineShown) {
        feedback.clearBanner("offline");
        offlineShown = false;
      }
      if (banner === "syncFailed" && !failedShown) {
        feedback.raiseBanner("syncFailed", { key: "fb.syncFailed", params: { source: { user: options.sourceName() } }, action: { labelKey: "common.retry", run: options.retry } });
        failedShown = true;
      } else if (banner !== "syncFailed" && failedShown && state !== "error") {
        feedback.clearBanner("syncFailed");
        failedShown = false;
        if (state === "synced") feedback.toast({ tone: "success", key: "sync.synced", group: "sync" });
      }
    },
  };
}
