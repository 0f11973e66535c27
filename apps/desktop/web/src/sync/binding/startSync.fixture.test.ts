// Starting sync for the open store against a real store and the fixture server, with a stand-in sync service
// that runs a round on demand: what gets mounted, when sign-in comes first, and a reset that rebuilds it; then the
// real sync service mounted on the window's façade, rows travelling both ways and the pulled entities announced.
import * as v from "valibot";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { createMemorySecrets, createSecretsStore } from "../../account/secrets";
import { ONLINE_SERVICE_KEY } from "../../account/onlineService";
import { TokenStore } from "../../account/tokens";
import type { ActiveSource } from "../../boot/activeSource";
import { createDeviceStorage } from "../../platform/storage";
import { memoryDevice } from "../../platform/testing/storage";
import type { SqlExecutor } from "../../store/executor";
import { startDriver, type Driver } from "../../store/testing/driverHarness";
import { openMigratedStore } from "../../store/testing/stores";
import { putList, putTask, stamp, startDevice, testFetch } from "../testing/devices";
import { startFixtureServer, type FixtureServer } from "../testing/fixtureServer";
import { createSyncFacade } from "../facade";
import { asSyncResult, startOpenStoreSync } from "./openStoreSync";
import { BindingRegistry } from "./replicaBinding";
import { addressSignInKey, startSync, type BoundSyncService, type StartSyncOptions } from "./startSync";

vi.setConfig({ testTimeout: 60_000 });

let driver: Driver;
let fixture: FixtureServer;
beforeAll(async () => {
  [driver, fixture] = await Promise.all([startDriver(), startFixtureServer()]);
}, 30_000);
afterAll(async () => {
  await fixture?.stop();
  await driver?.stop();
});

const clock = { now: () => Date.now(), setTimeout: (fn: () => unknown, ms: number) => setTimeout(fn, ms), clearTimeout: (h: never) => clearTimeout(h) };

function harness(db: SqlExecutor, active: ActiveSource, prefs: Record<string, unknown> = {}) {
  const device = memoryDevice();
  const storage = createDeviceStorage(() => device.backend, () => undefined);
  for (const [key, value] of Object.entries(prefs)) storage.write(key, value);
  const events: string[] = [];
  const registry = new BindingRegistry();
  const options: StartSyncOptions = {
    active,
    db,
    storage,
    fetch: testFetch(),
    clock,
    tokens: new TokenStore(createSecretsStore(createMemorySecrets("available"), () => undefined)),
    journal: { list: async () => [], remove: async () => undefined },
    removeReplica: null,
    openDeviceStore: async () => null,
    registry,
    facade: { mount: () => void events.push("mount"), unmount: () => void events.push("unmount") },
    createService({ channel, transport }): BoundSyncService {
      const run = async () => {
        try {
          await channel.sync(transport);
          return { ok: true };
        } catch {
          return { ok: false, cause: "network" };
        }
      };
      return {
        start: async () => {
          events.push("start");
          await channel.init();
        },
        stop: () => void events.push("stop"),
        syncNow: run,
        signedIn: run,
        needsSignIn: () => void events.push("needsSignIn"),
        onSynced: () => () => undefined,
      };
    },
    signIn: async (id) => {
      events.push(`signIn ${id}`);
      return true;
    },
    relaunch: () => void events.push("relaunch"),
    log: () => undefined,
  };
  return { options, storage, events, registry };
}

const server = (url: string) => ({ id: "ds_srv", kind: "server" as const, name: "Home", url });

