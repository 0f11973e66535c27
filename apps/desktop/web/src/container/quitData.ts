// What quitting reads of the open store: changes waiting for sync, commits waiting for their time, and the edits of
// this source that could not be saved (the failed-writes journal).
import type { DesktopPlatform } from "../platform";
import type { Logger } from "../platform/bridge";
import type { Repositories } from "../store/repositories";
import { FailedWritesJournal, nativeJournalStorage } from "../store/stage/failedWritesJournal";
import type { QuitData } from "./services";

export function createQuitData(platform: DesktopPlatform, repos: Repositories, sourceId: string, log: Logger): QuitData {
  const journal = new FailedWritesJournal({
    storage: nativeJournalStorage(platform),
    sourceId,
    ids: { next: (kind) => `${kind}_${platform.ids.next("task").slice("task_".length)}` },
    clock: { now: () => new Date(platform.clock.now()).toISOString() },
    log,
  });
  const failedTaskIds = async () => (await journal.entries()).filter((e) => e.entity === "task").map((e) => e.entityId);
  return {
    // Sync's module is loaded by the count alone: a window that never syncs and is not quitting has not parsed it.
    pending: async () => (await import("../sync/service")).countPendingChanges(repos.context.executor),
    failedTaskIds,
    retryFailed: async () => (await failedTaskIds()).length,
  };
}
