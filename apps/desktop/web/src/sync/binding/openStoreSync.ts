// The main window's sync for the store it opened: the sync service built over the binding's channel parts, mounted
// on the window's sync façade with the account hooks, and stopped with the window. Pulled changes are announced
// through the façade so every window refreshes.
import type { ActiveSource } from "../../boot/activeSource";
import type { IdGenerator } from "../../domain/ids";
import type { SharingSlot } from "../../sharing/slot";
import { createSourceSharing } from "../../sharing/start";
import type { TokenStore } from "../../account/tokens";
import type { DeviceStorage } from "../../platform/storage";
import type { SqlExecutor } from "../../store/executor";
import type { FailureClass } from "../errors";
import type { MountedSyncService, SyncFacade, SyncMountHooks } from "../facade";
import { SyncService, type SyncClock, type SyncResult } from "../service";
import type { FetchLike } from "../transport";
import type { BindingRegistry, FailedWrites, OtherStore, SyncNowResult } from "./replicaBinding";
import { startSync, type AccountHooks, type BoundSyncService, type StartedSync, type SyncMountPoint } from "./startSync";

const FAILURE_CLASSES: readonly FailureClass[] = ["network", "http", "parse", "auth"];

/** A binding's answer as the façade's result: an unknown cause counts as a network failure. */
export function asSyncResult(result: SyncNowResult): SyncResult {
  if (result.ok) return { ok: true };
  const cause = FAILURE_CLASSES.find((known) => known === result.cause) ?? "network";
  return { ok: false, cause };
}

/** The sync service as the binding drives it: sign-in invalidation and the "synced" notice on top. */
export class BoundService extends SyncService implements BoundSyncService, MountedSyncService {
  needsSignIn(): void {
    this.authInvalid();
  }

  onSynced(listener: () => void): () => void {
    let last = this.status.get().lastSyncedAt;
    return this.status.subscribe((status) => {
      if (status.lastSyncedAt === last) return;
      last = status.lastSyncedAt;
      listener();
    });
  }
}

/** Lends the binding a mount point over the façade, translating its hooks. */
export function facadeMountPoint(facade: Pick<SyncFacade, "mount">, promptSignIn?: () => void): SyncMountPoint {
  let unmount: (() => void) | null = null;
  return {
    mount(service, hooks: AccountHooks) {
      if (!(service instanceof BoundService)) throw new Error("[sync] the mounted service is not a sync service");
      const mountHooks: SyncMountHooks = {
        signedIn: async () => asSyncResult(await hooks.signedIn()),
        accountEmail: () => hooks.accountEmail(),
        heldReplica: () => hooks.heldReplica(),
        discardHeld: async () => asSyncResult(await hooks.discardHeld()),
        ...(promptSignIn ? { promptSignIn } : {}),
      };
      unmount?.();
      unmount = facade.mount(service, mountHooks);
    },
    unmount() {
      unmount?.();
      unmount = null;
    },
  };
}

export interface OpenStoreSyncOptions {
  active: ActiveSource;
  db: SqlExecutor;
  storage: DeviceStorage;
  fetch: FetchLike;
  clock: SyncClock & { clearTimeout(handle: never): void };
  tokens: TokenStore;
  journal: FailedWrites;
  removeReplica: ((sourceId: string) => Promise<void>) | null;
  openDeviceStore: () => Promise<OtherStore | null>;
  registry: BindingRegistry;
  facade: Pick<SyncFacade, "mount" | "pulled">;
  signIn(sourceId: string): Promise<boolean>;
  /** The status fell into sign-in from a bound state. */
  promptSignIn?: () => void;
  relaunch(): void;
  log: (line: string) => void;
  /** Sharing for the source: the slot the screens read, ids for copies and the copy's name. */
  sharing?: { slot: SharingSlot; ids: IdGenerator; copyName: (name: string) => string };
}

/**
 * Starts sync for the open store (main window only); answers what started.
 *
 *     const started = await startOpenStoreSync({ active, db, storage, fetch, clock, tokens, ..., facade: container.sync });
 *     if (started.kind === "running") onCleanup(started.stop);
 */
export function startOpenStoreSync(o: OpenStoreSyncOptions): Promise<StartedSync> {
  return startSync({
    active: o.active,
    db: o.db,
    storage: o.storage,
    fetch: o.fetch,
    clock: o.clock,
    tokens: o.tokens,
    journal: o.journal,
    removeReplica: o.removeReplica,
    openDeviceStore: o.openDeviceStore,
    registry: o.registry,
    facade: facadeMountPoint(o.facade, o.promptSignIn),
    createService: ({ transport }) => {
      const service = new BoundService({
        executor: o.db,
        origin: o.active.rowOrigin,
        remote: transport,
        clock: o.clock,
        broadcast: (entities) => o.facade.pulled(entities),
        log: o.log,
      });
      const target = o.active.target;
      if (o.sharing && target) {
        const { collab, service: sharing } = createSourceSharing({
          executor: o.db,
          channels: service.channels,
          transport,
          ids: o.sharing.ids,
          accessToken: async () => (await o.tokens.load(target.id))?.accessToken ?? null,
          copyName: o.sharing.copyName,
          clock: () => new Date(o.clock.now()).toISOString(),
          slot: o.sharing.slot,
          broadcast: (entities) => o.facade.pulled(entities),
          log: o.log,
        });
        service.setCollaboration(async () => void (await collab.tick()));
        o.sharing.slot.set(sharing);
      }
      return service;
    },
    signIn: (id) => o.signIn(id),
    relaunch: () => o.relaunch(),
    log: o.log,
  });
}
