// A device killed with SIGKILL (its engine and its store together) at the worst moments of a round: started
// again on the same data folder, its next rounds deliver every change once and both stores match.
import { spawn } from "node:child_process";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it, vi } from "vitest";
import { driverPath } from "../store/testing/driverHarness";
import { putList, putTask, stamp, startDevice, type Device } from "./testing/devices";
import { startFixtureServer, type FixtureServer, type LoggedRequest } from "./testing/fixtureServer";

vi.setConfig({ testTimeout: 120_000 });

const WEB = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const CLIENT = resolve(WEB, "src/sync/testing/syncClient.ts");

let fixture: FixtureServer | undefined;
let devices: Device[] = [];

afterEach(async () => {
  for (const d of devices) await d.close();
  devices = [];
  await fixture?.stop();
  fixture = undefined;
});

/** A device whose driver is ended at once, leaving its folder to the client process and the restart. */
async function parked(name: string, url: string, prepare: (d: Device) => Promise<void>): Promise<string> {
  const d = await startDevice(name, url);
  await prepare(d);
  await d.db.close();
  await d.driver.kill();
  return d.driver.home;
}

async function waitFor(check: (requests: LoggedRequest[]) => boolean): Promise<void> {
  for (;;) {
    if (check(await fixture!.requests())) return;
    await new Promise((done) => setTimeout(done, 20));
  }
}

/** Runs one round of the device in `home` in its own process group and kills the group once `when` holds. */
async function killedRound(home: string, name: string, when: (requests: LoggedRequest[]) => boolean, delayMs = 0): Promise<void> {
  const child = spawn(resolve(WEB, "node_modules/.bin/tsx"), [CLIENT, home, fixture!.url, name], {
    cwd: WEB,
    detached: true,
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, NIMBRA_DRIVER: driverPath() },
  });
  let out = "";
  child.stdout!.on("data", (chunk: Buffer) => (out += chunk.toString()));
  const exited = new Promise<void>((done) => child.on("exit", () => done()));
  await Promise.race([waitFor(when), exited]);
  if (delayMs > 0) await new Promise((done) => setTimeout(done, delayMs));
  if (child.exitCode === null) process.kill(-child.pid!, "SIGKILL");
  await exited;
  expect(out, "the round was meant to be cut short").not.toContain('"round"');
}

/** Inserts n tasks into list l1 in one batch; the capture triggers queue them. */
async function insertTasks(d: Device, n: number): Promise<void> {
  await d.db.batch(
    Array.from({ length: n }, (_, i) => ({
      sql: `INSERT INTO tasks (id, list_id, title, status, "order", created_at, updated_at) VALUES ($1, 'l1', $2, 'todo', $3, $4, $4)`,
      params: [`k${i}`, `Task ${i}`, i, stamp(2)],
    })),
    "atomic",
  );
}

const live = async (d: Device) => (await d.wireRows()).filter((r) => (r as { data: { deleted_at?: unknown } }).data.deleted_at == null);

async function converged(a: Device, b: Device): Promise<void> {
  await b.channel.sync(b.transport);
  await a.channel.sync(a.transport);
  await b.channel.sync(b.transport);
  expect(await a.channel.pendingCount()).toBe(0);
  expect(await b.channel.pendingCount()).toBe(0);
  expect(await live(a)).toEqual(await live(b));
}

describe("a device killed during a round", () => {
  it("after the remote accepted its push but before the outbox rows went", async () => {
    fixture = await startFixtureServer();
    const a = await startDevice("a", fixture.url);
    devices.push(a);
    const home = await parked("b", fixture.url, async (b) => {
      await putList(b.db, "l1", "Home", stamp(1));
      for (let i = 0; i < 20; i++) await putTask(b.db, `t${i}`, "l1", `Task ${i}`, stamp(1));
    });
    await fixture.fault("accept_then_hang", { path: "/api/sync/push" });
    await killedRound(home, "b", (r) => r.some((x) => x.path === "/api/sync/push"), 200);

    const b = await startDevice("b", fixture.url, { home });
    devices.push(b);
    expect(await b.channel.pendingCount()).toBe(21);
    await converged(a, b);
    expect(await a.db.select("SELECT COUNT(*) AS n FROM tasks")).toEqual([{ n: 20 }]);
  });

  it("while a page of 5,000 changes is applied", async () => {
    fixture = await startFixtureServer();
    const a = await startDevice("a", fixture.url);
    devices.push(a);
    await putList(a.db, "l1", "Home", stamp(1));
    await insertTasks(a, 5000);
    await a.channel.sync(a.transport);
    const home = await parked("b", fixture.url, async () => undefined);
    await killedRound(home, "b", (r) => r.some((x) => x.path === "/api/sync/pull"), 150);

    const b = await startDevice("b", fixture.url, { home });
    devices.push(b);
    await converged(a, b);
    expect(await b.db.select("SELECT COUNT(*) AS n FROM tasks")).toEqual([{ n: 5000 }]);
  });

  it("during cursor recovery", async () => {
    fixture = await startFixtureServer(["--page-max", "50"]);
    const a = await startDevice("a", fixture.url);
    devices.push(a);
    await putList(a.db, "l1", "Home", stamp(1));
    await insertTasks(a, 300);
    await a.channel.sync(a.transport);
    const home = await parked("b", fixture.url, async (b) => {
      await b.channel.sync(b.transport);
    });
    await a.db.execute("UPDATE tasks SET deleted_at = $1, updated_at = $1 WHERE id IN ('k1', 'k2')", [stamp(4)]);
    await a.db.execute("UPDATE lists SET title = 'Renamed', updated_at = $1", [stamp(4)]);
    await a.channel.sync(a.transport);
    await fixture.compact();
    await killedRound(home, "b", (r) => r.some((x) => x.path === "/api/sync/deletions"), 100);

    const b = await startDevice("b", fixture.url, { home });
    devices.push(b);
    const round = await b.channel.sync(b.transport);
    expect(round.recovered || (await b.db.select("SELECT value FROM sync_meta WHERE key = 'rehydratedEpoch'")).length > 0).toBe(true);
    await converged(a, b);
    expect(await b.db.select("SELECT COUNT(*) AS n FROM tasks WHERE id IN ('k1', 'k2')")).toEqual([{ n: 0 }]);
  });
});
