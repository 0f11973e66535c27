import { describe, expect, it, vi } from "vitest";
import { createWindowBus } from "../platform/bus";
import { channelHub } from "../platform/testing/channels";
import { createSyncFacade, type MountedSyncService, type SyncMountHooks } from "./facade";
import type { SyncStatusStore } from "./service";
import { initialSyncStatus, reduceSyncStatus, type SyncEvent, type SyncStatus } from "./status";

const flush = () => new Promise((done) => setTimeout(done, 0));

function fakeService(initial: SyncStatus = initialSyncStatus({ lastSyncedAt: 1, pending: 0 })) {
  let status = initial;
  const listeners = new Set<(s: SyncStatus) => void>();
  const store: SyncStatusStore = {
    get: () => status,
    subscribe: (l) => (listeners.add(l), () => void listeners.delete(l)),
  };
  const calls: string[] = [];
  const service: MountedSyncService & { send(event: SyncEvent): void; calls: string[] } = {
    status: store,
    calls,
    send(event) {
      status = reduceSyncStatus(status, event);
      for (const l of listeners) l(status);
    },
    start: async () => void calls.push("start"),
    stop: () => void calls.push("stop"),
    syncNow: async () => (calls.push("syncNow"), { ok: true }),
    localWrite: async () => void calls.push("localWrite"),
    connectivityHint: () => void calls.push("online"),
    continueWithoutWaiting: () => void calls.push("continue"),
    pendingCount: () => status.pending,
  };
  return service;
}

const hooks = (over: Partial<SyncMountHooks> = {}): SyncMountHooks => ({
  signedIn: async () => ({ ok: true }),
  accountEmail: () => "ana@example.org",
  heldReplica: async () => ({ email: "ana@example.org", pending: 2 }),
  discardHeld: async () => ({ ok: true }),
  ...over,
});

function windows() {
  const hub = channelHub();
  const logs: string[] = [];
  const mainBus = createWindowBus("main", hub.open, (l) => logs.push(l));
  const otherBus = createWindowBus("compact", hub.open, (l) => logs.push(l));
  const main = createSyncFacade({ mainRole: true, bus: mainBus, log: (l) => logs.push(l) });
  const other = createSyncFacade({ mainRole: false, bus: otherBus, log: (l) => logs.push(l) });
  return { main, other, mainBus, otherBus, logs };
}

describe("the sync façade", () => {
  it("answers for a window with nothing mounted", async () => {
    const { main, other } = windows();
    for (const facade of [main, other]) {
      expect(facade.snapshot().state).toBe("local");
      expect(await facade.syncNow()).toEqual({ ok: false, cause: "network" });
      expect(await facade.signedIn()).toEqual({ ok: false, cause: "auth" });
      expect([facade.pendingCount(), facade.accountEmail(), await facade.heldReplica()]).toEqual([0, null, null]);
    }
    expect(() => other.mount(fakeService(), hooks())).toThrow();
  });

  it("mirrors main's status in the other windows and drops invalid snapshots", async () => {
    const { main, other, mainBus } = windows();
    const service = fakeService();
    main.mount(service, hooks());
    expect(service.calls).toEqual(["start"]);
    service.send({ type: "localWrite", pending: 3 });
    await flush();
    expect(other.snapshot()).toMatchObject({ state: "pending", pending: 3 });
    expect(main.snapshot()).toEqual(other.snapshot());
    for (const bad of [{ ...other.snapshot(), state: "hacked" }, { ...other.snapshot(), pending: -4 }, { state: "synced" }]) mainBus.emit("sync:status", bad);
    await flush();
    expect(other.snapshot()).toMatchObject({ state: "pending", pending: 3 });
  });

  it("forwards writes of other windows and network notices to the mounted service", async () => {
    const hub = channelHub();
    let connectivity: ((online: boolean) => void) | null = null;
    const main = createSyncFacade({
      mainRole: true,
      bus: createWindowBus("main", hub.open),
      onConnectivityHint: (cb) => ((connectivity = cb), () => (connectivity = null)),
      log: () => undefined,
    });
    const service = fakeService();
    main.mount(service, hooks());
    createWindowBus("task-1", hub.open).emit("data:changed", { entities: ["task"] });
    await flush();
    connectivity!(true);
    let own: (() => void) | null = null;
    main.followLocalWrites((listener) => ((own = listener), () => undefined));
    own!();
    expect(service.calls).toEqual(["start", "localWrite", "online", "localWrite"]);
  });

  it("signs in only from the sign-in state, and prompts once on entering it", async () => {
    const { main } = windows();
    const service = fakeService();
    const signedIn = vi.fn(async () => ({ ok: true as const }));
    const promptSignIn = vi.fn();
    main.mount(service, hooks({ signedIn, promptSignIn }));
    expect(await main.signedIn()).toEqual({ ok: true });
    expect(signedIn).not.toHaveBeenCalled();
    service.send({ type: "authInvalid" });
    service.send({ type: "localWrite", pending: 1 });
    expect(promptSignIn).toHaveBeenCalledTimes(1);
    await main.signedIn();
    expect(signedIn).toHaveBeenCalledTimes(1);
  });

  it("stops the mounted service for good before the process ends", async () => {
    const { main } = windows();
    const service = fakeService();
    main.mount(service, hooks());
    main.stop();
    expect(service.calls).toEqual(["start", "stop"]);
    expect(await main.syncNow()).toEqual({ ok: false, cause: "network" });
    main.mount(fakeService(), hooks());
    expect(await main.syncNow()).toEqual({ ok: false, cause: "network" });
  });
});
