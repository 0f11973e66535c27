// Starting sync for the open store (main window only): the sync target and its address, the token refresher,
// the guarded auth, the transport and the sync service mounted with the account hooks, then the replica binding
// registered for the lifecycle operations. The sync service itself is built elsewhere and reached through the
// small interfaces below.
import * as v from "valibot";
import { refreshExchange } from "../../account/signInCalls";
import { TokenRefresher, type TokenClock, type TokenStore } from "../../account/tokens";
import type { ActiveSource } from "../../boot/activeSource";
import type { DeviceStorage } from "../../platform/storage";
import type { SqlExecutor } from "../../store/executor";
import { SyncChannel } from "../channel";
import { SyncTransport, type FetchLike } from "../transport";
import { AccountGuard, guardedAuth, userOfToken } from "./accountGuard";
import { HeldReplica, type HeldReplicaInfo } from "./heldReplica";
import { LifecycleGuard } from "./lifecycle";
import { addressOf } from "./sourceAddress";
import { BindingRegistry, ReplicaBinding, type FailedWrites, type OtherStore, type SyncNowResult } from "./replicaBinding";

export const ADDRESS_UNAVAILABLE = "sync source address unavailable";
export const addressSignInKey = (sourceId: string) => `nimbra.source.addressSignIn.${sourceId}`;

/** What the binding needs of a mounted sync service. */
export interface BoundSyncService {
  start(): Promise<void> | void;
  stop(): void;
  syncNow(): Promise<SyncNowResult>;
  /** The user signed in again: resume (status `signin` → rounds run again). */
  signedIn(): Promise<SyncNowResult>;
  /** Marks the status `signin` (the refresher found the tokens invalid). */
  needsSignIn(): void;
  /** Calls `listener` whenever lastSyncedAt changes; answers the unsubscribe. */
  onSynced(listener: () => void): () => void;
}

/** The hooks the window's sync façade delegates to. */
export interface AccountHooks {
  signedIn(after?: () => Promise<void>): Promise<SyncNowResult>;
  accountEmail(): string | null;
  heldReplica(): Promise<HeldReplicaInfo>;
  discardHeld(): Promise<SyncNowResult>;
}

/** The container's sync façade as far as mounting goes. */
export interface SyncMountPoint {
  mount(service: BoundSyncService, hooks: AccountHooks): void;
  unmount(): void;
}

export interface StartSyncOptions {
  active: ActiveSource;
  db: SqlExecutor;
  storage: DeviceStorage;
  fetch: FetchLike;
  clock: TokenClock;
  tokens: TokenStore;
  journal: FailedWrites;
  removeReplica: ((sourceId: string) => Promise<void>) | null;
  openDeviceStore: () => Promise<OtherStore | null>;
  registry: BindingRegistry;
  facade: SyncMountPoint;
  createService(parts: { channel: SyncChannel; transport: SyncTransport }): BoundSyncService;
  /** Shows the sign-in dialog for a source; answers whether the user signed in. */
  signIn(sourceId: string): Promise<boolean>;
  /** Emits "app:reload" and relaunches. */
  relaunch(): void;
  log: (message: string) => void;
}

export type StartedSync =
  | { kind: "none" }
  | { kind: "signIn" }
  | { kind: "running"; binding: ReplicaBinding; hooks: AccountHooks; stop(): void };

export { addressOf };

export async function startSync(o: StartSyncOptions): Promise<StartedSync> {
  const { active } = o;
  const target = active.target;
  if (target === null) return { kind: "none" };
  if (o.storage.read(addressSignInKey(target.id), v.boolean(), false)) {
    if (await o.signIn(target.id)) {
      o.storage.remove(addressSignInKey(target.id));
      o.relaunch();
    }
    return { kind: "signIn" };
  }
  const address = addressOf(target, o.storage);
  if (address === null) {
    o.log(`[sync] ${ADDRESS_UNAVAILABLE}`);
    return { kind: "none" };
  }
  const credentialSourceId = target.id;
  const access = async () => (await o.tokens.load(credentialSourceId))?.accessToken ?? null;
  const guard = new AccountGuard(o.db, access, o.log);
  const channel = new SyncChannel({ executor: o.db, scope: null, origin: active.rowOrigin, clock: () => new Date(o.clock.now()).toISOString(), log: o.log });

  let service: BoundSyncService | null = null;
  let refresher: TokenRefresher | null = null;
  let unsubscribe: () => void = () => undefined;

  const build = async () => {
    const current = new TokenRefresher({
      sourceId: credentialSourceId,
      tokenStore: o.tokens,
      clock: o.clock,
      exchange: refreshExchange(o.fetch, address),
      onInvalid: () => service?.needsSignIn(),
    });
    refresher = current;
    const auth = guardedAuth({ guard, accessToken: access, apiKey: () => o.tokens.apiKey(credentialSourceId), refresh: () => current.refreshNow() });
    const transport = new SyncTransport({ base: address, fetch: o.fetch, auth });
    const created = o.createService({ channel, transport });
    service = created;
    unsubscribe = created.onSynced(() => void access().then((token) => guard.adopt(userOfToken(token))).catch(() => undefined));
    o.facade.mount(created, hooks);
    await created.start();
    await current.start().catch(() => created.needsSignIn());
  };
  const teardown = () => {
    unsubscribe();
    service?.stop();
    o.facade.unmount();
    refresher?.stop();
    service = null;
  };
  const lifecycle = new LifecycleGuard({ teardown, reconcile: () => channel.reconcileScopes(), rebuild: build }, o.log);
  const syncNow = (): Promise<SyncNowResult> => service?.syncNow() ?? Promise.resolve({ ok: false, cause: "network" });
  const binding = new ReplicaBinding({
    sourceId: active.source.id,
    origin: address,
    credentialSourceId,
    db: o.db,
    rowOrigin: active.rowOrigin,
    channel,
    guard: lifecycle,
    storage: o.storage,
    journal: o.journal,
    removeReplica: o.removeReplica,
    ...(active.source.kind !== "device" ? { openDeviceStore: o.openDeviceStore } : {}),
    syncNow,
    log: o.log,
  });
  const held = new HeldReplica({
    sourceId: active.source.id,
    credentialSourceId,
    db: o.db,
    tokens: o.tokens,
    guard,
    lifecycle,
    journal: o.journal,
    target: {
      signedIn: () => service?.signedIn() ?? Promise.resolve({ ok: false, cause: "auth" }),
      syncNow,
      startRefresher: async () => (refresher ? refresher.start() : false),
    },
    wipe: () => binding.wipe(),
    now: o.clock.now,
  });
  const hooks: AccountHooks = {
    signedIn: (after) => held.signedIn(after),
    accountEmail: () => held.accountEmail(),
    heldReplica: () => held.heldReplica(),
    discardHeld: () => held.discardHeld(),
  };
  await build();
  const unregister = o.registry.register(binding);
  return {
    kind: "running",
    binding,
    hooks,
    stop() {
      teardown();
      unregister();
    },
  };
}
