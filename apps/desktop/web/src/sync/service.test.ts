// The sync service over a real store (through the driver) and the fixture server, on a test clock: when rounds
// run, how failures back off, what a first sync reports, and that nothing runs while sign-in is awaited.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { openStoreExecutor, type SqlExecutor } from "../store/executor";
import { migrateStore } from "../store/migrations/runner";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { newStoreFile } from "../store/testing/stores";
import { SyncService, type SyncServiceRemote } from "./service";
import type { SyncStatus } from "./status";
import { putList, putTask, stamp, startDevice, testFetch } from "./testing/devices";
import { startFixtureServer, type FixtureServer } from "./testing/fixtureServer";
import { createTestClock, type TestClock } from "./testing/testClock";
import { SyncTransport, type SyncAuth } from "./transport";

vi.setConfig({ testTimeout: 60_000 });

let driver: Driver;
let fixture: FixtureServer | undefined;
const cleanups: (() => Promise<void> | void)[] = [];

beforeAll(async () => {
  driver = await startDriver();
}, 30_000);
afterAll(async () => {
  await driver?.stop();
});
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
  await fixture?.stop();
  fixture = undefined;
});

/** The transport with every pull counted (one per round when nothing more is waiting) and optionally held. */
function observedRemote(transport: SyncTransport) {
  let hold: { reached: () => void; release: Promise<void> } | null = null;
  const remote = {
    pulls: 0,
    syncPath: transport.syncPath,
    push: (changes) => transport.push(changes),
    deletions: (since, limit) => transport.deletions(since, limit),
    count: (since) => transport.count(since),
    async pull(since, limit) {
      remote.pulls++;
      const held = hold;
      if (held) {
        hold = null;
        held.reached();
        await held.release;
      }
      return transport.pull(since, limit);
    },
    /** Holds the next pull; answers when it is reached and the release. */
    holdNextPull() {
      let release!: () => void;
      let reached!: () => void;
      const isReached = new Promise<void>((done) => (reached = done));
      hold = { reached, release: new Promise<void>((done) => (release = done)) };
      return { reached: isReached, release: () => release() };
    },
  } satisfies SyncServiceRemote & Record<string, unknown>;
  return remote;
}

interface Rig {
  db: SqlExecutor;
  clock: TestClock;
  service: SyncService;
  remote: ReturnType<typeof observedRemote>;
  statuses: SyncStatus[];
}

async function rig(options: { auth?: SyncAuth; fixtureArgs?: string[] } = {}): Promise<Rig> {
  fixture ??= await startFixtureServer(options.fixtureArgs ?? []);
  const db = openStoreExecutor(newStoreFile("service"), driver.bridge());
  await migrateStore(db, { origin: "dev_me" });
  const clock = createTestClock();
  const transport = new SyncTransport({ base: fixture.url, fetch: testFetch(), ...(options.auth ? { auth: options.auth } : {}) });
  const remote = observedRemote(transport);
  const service = new SyncService({ executor: db, origin: "dev_me", remote, clock, log: () => undefined });
  const statuses: SyncStatus[] = [];
  service.status.subscribe((status) => statuses.push(status));
  cleanups.push(async () => {
    service.stop();
    await db.close().catch(() => undefined);
  });
  return { db, clock, service, remote, statuses };
}

/** A rig whose first sync is behind it. */
async function syncedRig(options: Parameters<typeof rig>[0] = {}): Promise<Rig> {
  const r = await rig(options);
  await r.service.start();
  expect(r.service.status.get().state).toBe("synced");
  r.remote.pulls = 0;
  return r;
}

let taskNumber = 0;
const withList = new WeakSet<SqlExecutor>();
/** One more task (in list l1, made with the first task): one change to push. */
async function addTask(db: SqlExecutor): Promise<void> {
  taskNumber++;
  if (!withList.has(db)) await putList(db, "l1", "Home", stamp(1));
  withList.add(db);
  await putTask(db, `t${taskNumber}`, "l1", `Task ${taskNumber}`, stamp(2));
}