describe("starting sync for the open store", () => {
  it.each([
    { name: "This device without a server", active: { source: { id: "local", kind: "device" as const }, target: null }, prefs: {}, expect: { kind: "none", events: [] } },
    { name: "the online service without an address", active: { source: { id: "online", kind: "online" as const }, target: { id: "online", kind: "online" as const } }, prefs: {}, expect: { kind: "none", events: [] } },
    {
      name: "a server waiting for a sign-in at its new address",
      active: { source: server("http://127.0.0.1:9"), target: server("http://127.0.0.1:9") },
      prefs: { [addressSignInKey("ds_srv")]: true },
      expect: { kind: "signIn", events: ["signIn ds_srv", "relaunch"] },
    },
  ])("does not mount a service for $name", async ({ active, prefs, expect: wanted }) => {
    const db = await openMigratedStore(driver, "start");
    const h = harness(db, { ...active, storeFile: "x.db", rowOrigin: "dev_t" }, prefs);
    expect((await startSync(h.options)).kind).toBe(wanted.kind);
    expect(h.events).toEqual(wanted.events);
    if (wanted.kind === "signIn") expect(h.storage.read(addressSignInKey("ds_srv"), v.boolean(), false)).toBe(false);
    await db.close();
  });

  it("mounts the service for a server, registers the binding, and a reset rebuilds it with the server's rows pulled again", async () => {
    const db = await openMigratedStore(driver, "start");
    const h = harness(db, { source: server(fixture.url), target: server(fixture.url), storeFile: "x.db", rowOrigin: "dev_t:ds_srv" });
    const started = await startSync(h.options);
    expect(started.kind).toBe("running");
    if (started.kind !== "running") return;
    expect(h.registry.get("ds_srv")).toBe(started.binding);
    await putList(db, "l1", "Home", stamp(1));
    await putTask(db, "t1", "l1", "Milk", stamp(1));
    expect(await started.binding.mergeWithDevice("upload")).toMatchObject({ ok: false, reason: "failed" }); // no device store to merge
    await putTask(db, "t2", "l1", "Bread (not sent)", stamp(2));
    h.events.length = 0;
    expect(await started.binding.reset()).toBe(true);
    expect(h.events).toEqual(["stop", "unmount", "mount", "start"]);
    expect((await db.select("SELECT title FROM tasks")).map((r) => r.title)).toEqual(["Milk"]);
    started.stop();
    expect(h.registry.get("ds_srv")).toBeNull();
    await db.close();
  });

  it("syncs the online service at the address set on this device", async () => {
    const db = await openMigratedStore(driver, "start");
    const online = { id: "online", kind: "online" as const };
    const h = harness(db, { source: online, target: online, storeFile: "x.db", rowOrigin: "dev_t:online" }, { [ONLINE_SERVICE_KEY]: `${fixture.url}/` });
    const started = await startSync(h.options);
    expect(started.kind === "running" && started.binding.origin).toBe(fixture.url);
    if (started.kind === "running") started.stop();
    await db.close();
  });
});

describe("the binding's answers as sync results", () => {
  it.each([
    [{ ok: true }, { ok: true }],
    [{ ok: false, cause: "auth" }, { ok: false, cause: "auth" }],
    [{ ok: false, cause: "http" }, { ok: false, cause: "http" }],
    [{ ok: false, cause: "held" }, { ok: false, cause: "network" }],
    [{ ok: false }, { ok: false, cause: "network" }],
  ])("%j becomes %j", (given, wanted) => {
    expect(asSyncResult(given)).toEqual(wanted);
  });
});

describe("sync of the open store on the window's façade", () => {
  it("mounts the real service: the server's rows arrive, a local task reaches the server, stopping unmounts", async () => {
    // A server of its own: the other tests leave rows on the shared one.
    const own = await startFixtureServer();
    const other = await startDevice("other", own.url, { driver, file: "other.db" });
    await putList(other.db, "l1", "Home", stamp(1));
    await putTask(other.db, "t1", "l1", "From the server", stamp(1));
    await other.channel.sync(other.transport);

    const db = await openMigratedStore(driver, "open");
    const device = memoryDevice();
    const storage = createDeviceStorage(() => device.backend, () => undefined);
    const emitted: { event: string; payload: unknown }[] = [];
    const facade = createSyncFacade({ mainRole: true, bus: { on: () => () => undefined, emit: (event: string, payload: unknown) => void emitted.push({ event, payload }) } as never, log: () => undefined });
    const registry = new BindingRegistry();
    const server = { id: "ds_fix", kind: "server" as const, name: "Fixture", url: own.url };
    const started = await startOpenStoreSync({
      active: { source: server, target: server, storeFile: "open.db", rowOrigin: "dev_me:ds_fix" },
      db,
      storage,
      fetch: testFetch(),
      clock,
      tokens: new TokenStore(createSecretsStore(createMemorySecrets("available"), () => undefined)),
      journal: { list: async () => [], remove: async () => undefined },
      removeReplica: null,
      openDeviceStore: async () => null,
      registry,
      facade,
      signIn: async () => false,
      relaunch: () => undefined,
      log: () => undefined,
    });
    expect(started.kind).toBe("running");
    await vi.waitFor(() => expect(facade.status().state).toBe("synced"), { timeout: 10_000 });
    expect((await db.select("SELECT title FROM tasks")).map((r) => r.title)).toEqual(["From the server"]);
    expect(emitted.some((e) => e.event === "data:changed" && (e.payload as { entities: string[] }).entities.includes("task"))).toBe(true);
    expect(emitted.some((e) => e.event === "sync:status")).toBe(true);

    await putTask(db, "t2", "l1", "Added here", stamp(2));
    expect(await facade.syncNow()).toEqual({ ok: true });
    await other.channel.sync(other.transport);
    expect((await other.db.select("SELECT title FROM tasks ORDER BY title")).map((r) => r.title)).toEqual(["Added here", "From the server"]);

    if (started.kind === "running") started.stop();
    expect(registry.get("ds_fix")).toBeNull();
    expect(await facade.syncNow()).toEqual({ ok: false, cause: "network" });
    await db.close();
    await other.close();
    await own.stop();
  });
});
