// Sync rounds between two devices (each its own driver and data folder) through the fixture server:
// concurrent edits settle the same way on both, pushes are chunked, and a remote's faults end or recover a
// round without losing anything.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { SqlExecutor } from "../store/executor";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { newStoreFile } from "../store/testing/stores";
import { ParseError } from "./errors";
import { putList, putTag, putTask, stamp, startDevice, type Device } from "./testing/devices";
import { startFixtureServer, type FixtureServer } from "./testing/fixtureServer";
import { enqueue, type ChangeRecord } from "./wire";

vi.setConfig({ testTimeout: 60_000 });

let driverA: Driver;
let driverB: Driver;
let fixture: FixtureServer | undefined;
let devices: Device[] = [];

beforeAll(async () => {
  [driverA, driverB] = await Promise.all([startDriver(), startDriver()]);
}, 30_000);

afterAll(async () => {
  await Promise.all([driverA?.stop(), driverB?.stop()]);
});

afterEach(async () => {
  for (const d of devices) await d.close();
  devices = [];
  await fixture?.stop();
  fixture = undefined;
});

/** Devices A and B on fresh stores and a fresh fixture, both holding list l1 with task t1. */
async function pair(fixtureArgs: string[] = []): Promise<[Device, Device]> {
  fixture = await startFixtureServer(fixtureArgs);
  const a = await startDevice("a", fixture.url, { driver: driverA, file: newStoreFile("a") });
  const b = await startDevice("b", fixture.url, { driver: driverB, file: newStoreFile("b") });
  devices.push(a, b);
  await putList(a.db, "l1", "Home", stamp(1));
  await putTask(a.db, "t1", "l1", "Milk", stamp(1));
  await a.channel.sync(a.transport);
  await b.channel.sync(b.transport);
  return [a, b];
}

async function settle(a: Device, b: Device): Promise<void> {
  await a.channel.sync(a.transport);
  await b.channel.sync(b.transport);
  await a.channel.sync(a.transport);
}

const one = async (db: SqlExecutor, sql: string) => (await db.select(sql))[0];

describe("concurrent edits", () => {
  it.each([
    {
      name: "one title edited on both: the later stamp wins",
      edit: async (a: Device, b: Device) => {
        await a.db.execute("UPDATE tasks SET title = 'From A', updated_at = $1 WHERE id = 't1'", [stamp(6)]);
        await b.db.execute("UPDATE tasks SET title = 'From B', updated_at = $1 WHERE id = 't1'", [stamp(5)]);
      },
      check: async (d: Device) => expect(await one(d.db, "SELECT title FROM tasks WHERE id = 't1'")).toEqual({ title: "From A" }),
    },
    {
      name: "equal stamps: the greater origin wins",
      edit: async (a: Device, b: Device) => {
        await a.db.execute("UPDATE tasks SET title = 'From A', updated_at = $1, row_origin = 'dev_a' WHERE id = 't1'", [stamp(5)]);
        await b.db.execute("UPDATE tasks SET title = 'From B', updated_at = $1, row_origin = 'dev_b' WHERE id = 't1'", [stamp(5)]);
      },
      check: async (d: Device) => expect(await one(d.db, "SELECT title FROM tasks WHERE id = 't1'")).toEqual({ title: "From B" }),
    },
    {
      name: "a task tombstoned on A and edited later on B is live",
      edit: async (a: Device, b: Device) => {
        await a.db.execute("UPDATE tasks SET deleted_at = $1, updated_at = $1 WHERE id = 't1'", [stamp(5)]);
        await b.db.execute("UPDATE tasks SET title = 'Still here', updated_at = $1 WHERE id = 't1'", [stamp(6)]);
      },
      check: async (d: Device) => expect(await one(d.db, "SELECT title, deleted_at FROM tasks WHERE id = 't1'")).toEqual({ title: "Still here", deleted_at: null }),
    },
    {
      name: "a tag added on A while B removes another",
      before: async (a: Device) => {
        await putTag(a.db, "g1", "one", stamp(2));
        await putTag(a.db, "g2", "two", stamp(2));
        await a.db.execute("INSERT INTO task_tags (task_id, tag_id) VALUES ('t1', 'g2')");
      },
      edit: async (a: Device, b: Device) => {
        await a.db.execute("INSERT INTO task_tags (task_id, tag_id) VALUES ('t1', 'g1')");
        await b.db.execute("DELETE FROM task_tags WHERE tag_id = 'g2'");
      },
      check: async (d: Device) => expect(await d.db.select("SELECT task_id, tag_id FROM task_tags")).toEqual([{ task_id: "t1", tag_id: "g1" }]),
    },
    {
      name: "a list deleted on A while B adds a task to it",
      edit: async (a: Device, b: Device) => {
        await a.db.execute("UPDATE lists SET deleted_at = $1, updated_at = $1 WHERE id = 'l1'", [stamp(5)]);
        await putTask(b.db, "t2", "l1", "Late", stamp(6));
      },
      check: async (d: Device) => {
        expect(await one(d.db, "SELECT deleted_at FROM lists WHERE id = 'l1'")).toEqual({ deleted_at: stamp(5) });
        expect(await one(d.db, "SELECT list_id FROM tasks WHERE id = 't2'")).toEqual({ list_id: "l1" });
      },
    },
  ])("$name", async ({ before, edit, check }) => {
    const [a, b] = await pair();
    if (before) {
      await before(a);
      await settle(a, b);
    }
    await edit(a, b);
    await settle(a, b);
    await check(a);
    await check(b);
    expect(await a.wireRows()).toEqual(await b.wireRows());
    expect(await a.channel.pendingCount()).toBe(0);
    expect(await b.channel.pendingCount()).toBe(0);
  });
});