describe("scheduling", () => {
  it("backs off after failures in a row: next tries 15, 30 and 60 s after each", async () => {
    const { clock, service } = await syncedRig();
    // the page's fetch tries each request once more through the host before it gives up
    await fixture!.fault("drop", { path: "/api/sync/pull", times: 6 });
    const delays: number[] = [];
    for (let i = 0; i < 3; i++) {
      await clock.advance(clock.waiting()[0]!);
      const status = service.status.get();
      expect(status).toMatchObject({ state: "offline", cause: "network", failures: i + 1 });
      delays.push((status.nextTryAt! - clock.now()) / 1000);
    }
    expect(delays).toEqual([15, 30, 60]);
    await clock.advance(60_000);
    expect(service.status.get()).toMatchObject({ state: "synced", failures: 0, nextTryAt: clock.now() + 15_000 });
  });

  it.each([
    ["a local write", async (r: Rig) => (await addTask(r.db), await r.service.localWrite())],
    ["the network coming back", async (r: Rig) => r.service.connectivityHint()],
  ])("%s during a round gives exactly one more round", async (_name, during) => {
    const r = await syncedRig();
    const held = r.remote.holdNextPull();
    const round = r.service.syncNow();
    await held.reached;
    await during(r);
    held.release();
    expect(await round).toEqual({ ok: true });
    await r.clock.advance(1_500);
    await vi.waitFor(() => expect(r.remote.pulls).toBe(2));
    await vi.waitFor(() => expect(r.clock.waiting()).toEqual([15_000]));
    await r.clock.advance(14_000);
    expect(r.remote.pulls).toBe(2);
    expect(r.service.status.get()).toMatchObject({ state: "synced", pending: 0 });
  });

  it("ten local writes within a second give one round 1.5 s after the last", async () => {
    const r = await syncedRig();
    await addTask(r.db);
    await r.service.syncNow();
    r.remote.pulls = 0;
    for (let i = 0; i < 10; i++) {
      await addTask(r.db);
      await r.service.localWrite();
      await r.clock.advance(100);
    }
    expect(r.service.status.get()).toMatchObject({ state: "pending", pending: 10 });
    await r.clock.advance(1_399);
    expect(r.remote.pulls).toBe(0);
    await r.clock.advance(1);
    expect(r.remote.pulls).toBe(1);
    expect(r.service.status.get()).toMatchObject({ state: "synced", pending: 0 });
    const pushed = (await fixture!.requests()).filter((q) => q.path === "/api/sync/push");
    expect(pushed.map((q) => q.changes)).toEqual([2, 10]);
  });

  it("waits for sign-in: no timer starts a round and Sync now answers auth", async () => {
    let refreshes = 0;
    const r = await syncedRig({ auth: { token: () => "expired", refresh: async () => (refreshes++, "invalid") } });
    await fixture!.fault("unauthorized", { path: "/api/sync/pull" });
    expect(await r.service.syncNow()).toEqual({ ok: false, cause: "auth" });
    expect(r.service.status.get()).toMatchObject({ state: "signin", cause: "auth", nextTryAt: null });
    await addTask(r.db);
    await r.service.localWrite();
    r.service.connectivityHint();
    await r.clock.advance(600_000);
    expect(await r.service.syncNow()).toEqual({ ok: false, cause: "auth" });
    expect([r.remote.pulls, refreshes]).toEqual([1, 1]);
    expect(await r.service.signedIn()).toEqual({ ok: true });
    expect(r.service.status.get()).toMatchObject({ state: "synced", failures: 0 });
  });

  it("a failed sharing tick fails the round after the personal round went through", async () => {
    const r = await syncedRig();
    r.service.setCollaboration(async () => {
      throw new (await import("./errors")).NetworkError("fetch");
    });
    expect(await r.service.syncNow()).toEqual({ ok: false, cause: "network" });
    expect(r.service.status.get()).toMatchObject({ state: "offline", failures: 1 });
    r.service.setCollaboration(null);
    expect(await r.service.syncNow()).toEqual({ ok: true });
  });

  it("stops: no timer and no round afterwards", async () => {
    const r = await syncedRig();
    r.service.stop();
    expect(r.clock.waiting()).toEqual([]);
    await addTask(r.db);
    await r.service.localWrite();
    expect(r.clock.waiting()).toEqual([]);
    expect(await r.service.syncNow()).toEqual({ ok: false, cause: "network" });
    expect(r.remote.pulls).toBe(0);
  });
});

describe("the first sync", () => {
  it("counts, reports tasks received, and turns slow after 10 s", async () => {
    fixture = await startFixtureServer();
    const other = await startDevice("other", fixture.url, { driver, file: newStoreFile("other") });
    cleanups.push(() => other.close());
    await putList(other.db, "l1", "Home", stamp(1));
    for (let i = 0; i < 5; i++) await putTask(other.db, `remote${i}`, "l1", `Remote ${i}`, stamp(2));
    await other.channel.sync(other.transport);

    const r = await rig();
    const held = r.remote.holdNextPull();
    const started = r.service.start();
    await held.reached;
    expect(r.service.status.get()).toMatchObject({ state: "first-sync", phase: "pull", done: 0, total: 5, slow: false });
    await r.clock.advance(9_999);
    expect(r.service.status.get().slow).toBe(false);
    await r.clock.advance(1);
    r.service.continueWithoutWaiting();
    expect(r.service.status.get()).toMatchObject({ slow: true, continued: true });
    held.release();
    await started;
    const applied = r.statuses.filter((s) => s.phase === "apply").map((s) => [s.done, s.total]);
    expect(applied.at(-1)).toEqual([5, 5]);
    expect(r.service.status.get()).toMatchObject({ state: "synced", slow: false, continued: false, lastSyncedAt: r.clock.now() });
    expect(r.clock.waiting()).toEqual([15_000]);
  });

  it("a store that cannot start stays stopped with the failure recorded", async () => {
    fixture = await startFixtureServer();
    const clock = createTestClock();
    const broken = {
      select: async () => {
        throw new Error("unavailable");
      },
      execute: async () => {
        throw new Error("unavailable");
      },
      batch: async () => {
        throw new Error("unavailable");
      },
      close: async () => undefined,
    } as unknown as SqlExecutor;
    const remote = observedRemote(new SyncTransport({ base: fixture.url, fetch: testFetch() }));
    const service = new SyncService({ executor: broken, origin: "dev_me", remote, clock, log: () => undefined });
    await service.start();
    expect(service.status.get()).toMatchObject({ state: "error", failures: 1, cause: "http", nextTryAt: null });
    expect(await service.syncNow()).toEqual({ ok: false, cause: "http" });
    expect([remote.pulls, clock.waiting()]).toEqual([0, []]);
  });
});
