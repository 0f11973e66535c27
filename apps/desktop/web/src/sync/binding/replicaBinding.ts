// The replica binding of the open store: keeping or removing the local copy, resetting it, stopping its
// transport and merging it with the This-device store. Every operation that changes the replica runs under the
// lifecycle guard, which takes running sync down and brings it back.
import { SOURCE_KEYS } from "../../boot/activeSource";
import type { DeviceStorage } from "../../platform/storage";
import type { SqlExecutor } from "../../store/executor";
import type { SyncChannel } from "../channel";
import type { LifecycleGuard } from "./lifecycle";
import { mergeStores, type MergeResult } from "./merge";

export const BINDING_SAVE_FAILED = "source binding could not be saved";
export const REMOVAL_UNAVAILABLE = "replica removal unavailable";

export type MergeDirection = "upload" | "download" | "both";
export type MergeOutcome = { ok: true; uploaded: number; downloaded: number } | { ok: false; reason: "offline" | "failed"; uploaded: number; downloaded: number };
export type SyncNowResult = { ok: boolean; cause?: string };

/** A store opened beside the open one, closed by the caller. */
export interface OtherStore {
  db: SqlExecutor;
  origin: string;
  close(): Promise<void>;
}

export interface FailedWrites {
  list(): Promise<Record<string, unknown>[]>;
  remove(id: string): Promise<void>;
}

export interface ReplicaBindingOptions {
  sourceId: string;
  /** The remote address of the source (for This device, of its bound server), or null. */
  origin: string | null;
  /** The source whose tokens are used. */
  credentialSourceId: string;
  db: SqlExecutor;
  /** The open store's replica origin. */
  rowOrigin: string;
  channel: SyncChannel;
  guard: LifecycleGuard;
  storage: DeviceStorage;
  journal: FailedWrites;
  /** Removes a replica's files; null without the capability (only the main window has it). */
  removeReplica: ((sourceId: string) => Promise<void>) | null;
  /** Opens the This-device store (remote sources only); null when it cannot be opened. */
  openDeviceStore?: () => Promise<OtherStore | null>;
  /** True when the This-device store syncs with a server of its own. */
  deviceIsBound?: () => boolean;
  syncNow(): Promise<SyncNowResult>;
  log?: (message: string) => void;
}

/** Removes the failed-writes journal entries of one source. */
export async function removeJournalEntries(journal: FailedWrites, sourceId: string): Promise<void> {
  for (const entry of await journal.list()) {
    if (entry.sourceId === sourceId && typeof entry.id === "string") await journal.remove(entry.id);
  }
}

export class ReplicaBinding {
  readonly sourceId: string;
  readonly origin: string | null;
  readonly credentialSourceId: string;
  private readonly log: (message: string) => void;

  constructor(private readonly o: ReplicaBindingOptions) {
    this.sourceId = o.sourceId;
    this.origin = o.origin;
    this.credentialSourceId = o.credentialSourceId;
    this.log = o.log ?? (() => undefined);
  }

  get isDevice(): boolean {
    return this.o.sourceId === "local";
  }

  /** Whether the This-device store can be merged with this replica. */
  canMerge(): boolean {
    return !this.isDevice && this.o.openDeviceStore !== undefined;
  }

  /**
   * This device: stops syncing with its server (the target cleared, capture and personal outbox dropped).
   * A remote replica: copies every row the This-device store lacks into it.
   */
  async keepCopy(): Promise<MergeResult | null> {
    if (this.isDevice) {
      const written = this.o.storage.write(SOURCE_KEYS.localTarget, null);
      if (!written.ok) throw new Error(`${BINDING_SAVE_FAILED}: ${written.reason}`);
      await this.o.channel.unbind();
      return null;
    }
    const device = await this.openDevice();
    try {
      return await mergeStores({ from: this.o.db, into: device.db, fromOrigin: this.o.rowOrigin, intoOrigin: device.origin, scope: "all", log: this.log });
    } finally {
      await device.close().catch(() => undefined);
    }
  }

  /** Removes the replica's files and this source's failed-writes entries. */
  async removeCopy(): Promise<void> {
    if (this.isDevice || this.o.removeReplica === null) throw new Error(REMOVAL_UNAVAILABLE);
    await this.o.removeReplica(this.o.sourceId);
    await removeJournalEntries(this.o.journal, this.o.sourceId);
  }

  /** Wipes the local copy and its waiting work, then pulls everything again; answers whether that worked. */
  async reset(): Promise<boolean> {
    try {
      await this.o.guard.run(() => this.wipe(), { restart: true });
    } catch (failure) {
      this.log(`[sync] resync failed: ${String(failure)}`);
      return false;
    }
    return (await this.o.syncNow()).ok;
  }

  /** The local copy, pending commits and failed writes of this source gone; sync bookkeeping starts over. */
  async wipe(): Promise<void> {
    await this.o.channel.resetLocal();
    await this.o.db.execute("DELETE FROM pending_commits");
    await removeJournalEntries(this.o.journal, this.o.sourceId);
  }

  /** Takes sync down for good (before the replica goes away). */
  stopTransport(): Promise<void> {
    return this.o.guard.run(async () => undefined, { restart: false });
  }

  async mergeWithDevice(direction: MergeDirection): Promise<MergeOutcome> {
    let uploaded = 0;
    let downloaded = 0;
    const fail = (reason: "offline" | "failed"): MergeOutcome => ({ ok: false, reason, uploaded, downloaded });
    if (!(await this.o.syncNow()).ok) return fail("offline");
    let device: OtherStore;
    try {
      device = await this.openDevice();
    } catch {
      return fail("failed");
    }
    const shared = { dropSample: true, foldDefault: true, scope: "personal" as const, log: this.log };
    try {
      if (direction !== "download") {
        const up = await this.o.guard.run(
          () => mergeStores({ ...shared, from: device.db, into: this.o.db, fromOrigin: device.origin, intoOrigin: this.o.rowOrigin, queueOrigin: this.o.rowOrigin, label: "upload" }),
          { restart: true },
        );
        uploaded = up.tasks;
      }
      if (direction !== "upload") {
        const queue = this.o.deviceIsBound?.() ? { queueOrigin: device.origin } : {};
        const down = await mergeStores({ ...shared, ...queue, from: this.o.db, into: device.db, fromOrigin: this.o.rowOrigin, intoOrigin: device.origin, label: "download" });
        downloaded = down.tasks;
      }
    } catch (failure) {
      this.log(String(failure instanceof Error ? failure.message : failure));
      return fail("failed");
    } finally {
      await device.close().catch(() => undefined);
    }
    if (direction === "download") return { ok: true, uploaded, downloaded };
    if (!(await this.o.syncNow()).ok) return fail(direction === "both" ? "failed" : "offline");
    return { ok: true, uploaded, downloaded };
  }

  private async openDevice(): Promise<OtherStore> {
    const device = this.canMerge() ? await this.o.openDeviceStore!() : null;
    if (!device) throw new Error("This device's store is unavailable");
    return device;
  }
}

export { BindingRegistry } from "./bindingRegistry";