function tags(n: number, origin: string, size = 10): ChangeRecord[] {
  return Array.from({ length: n }, (_, i) => ({
    entity: "tag",
    id: `g${i}`,
    op: "put" as const,
    data: { id: `g${i}`, name: `tag ${i} ${"x".repeat(size)}`, updated_at: stamp(3) },
    updatedAt: stamp(3),
    origin,
  }));
}

describe("push", () => {
  it("sends 2,500 queued rows as 1,000, 1,000 and 500, and an oversized row alone", async () => {
    const [a, b] = await pair();
    await enqueue(a.db, tags(2500, "dev_a"), null);
    const before = (await fixture!.requests()).length;
    await a.channel.sync(a.transport);
    const pushes = (await fixture!.requests()).slice(before).filter((r) => r.path === "/api/sync/push");
    expect(pushes.map((r) => r.changes)).toEqual([1000, 1000, 500]);

    const [big, small] = tags(2, "dev_a", 3_200_000);
    await enqueue(a.db, [big!, { ...small!, data: { ...small!.data, name: "small" } }], null);
    const mark = (await fixture!.requests()).length;
    await a.channel.sync(a.transport);
    expect((await fixture!.requests()).slice(mark).filter((r) => r.path === "/api/sync/push").map((r) => r.changes)).toEqual([1, 1]);
    await b.channel.sync(b.transport);
    expect(await one(b.db, "SELECT COUNT(*) AS n FROM tags")).toEqual({ n: 2500 });
  });
});

