// The replica binding against real stores (the driver) and the fixture server: another user's tokens refused
// before any request, the held replica discarded for the new user, a fresh device bound to a server, unbinding,
// removing the open server and merging the device's tasks into a replica.
import * as v from "valibot";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { requestJson } from "../../account/http";
import { createMemorySecrets, createSecretsStore } from "../../account/secrets";
import { SignInCalls } from "../../account/signInCalls";
import { TokenStore } from "../../account/tokens";
import { SOURCE_KEYS } from "../../boot/activeSource";
import { createDeviceStorage } from "../../platform/storage";
import { memoryDevice } from "../../platform/testing/storage";
import { createReplicasMember } from "../../platform/services";
import { openStoreExecutor, type SqlExecutor } from "../../store/executor";
import { migrateStore } from "../../store/migrations/runner";
import { startDriver, type Driver } from "../../store/testing/driverHarness";
import { newStoreFile } from "../../store/testing/stores";
import { AuthError } from "../errors";
import { putList, putTask, stamp, startDevice, type Device } from "../testing/devices";
import { startFixtureServer, type FixtureServer } from "../testing/fixtureServer";
import type { SyncAuth } from "../transport";
import { AccountGuard, guardedAuth } from "./accountGuard";
import { bindDevice, SOURCE_ACTION_TOAST } from "./deviceBinding";
import { HeldReplica } from "./heldReplica";
import { LifecycleGuard } from "./lifecycle";
import { removeServer } from "./removeServer";
import { ReplicaBinding, type FailedWrites } from "./replicaBinding";

vi.setConfig({ testTimeout: 60_000 });

const PASSWORD = "correct horse 1";
let driver: Driver;
let devices: Device[] = [];
let fixture: FixtureServer | undefined;

beforeAll(async () => {
  driver = await startDriver();
}, 30_000);
afterAll(async () => {
  await driver?.stop();
});
afterEach(async () => {
  for (const d of devices) await d.close();
  devices = [];
  await fixture?.stop();
  fixture = undefined;
});

function memoryJournal(entries: Record<string, unknown>[] = []): FailedWrites & { entries: Record<string, unknown>[] } {
  return {
    entries,
    list: async () => [...entries],
    remove: async (id) => void entries.splice(entries.findIndex((e) => e.id === id), 1),
  };
}

const storage = () => {
  const device = memoryDevice();
  return createDeviceStorage(() => device.backend, () => undefined);
};
const titles = async (db: SqlExecutor) => (await db.select("SELECT title FROM tasks WHERE deleted_at IS NULL ORDER BY title")).map((r) => r.title);

async function device(name: string, url: string, auth?: SyncAuth): Promise<Device> {
  const d = await startDevice(name, url, { driver, file: newStoreFile(name), ...(auth ? { auth } : {}) });
  devices.push(d);
  return d;
}

/** The running sync of a binding as a test sees it: counts of teardowns and rebuilds. */
function runningSync() {
  const calls: string[] = [];
  return { calls, teardown: () => void calls.push("teardown"), reconcile: async () => void calls.push("reconcile"), rebuild: async () => void calls.push("rebuild") };
}

