// The container's `sync` member in every window. The main window mounts the sync service of the open store on it
// and publishes every status change to the other windows ("sync:status"); they mirror what passes the snapshot
// check and drop anything else. Screens read the status and ask for rounds only through this façade.
import { createSignal, type Accessor } from "solid-js";
import type { WindowBus } from "../platform/bus";
import type { FailureClass } from "./errors";
import type { SyncResult, SyncStatusStore } from "./service";
import { initialSyncStatus, readStatusSnapshot, type SyncStatus } from "./status";

/** What the façade drives of a mounted service. */
export interface MountedSyncService {
  readonly status: SyncStatusStore;
  start(): Promise<void>;
  stop(): void;
  syncNow(): Promise<SyncResult>;
  localWrite(): Promise<void>;
  connectivityHint(): void;
  continueWithoutWaiting(): void;
  pendingCount(): number;
}

/** The replica's owner and what a discard would lose, when another user's tokens are held back. */
export interface HeldReplica {
  readonly email: string | null;
  readonly pending: number;
}

/** What the source binding lends the mount: sign-in, the replica's owner and the held tokens. */
export interface SyncMountHooks {
  signedIn(): Promise<SyncResult>;
  accountEmail(): string | null;
  heldReplica(): Promise<HeldReplica | null>;
  discardHeld(): Promise<SyncResult>;
  /** The sync status moved into `signin` from a bound state: prompt the user to sign in again. */
  promptSignIn?(): void;
}

export interface SyncFacade {
  /** The mirrored status, reactive. */
  readonly store: Accessor<SyncStatus>;
  /** True only in the main window, which runs the service. */
  readonly mainRole: boolean;
  snapshot(): SyncStatus;
  status(): SyncStatus;
  /** Called with every new status of this window; answers the unsubscribe. */
  subscribe(listener: (status: SyncStatus) => void): () => void;
  /** Main window only: mounts the open store's service (replacing an earlier one) and starts it. */
  mount(service: MountedSyncService, hooks: SyncMountHooks): () => void;
  syncNow(): Promise<SyncResult>;
  continueWithoutWaiting(): void;
  signedIn(): Promise<SyncResult>;
  pendingCount(): number;
  accountEmail(): string | null;
  heldReplica(): Promise<HeldReplica | null>;
  discardHeld(): Promise<SyncResult>;
  /** Local writes that do not come over the bus (the window's own read model); answers the unsubscribe. */
  followLocalWrites(subscribe: (listener: () => void) => () => void): () => void;
  /** The service applied pulled changes of these entities; a listener refreshes the window's own data. */
  pulled(entities: readonly string[]): void;
  onPulled(listener: (entities: readonly string[]) => void): () => void;
  /** Stops the mounted service for good (before quitting or relaunching). */
  stop(): void;
  dispose(): void;
}

export interface SyncFacadeOptions {
  mainRole: boolean;
  bus: Pick<WindowBus, "on" | "emit">;
  /** The page's online and offline notices. */
  onConnectivityHint?: (callback: (online: boolean) => void) => () => void;
  log: (line: string) => void;
}

const fail = (cause: FailureClass): SyncResult => ({ ok: false, cause });

/**
 * The façade of one window.
 *
 *     const sync = createSyncFacade({ mainRole: role === "main", bus: platform.bus, onConnectivityHint: platform.onConnectivityHint, log });
 *     const unmount = sync.mount(service, hooks);   // main window
 */
export function createSyncFacade(options: SyncFacadeOptions): SyncFacade {
  const { mainRole, bus, log } = options;
  const [store, setSignal] = createSignal<SyncStatus>(initialSyncStatus(), { equals: false });
  const listeners = new Set<(status: SyncStatus) => void>();
  const setStore = (status: SyncStatus) => {
    setSignal(status);
    for (const listener of [...listeners]) listener(status);
  };
  let mounted: { service: MountedSyncService; hooks: SyncMountHooks; stops: (() => void)[] } | null = null;
  let stopped = false;
  const stops: (() => void)[] = [];
  const pulledListeners = new Set<(entities: readonly string[]) => void>();

  if (mainRole) {
    // Writes of the other windows arrive as "data:changed"; each may have left changes to push.
    stops.push(bus.on("data:changed", () => void mounted?.service.localWrite()));
    if (options.onConnectivityHint) stops.push(options.onConnectivityHint(() => mounted?.service.connectivityHint()));
  } else {
    stops.push(
      bus.on("sync:status", (payload) => {
        const status = readStatusSnapshot(payload);
        if (status) setStore(status);
      }),
    );
  }

  const publish = (status: SyncStatus) => {
    const previous = store();
    setStore(status);
    try {
      bus.emit("sync:status", { ...status });
    } catch {
      log("[sync] the status could not be sent to the other windows");
    }
    if (status.state === "signin" && previous.state !== "signin" && previous.state !== "local") mounted?.hooks.promptSignIn?.();
  };

  const unmount = () => {
    if (!mounted) return;
    for (const stop of mounted.stops.splice(0)) stop();
    mounted = null;
  };

  const facade: SyncFacade = {
    store,
    mainRole,
    snapshot: () => store(),
    status: () => store(),
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    mount(service, hooks) {
      if (!mainRole) throw new Error("[sync] only the main window runs the sync service");
      unmount();
      if (stopped) return () => undefined;
      const own = { service, hooks, stops: [service.status.subscribe(publish)] };
      mounted = own;
      publish(service.status.get());
      service.start().catch(() => log("[sync] the sync service could not start"));
      return () => {
        if (mounted === own) unmount();
      };
    },
    syncNow: () => (mounted ? mounted.service.syncNow() : Promise.resolve(fail("network"))),
    continueWithoutWaiting: () => mounted?.service.continueWithoutWaiting(),
    signedIn() {
      if (!mounted) return Promise.resolve(fail("auth"));
      if (store().state !== "signin") return Promise.resolve({ ok: true });
      return mounted.hooks.signedIn();
    },
    pendingCount: () => mounted?.service.pendingCount() ?? 0,
    accountEmail: () => mounted?.hooks.accountEmail() ?? null,
    heldReplica: () => mounted?.hooks.heldReplica() ?? Promise.resolve(null),
    discardHeld: () => mounted?.hooks.discardHeld() ?? Promise.resolve(fail("auth")),
    followLocalWrites(subscribe) {
      const stop = subscribe(() => void mounted?.service.localWrite());
      stops.push(stop);
      return stop;
    },
    pulled(entities) {
      if (pulledListeners.size === 0) {
        try {
          bus.emit("data:changed", { entities: [...entities] });
        } catch {
          log("[sync] the pulled changes could not be announced");
        }
        return;
      }
      for (const listener of [...pulledListeners]) listener(entities);
    },
    onPulled(listener) {
      pulledListeners.add(listener);
      return () => void pulledListeners.delete(listener);
    },
    stop() {
      stopped = true;
      mounted?.service.stop();
      unmount();
    },
    dispose() {
      facade.stop();
      for (const stop of stops.splice(0)) stop();
      pulledListeners.clear();
      listeners.clear();
    },
  };
  return facade;
}