describe("faults in a round", () => {
  it("keeps the outbox when the remote fails, and drops it when the channel is read-only while the pull still runs", async () => {
    const [a, b] = await pair();
    await putTask(b.db, "t9", "l1", "From B", stamp(4));
    await b.channel.sync(b.transport);
    await putTask(a.db, "t2", "l1", "Queued", stamp(4));
    await fixture!.fault("server_error", { path: "/api/sync/push" });
    await expect(a.channel.sync(a.transport)).rejects.toMatchObject({ kind: "http", status: 500 });
    expect(await a.channel.pendingCount()).toBe(1);

    await fixture!.fault("read_only", { path: "/api/sync/push" });
    const quiet = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await expect(a.channel.sync(a.transport)).resolves.toMatchObject({ pushed: 0 });
    quiet.mockRestore();
    expect(a.logs).toContain("[sync] read-only channel, dropping its outbox");
    expect(await a.channel.pendingCount()).toBe(0);
    expect(await one(a.db, "SELECT title FROM tasks WHERE id = 't9'")).toEqual({ title: "From B" });
  });

  it("ends a round whose page does not move the cursor, instead of asking forever", async () => {
    const [a] = await pair();
    await fixture!.fault("repeat_page", { path: "/api/sync/pull", times: 50 });
    const failure = await a.channel.sync(a.transport).catch((e: unknown) => e);
    expect(failure).toEqual(new ParseError("/api/sync/pull"));
    const pulls = (await fixture!.requests()).filter((r) => r.path === "/api/sync/pull").length;
    expect(pulls).toBeLessThan(5);
  });

  it("recovers from an expired cursor through the deletions feed, even when a task comes a page before its list", async () => {
    const [a, b] = await pair(["--page-max", "2"]);
    await putTask(a.db, "t2", "l1", "Second", stamp(2));
    await putList(a.db, "l2", "Later list", stamp(2));
    await putTask(a.db, "t3", "l2", "In later list", stamp(3));
    await a.channel.sync(a.transport);
    await b.channel.sync(b.transport);
    await a.db.execute("UPDATE tasks SET deleted_at = $1, updated_at = $1 WHERE id = 't2'", [stamp(4)]);
    // the list is edited after its task: compaction then serves the task first
    await a.db.execute("UPDATE lists SET title = 'Renamed', updated_at = $1 WHERE id = 'l2'", [stamp(5)]);
    await a.db.execute("UPDATE lists SET title = 'Home 2', updated_at = $1 WHERE id = 'l1'", [stamp(5)]);
    await a.channel.sync(a.transport);
    await fixture!.compact();

    const round = await b.channel.sync(b.transport);
    expect(round.recovered).toBe(true);

    const c = await startDevice("c", fixture!.url, { driver: driverB, file: newStoreFile("c") });
    devices.push(c);
    await c.channel.sync(c.transport);
    expect(await one(c.db, "SELECT list_id FROM tasks WHERE id = 't3'")).toEqual({ list_id: "l2" });
    await a.channel.sync(a.transport);
    await c.channel.sync(c.transport);
    expect(await one(b.db, "SELECT COUNT(*) AS n FROM tasks WHERE id = 't2'")).toEqual({ n: 0 });
    // a keeps its own tombstone of t2; the remote dropped it, so the others never hold it
    const live = async (d: Device) => (await d.wireRows()).filter((r) => (r as { data: { deleted_at?: unknown } }).data.deleted_at == null);
    expect(await live(b)).toEqual(await live(a));
    expect(await live(c)).toEqual(await live(a));
  });
});

describe("starting over", () => {
  it("pulls everything back after a local reset, own changes included", async () => {
    const [a] = await pair();
    const before = await a.wireRows();
    await a.channel.resetLocal();
    expect(await one(a.db, "SELECT COUNT(*) AS n FROM tasks")).toEqual({ n: 0 });
    expect(await a.channel.pendingCount()).toBe(0);
    const round = await a.channel.sync(a.transport);
    expect(round.pulled).toBeGreaterThanOrEqual(2);
    expect(await a.wireRows()).toEqual(before);
    // the epoch is taken: the next rounds filter this replica's own changes again
    expect(await a.db.select("SELECT key, value FROM sync_meta WHERE key LIKE 'rehydrate%' ORDER BY key")).toEqual([
      { key: "rehydrateEpoch", value: "1" },
      { key: "rehydratedEpoch", value: "1" },
    ]);
  });

  it("uploads what a store already holds when it connects, then runs the hook", async () => {
    const [, b] = await pair();
    const c = await startDevice("c", fixture!.url, { driver: driverB, file: newStoreFile("c") });
    devices.push(c);
    await c.db.execute("UPDATE sync_ctl SET applying = 1");
    await putList(c.db, "l9", "Before sync", stamp(3));
    await c.db.execute("UPDATE sync_ctl SET applying = 0");
    expect(await c.channel.pendingCount()).toBe(0);
    const seen: unknown[] = [];
    const round = await c.channel.connect(c.transport, (context) => void seen.push(context.scope));
    expect(round.pushed).toBe(1);
    expect(seen).toEqual([null]);
    await b.channel.sync(b.transport);
    expect(await one(b.db, "SELECT title FROM lists WHERE id = 'l9'")).toEqual({ title: "Before sync" });
    expect(await one(c.db, "SELECT title FROM tasks WHERE id = 't1'")).toEqual({ title: "Milk" });
  });
});