describe("the account guard", () => {
  it("refuses Badr's tokens on Ana's replica before any request, then discards it for Badr", async () => {
    fixture = await startFixtureServer(["--auth", "accounts"]);
    const url = fixture.url;
    for (const email of ["ana@example.org", "badr@example.org"]) await requestJson(fetch, `${url}/__fixture/users`, "POST", { email, password: PASSWORD, username: email });
    const tokens = new TokenStore(createSecretsStore(createMemorySecrets("available"), () => undefined));
    const calls = new SignInCalls({ fetch, origin: url, sourceId: "ds_a", tokens, locale: () => "en" });
    const access = async () => (await tokens.load("ds_a"))?.accessToken ?? null;

    // Badr's own rows reach the server from another device first.
    expect((await calls.login("badr@example.org", PASSWORD)).ok).toBe(true);
    const badrToken = (await access())!;
    const other = await device("badr", url, { token: () => badrToken, refresh: async () => "invalid" });
    await putList(other.db, "l_badr", "Badr's", stamp(1));
    await putTask(other.db, "t_badr", "l_badr", "Badr's task", stamp(1));
    await other.channel.sync(other.transport);

    expect((await calls.login("ana@example.org", PASSWORD)).ok).toBe(true);
    let guard!: AccountGuard;
    const replica = await device("ana", url, {
      token: () => guardedAuth({ guard, accessToken: access, apiKey: async () => null, refresh: async () => "invalid" }).token(),
      refresh: async () => "invalid",
    });
    guard = new AccountGuard(replica.db, access);
    await putList(replica.db, "l_ana", "Ana's", stamp(1));
    await putTask(replica.db, "t_ana", "l_ana", "Ana's task", stamp(1));
    await replica.channel.sync(replica.transport);
    await putTask(replica.db, "t_ana2", "l_ana", "Ana's unsent task", stamp(2));
    expect(await guard.ready()).toMatchObject({ kind: "user", email: "ana@example.org" });

    expect((await calls.login("badr@example.org", PASSWORD)).ok).toBe(true);
    const heldToken = await access();
    const before = (await fixture.requests()).length;
    await expect(replica.channel.sync(replica.transport)).rejects.toBeInstanceOf(AuthError);
    expect((await fixture.requests()).length).toBe(before);

    const rebuilt: string[] = [];
    const lifecycle = new LifecycleGuard({ teardown: () => undefined, reconcile: async () => undefined, rebuild: async () => void rebuilt.push("rebuild") });
    const journal = memoryJournal([{ id: "j1", sourceId: "ds_a" }, { id: "j2", sourceId: "online" }]);
    const binding = new ReplicaBinding({
      sourceId: "ds_a", origin: url, credentialSourceId: "ds_a", db: replica.db, rowOrigin: "dev_ana", channel: replica.channel, guard: lifecycle,
      storage: storage(), journal, removeReplica: null, syncNow: async () => ({ ok: true }),
    });
    const syncNow = async () => {
      await replica.channel.sync(replica.transport);
      return { ok: true };
    };
    const held = new HeldReplica({
      sourceId: "ds_a", credentialSourceId: "ds_a", db: replica.db, tokens, guard, lifecycle, journal,
      target: { signedIn: syncNow, syncNow, startRefresher: async () => true },
      wipe: () => binding.wipe(),
      now: () => Date.now(),
    });
    expect(await held.signedIn()).toEqual({ ok: false, cause: "auth" });
    expect(await tokens.load("ds_a")).toBeNull();
    expect((await fixture.requests()).length).toBe(before);
    expect(await held.heldReplica()).toEqual({ email: "ana@example.org", pending: 2 }); // the unsent task and one journal entry

    expect(await held.discardHeld()).toEqual({ ok: true });
    expect(await titles(replica.db)).toEqual(["Badr's task"]);
    expect(journal.entries).toEqual([{ id: "j2", sourceId: "online" }]);
    expect(guard.current()).toMatchObject({ kind: "user", email: "badr@example.org" });
    expect(await access()).toBe(heldToken);
    expect(rebuilt).toEqual(["rebuild"]);
  });
});

