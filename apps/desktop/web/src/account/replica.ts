// What signing out needs of the source's local copy and of the sync service. The sync service and its replica
// binding are not mounted yet: these are their smallest forms, used until they are.
import type { DesktopPlatform } from "../platform";

export interface ReplicaCopy {
  /** Keeps the local copy of the source's data on this device. */
  keepCopy(): Promise<void>;
  /** Removes the source's local copy and its failed-writes journal entries. */
  removeCopy(): Promise<void>;
}

export interface SyncSignIn {
  /** The user signed in again for the open source: resume syncing. */
  signedIn(): Promise<{ ok: boolean; cause?: string }>;
}

/**
 * The replica of a remote source. keepCopy leaves the replica file where it is (the program opens it again
 * when the source is next opened); removeCopy removes the files and the journal entries of the source.
 */
export function replicaCopy(platform: Pick<DesktopPlatform, "replicas" | "journal">, sourceId: string): ReplicaCopy {
  return {
    keepCopy: async () => undefined,
    async removeCopy() {
      await platform.replicas.remove(sourceId);
      const entries = await platform.journal.list().catch(() => []);
      for (const entry of entries) {
        if ((entry as { sourceId?: unknown }).sourceId === sourceId) await platform.journal.remove(entry.id).catch(() => undefined);
      }
    },
  };
}

/** Without a mounted sync service a sign-in has nothing to resume. */
export const UNMOUNTED_SYNC: SyncSignIn = { signedIn: async () => ({ ok: false, cause: "auth" }) };
