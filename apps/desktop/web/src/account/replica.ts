// What signing out needs of the source's local copy and of the sync service. With the source's replica binding
// running, its keepCopy copies the replica's rows into This device and its removeCopy removes the files after
// sync was stopped; without one, the copy stays on disk or is removed directly.
import type { DesktopPlatform } from "../platform";
import type { BindingRegistry } from "../sync/binding/replicaBinding";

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
export function replicaCopy(platform: Pick<DesktopPlatform, "replicas" | "journal">, sourceId: string, bindings?: BindingRegistry): ReplicaCopy {
  const binding = bindings?.get(sourceId);
  if (binding) {
    return {
      keepCopy: async () => void (await binding.keepCopy()),
      async removeCopy() {
        await binding.stopTransport();
        await binding.removeCopy();
      },
    };
  }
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