describe("binding This device", () => {
  it("keeps the device's default list over the server's empty sample-titled one, and settles it on the server too", async () => {
    fixture = await startFixtureServer();
    const server = await device("server", fixture.url);
    await server.db.execute(`INSERT INTO lists (id, title, "order", created_at, updated_at, is_default) VALUES ('l_srv', 'My tasks', 0, $1, $1, 1)`, [stamp(1)]);
    await server.db.execute(`INSERT INTO lists (id, title, "order", created_at, updated_at, is_default) VALUES ('l_srv2', 'Inbox', 1, $1, $1, 1)`, [stamp(1)]);
    await server.channel.sync(server.transport);

    const fresh = await startDevice("fresh", fixture.url, { driver, file: newStoreFile("fresh") });
    devices.push(fresh);
    await fresh.channel.unbind(); // a device that never synced: no capture yet
    await fresh.db.execute(`INSERT INTO lists (id, title, "order", created_at, updated_at, is_default) VALUES ('l_dev', 'My tasks', 0, $1, $1, 1)`, [stamp(2)]);
    await putTask(fresh.db, "t_dev", "l_dev", "Device task", stamp(2));
    const store = storage();
    const reloads: number[] = [];
    await bindDevice({
      db: fresh.db, origin: "dev_fresh", serverId: "ds_srv", remote: fresh.transport, storage: store, serverName: "Home server",
      clock: () => new Date().toISOString(), reload: () => reloads.push(1),
    });
    const lists = await fresh.db.select("SELECT id, is_default, deleted_at IS NOT NULL AS gone FROM lists ORDER BY id");
    expect(lists).toEqual([
      { id: "l_dev", is_default: 1, gone: 0 },
      { id: "l_srv", is_default: 1, gone: 1 },
      { id: "l_srv2", is_default: 0, gone: 0 },
    ]);
    expect(store.read(SOURCE_KEYS.localTarget, v.unknown(), null)).toBe("ds_srv");
    expect(store.read(SOURCE_ACTION_TOAST, v.unknown(), null)).toEqual({ key: "src.bind.done", params: { name: "Home server" } });
    expect(reloads).toEqual([1]);
    // the second round took the settlement to the server
    await server.channel.sync(server.transport);
    expect(await server.db.select("SELECT id FROM lists WHERE is_default = 1 AND deleted_at IS NULL ORDER BY id")).toEqual([{ id: "l_dev" }]);
    expect(await titles(server.db)).toEqual(["Device task"]);
  });

  it("unbinding keeps every row and stops capture", async () => {
    fixture = await startFixtureServer();
    const bound = await device("bound", fixture.url);
    await putList(bound.db, "l1", "Home", stamp(1));
    await putTask(bound.db, "t1", "l1", "Milk", stamp(1));
    await bound.channel.sync(bound.transport);
    const store = storage();
    store.write(SOURCE_KEYS.localTarget, "ds_srv");
    const binding = new ReplicaBinding({
      sourceId: "local", origin: fixture.url, credentialSourceId: "ds_srv", db: bound.db, rowOrigin: "dev_bound", channel: bound.channel,
      guard: new LifecycleGuard(runningSync()), storage: store, journal: memoryJournal(), removeReplica: null, syncNow: async () => ({ ok: true }),
    });
    await binding.keepCopy();
    expect(store.read(SOURCE_KEYS.localTarget, v.unknown(), "unset")).toBeNull();
    await putTask(bound.db, "t2", "l1", "Bread", stamp(2));
    expect(await titles(bound.db)).toEqual(["Bread", "Milk"]);
    expect(await bound.db.select("SELECT COUNT(*) AS n FROM sync_outbox")).toEqual([{ n: 0 }]);
  });
});

