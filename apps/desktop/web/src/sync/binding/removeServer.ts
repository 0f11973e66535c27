// Removing a server: the program leaves it first when it is open, then its replica goes (through its binding
// when open; the device keeps its copy when it was bound to it), then its credentials and its registry entry.
// A failure before the registry changed puts the device's binding back as it was.
import * as v from "valibot";
import { SOURCE_KEYS } from "../../boot/activeSource";
import type { DeviceStorage } from "../../platform/storage";
import { BINDING_ROLLBACK_FAILED, readTarget } from "./deviceBinding";
import { BINDING_SAVE_FAILED, REMOVAL_UNAVAILABLE, removeJournalEntries, type FailedWrites } from "./replicaBinding";

export const ONLY_SERVERS = "only servers can be removed";
export const SWITCH_FAILED = "source switch failed";
export const REGISTRY_WRITE_FAILED = "registry write failed";

const SERVER_ID = /^ds_[0-9a-z]{1,13}$/;

export interface RemoveServerOptions {
  serverId: string;
  openSourceId: string;
  storage: DeviceStorage;
  journal: FailedWrites;
  /** Opens This device with the reload deferred. */
  switchToDevice(): Promise<void>;
  /** Removes a replica's files; null without the capability. */
  removeReplica: ((sourceId: string) => Promise<void>) | null;
  /** The open server's binding (when it is the open source). */
  openBinding: { removeCopy(): Promise<void> } | null;
  /** This device's binding (when This device is open). */
  deviceBinding: { keepCopy(): Promise<unknown> } | null;
  forgetCredentials(sourceId: string): Promise<void>;
  /** Relaunches; `announce` first emits "app:reload" on the window bus. */
  relaunch(announce: boolean): void;
}

/** Removes the server; throws with one of the messages above (or the failure of a step) and stops there. */
export async function removeServer(o: RemoveServerOptions): Promise<void> {
  if (!SERVER_ID.test(o.serverId)) throw new Error(ONLY_SERVERS);
  if (o.removeReplica === null) throw new Error(REMOVAL_UNAVAILABLE);
  const open = o.openSourceId === o.serverId;
  if (open) {
    try {
      await o.switchToDevice();
    } catch {
      throw new Error(SWITCH_FAILED);
    }
  }
  const wasTarget = readTarget(o.storage) === o.serverId;
  if (wasTarget) {
    const cleared = o.storage.write(SOURCE_KEYS.localTarget, null);
    if (!cleared.ok) throw new Error(`${BINDING_SAVE_FAILED}: ${cleared.reason}`);
  }
  try {
    if (open && o.openBinding) await o.openBinding.removeCopy();
    else {
      if (wasTarget && o.deviceBinding) await o.deviceBinding.keepCopy();
      await o.removeReplica(o.serverId);
    }
  } catch (failure) {
    if (wasTarget && !o.storage.write(SOURCE_KEYS.localTarget, o.serverId).ok) throw new Error(BINDING_ROLLBACK_FAILED);
    throw failure;
  }
  await removeJournalEntries(o.journal, o.serverId);
  await o.forgetCredentials(o.serverId);
  const entries = o.storage.read(SOURCE_KEYS.servers, v.array(v.unknown()), []);
  const kept = entries.filter((e) => !(typeof e === "object" && e !== null && (e as { id?: unknown }).id === o.serverId));
  const written = o.storage.write(SOURCE_KEYS.servers, kept);
  if (!written.ok) throw new Error(REGISTRY_WRITE_FAILED);
  if (open || wasTarget) o.relaunch(!open);
}
