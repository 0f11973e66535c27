// The open store's sync as the main window starts it: the real sync service mounted on the window's façade over a
// real store and the fixture server, rows travelling both ways and the pulled entities announced.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { createMemorySecrets, createSecretsStore } from "../../account/secrets";
import { TokenStore } from "../../account/tokens";
import { createDeviceStorage } from "../../platform/storage";
import { memoryDevice } from "../../platform/testing/storage";
import { startDriver, type Driver } from "../../store/testing/driverHarness";
import { openMigratedStore } from "../../store/testing/stores";
import { createSyncFacade } from "../facade";
import { putList, putTask, stamp, startDevice, testFetch } from "../testing/devices";
import { startFixtureServer, type FixtureServer } from "../testing/fixtureServer";
import { asSyncResult, startOpenStoreSync } from "./openStoreSync";
import { BindingRegistry } from "./replicaBinding";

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
    const other = await startDevice("other", fixture.url, { driver, file: "other.db" });
    await putList(other.db, "l1", "Home", stamp(1));
    await putTask(other.db, "t1", "l1", "From the server", stamp(1));
    await other.channel.sync(other.transport);

    const db = await openMigratedStore(driver, "open");
    const device = memoryDevice();
    const storage = createDeviceStorage(() => device.backend, () => undefined);
    const emitted: { event: string; payload: unknown }[] = [];
    const facade = createSyncFacade({ mainRole: true, bus: { on: () => () => undefined, emit: (event: string, payload: unknown) => void emitted.push({ event, payload }) } as never, log: () => undefined });
    const registry = new BindingRegistry();
    const server = { id: "ds_fix", kind: "server" as const, name: "Fixture", url: fixture.url };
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
  });
});