describe("removing a server", () => {
  it("removes the open server: This device opens, its replica files and credentials go, one relaunch", async () => {
    const bridge = driver.bridge();
    const replicaDb = openStoreExecutor("nimbra-src-ds_gone.db", bridge);
    await migrateStore(replicaDb, { origin: "dev_x:ds_gone" });
    await replicaDb.close();
    const replicas = createReplicasMember(bridge as never);
    expect(await replicas.pendingCount("ds_gone")).toBe(0);

    const store = storage();
    store.write(SOURCE_KEYS.servers, [{ id: "ds_gone", label: "Old", url: "http://127.0.0.1:1", kind: "server" }, { id: "ds_kept", label: "Kept", url: "http://127.0.0.1:2", kind: "server" }]);
    store.write(SOURCE_KEYS.active, "ds_gone");
    const secrets = createMemorySecrets("available");
    const tokens = new TokenStore(createSecretsStore(secrets, () => undefined));
    await tokens.save("ds_gone", { access_token: "a.b.c", refresh_token: "r" });
    await tokens.save("ds_kept", { access_token: "d.e.f", refresh_token: "s" });
    const journal = memoryJournal([{ id: "j1", sourceId: "ds_gone" }]);
    const relaunches: boolean[] = [];
    const binding = new ReplicaBinding({
      sourceId: "ds_gone", origin: "http://127.0.0.1:1", credentialSourceId: "ds_gone", db: replicaDb, rowOrigin: "dev_x:ds_gone", channel: null as never,
      guard: new LifecycleGuard(runningSync()), storage: store, journal, removeReplica: (id) => replicas.remove(id), syncNow: async () => ({ ok: true }),
    });
    await removeServer({
      serverId: "ds_gone", openSourceId: "ds_gone", storage: store, journal,
      switchToDevice: async () => void store.write(SOURCE_KEYS.active, "local"),
      removeReplica: (id) => replicas.remove(id),
      openBinding: binding, deviceBinding: null,
      forgetCredentials: (id) => tokens.forget(id),
      relaunch: (announce) => relaunches.push(announce),
    });
    expect(store.read(SOURCE_KEYS.active, v.unknown(), null)).toBe("local");
    expect(await replicas.pendingCount("ds_gone")).toBeNull(); // the file is gone
    expect(await tokens.load("ds_gone")).toBeNull();
    expect(await tokens.load("ds_kept")).not.toBeNull();
    expect(journal.entries).toEqual([]);
    expect((store.read(SOURCE_KEYS.servers, v.unknown(), []) as { id: string }[]).map((s) => s.id)).toEqual(["ds_kept"]);
    expect(relaunches).toEqual([false]);
  });
});

describe("merging the device's tasks into a replica", () => {
  it("uploads without the sample rows and with the device's default list folded into the replica's", async () => {
    fixture = await startFixtureServer();
    const replica = await device("replica", fixture.url);
    await replica.db.execute(`INSERT INTO lists (id, title, "order", created_at, updated_at, is_default) VALUES ('l_rep', 'My tasks', 0, $1, $1, 1)`, [stamp(1)]);
    await putTask(replica.db, "t_rep", "l_rep", "Replica task", stamp(1));
    await replica.channel.sync(replica.transport);

    const deviceDb = openStoreExecutor(newStoreFile("device"), driver.bridge());
    await migrateStore(deviceDb, { origin: "dev_local" });
    const insertList = `INSERT INTO lists (id, title, "order", created_at, updated_at, is_default, is_sample) VALUES ($1, $2, 0, $3, $3, $4, $5)`;
    await deviceDb.execute(insertList, ["l_inbox", "Inbox", stamp(1), 1, 0]);
    await deviceDb.execute(insertList, ["l_trips", "Trips", stamp(1), 0, 0]);
    await deviceDb.execute(insertList, ["l_sample", "Groceries", stamp(1), 0, 1]);
    await putTask(deviceDb, "t_rent", "l_inbox", "Pay rent", stamp(1));
    await putTask(deviceDb, "t_flights", "l_trips", "Book flights", stamp(1));
    await putTask(deviceDb, "t_milk", "l_sample", "Milk (sample)", stamp(1));
    await deviceDb.execute("INSERT INTO task_lists (task_id, list_id, \"order\") VALUES ('t_flights', 'l_inbox', 0)");

    const lifecycle = runningSync();
    const binding = new ReplicaBinding({
      sourceId: "online", origin: fixture.url, credentialSourceId: "online", db: replica.db, rowOrigin: "dev_replica", channel: replica.channel,
      guard: new LifecycleGuard(lifecycle), storage: storage(), journal: memoryJournal(), removeReplica: null,
      openDeviceStore: async () => ({ db: deviceDb, origin: "dev_local", close: async () => undefined }),
      syncNow: async () => {
        await replica.channel.sync(replica.transport);
        return { ok: true };
      },
    });
    expect(await binding.mergeWithDevice("upload")).toEqual({ ok: true, uploaded: 2, downloaded: 0 });
    expect(lifecycle.calls).toEqual(["teardown", "reconcile", "rebuild"]);
    expect(await binding.mergeWithDevice("upload")).toEqual({ ok: true, uploaded: 0, downloaded: 0 });

    // another device of the same account sees the merge through the server
    const reader = await device("reader", fixture.url);
    await reader.channel.sync(reader.transport);
    expect(await reader.db.select("SELECT id, list_id FROM tasks ORDER BY id")).toEqual([
      { id: "t_flights", list_id: "l_trips" },
      { id: "t_rent", list_id: "l_rep" },
      { id: "t_rep", list_id: "l_rep" },
    ]);
    expect(await reader.db.select("SELECT id FROM lists ORDER BY id")).toEqual([{ id: "l_rep" }, { id: "l_trips" }]);
    expect(await reader.db.select("SELECT task_id, list_id FROM task_lists")).toEqual([{ task_id: "t_flights", list_id: "l_rep" }]);
    await deviceDb.close();
  });

  it("keeping a replica's copy at sign-out copies every row This device lacks, queueing nothing", async () => {
    fixture = await startFixtureServer();
    const replica = await device("kept", fixture.url);
    await putList(replica.db, "l1", "Home", stamp(1));
    await putTask(replica.db, "t1", "l1", "Milk", stamp(1));
    await replica.channel.sync(replica.transport);
    const deviceDb = openStoreExecutor(newStoreFile("device"), driver.bridge());
    await migrateStore(deviceDb, { origin: "dev_local" });
    await putList(deviceDb, "l1", "Home (edited here)", stamp(3));
    const binding = new ReplicaBinding({
      sourceId: "online", origin: fixture.url, credentialSourceId: "online", db: replica.db, rowOrigin: "dev_kept", channel: replica.channel,
      guard: new LifecycleGuard(runningSync()), storage: storage(), journal: memoryJournal(), removeReplica: null,
      openDeviceStore: async () => ({ db: deviceDb, origin: "dev_local", close: async () => undefined }),
      syncNow: async () => ({ ok: true }),
    });
    expect(await binding.keepCopy()).toEqual({ added: 1, kept: 1, tasks: 1 });
    expect(await deviceDb.select("SELECT title FROM lists UNION ALL SELECT title FROM tasks")).toEqual([{ title: "Home (edited here)" }, { title: "Milk" }]);
    expect(await deviceDb.select("SELECT COUNT(*) AS n FROM sync_outbox")).toEqual([{ n: 0 }]);
    await expect(binding.removeCopy()).rejects.toThrow("replica removal unavailable");
    await deviceDb.close();
  });

  it("answers offline when the first sync fails, and failed when the device store cannot be opened", async () => {
    const base = {
      sourceId: "online", origin: null, credentialSourceId: "online", db: null as never, rowOrigin: "dev_r", channel: null as never,
      guard: new LifecycleGuard(runningSync()), storage: storage(), journal: memoryJournal(), removeReplica: null,
    };
    const offline = new ReplicaBinding({ ...base, openDeviceStore: async () => null, syncNow: async () => ({ ok: false, cause: "network" }) });
    expect(await offline.mergeWithDevice("both")).toEqual({ ok: false, reason: "offline", uploaded: 0, downloaded: 0 });
    const closed = new ReplicaBinding({ ...base, openDeviceStore: async () => null, syncNow: async () => ({ ok: true }) });
    expect(await closed.mergeWithDevice("upload")).toEqual({ ok: false, reason: "failed", uploaded: 0, downloaded: 0 });
  });
});
