// Sharing between two people, each with a real store (the driver), through the fixture server with accounts:
// publishing, joining by code, edits both ways, a viewer's refused writes, faulty listings, the end of a share
// with and without unsent changes, and an owner publishing into a channel that already holds data.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { SqlExecutor } from "../store/executor";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { putList, putTask, stamp } from "../sync/testing/devices";
import { startFixtureServer, type FixtureServer } from "../sync/testing/fixtureServer";
import { readList, readShare, type RemoteShare } from "./api";
import { readJoinCode } from "./codes";
import { createUser, startPerson, type Person } from "./testing/people";

vi.setConfig({ testTimeout: 90_000 });

let driver: Driver;
let fixture: FixtureServer | undefined;
let people: Person[] = [];

beforeAll(async () => {
  driver = await startDriver();
}, 30_000);
afterAll(async () => {
  await driver?.stop();
});
afterEach(async () => {
  for (const p of people) await p.device.close();
  people = [];
  await fixture?.stop();
  fixture = undefined;
});

async function anaAndBadr(): Promise<{ url: string; ana: Person; badr: Person }> {
  fixture = await startFixtureServer(["--auth", "accounts"]);
  await createUser(fixture.url, "ana@example.org", "Ana");
  await createUser(fixture.url, "badr@example.org", "Badr");
  const ana = await startPerson("ana", "ana@example.org", fixture.url, driver);
  const badr = await startPerson("badr", "badr@example.org", fixture.url, driver);
  people.push(ana, badr);
  return { url: fixture.url, ana, badr };
}

const titles = async (db: SqlExecutor, listId?: string) =>
  (
    await db.select(`SELECT title FROM tasks WHERE deleted_at IS NULL${listId ? " AND list_id = $1" : ""} ORDER BY title`, listId ? [listId] : [])
  ).map((r) => r.title);

async function seedGroceries(db: SqlExecutor): Promise<void> {
  await putList(db, "list_groceries", "Groceries", stamp(1));
  await putTask(db, "task_milk", "list_groceries", "Milk", stamp(1));
  await putTask(db, "task_oat", "list_groceries", "Oat milk", stamp(2));
  await db.execute("UPDATE tasks SET parent_id = 'task_milk' WHERE id = 'task_oat'");
  await db.execute("INSERT INTO comments (id, task_id, body, created_at, updated_at) VALUES ('cmt_1', 'task_milk', 'the blue one', $1, $1)", [stamp(3)]);
}

/** Shares a list and answers the share as created. */
async function share(owner: Person, listId: string, title: string): Promise<RemoteShare> {
  const answer = await owner.remote.api.create("list", listId, title);
  expect(answer.status).toBe(201);
  return readShare(answer.body)!;
}

async function editorCode(owner: Person, shareId: string, role: "editor" | "viewer" = "editor"): Promise<string> {
  const answer = await owner.remote.api.createCode(shareId, { role, maxUses: null, expiresAt: null });
  expect(answer.status).toBe(201);
  return (answer.body as { code: string }).code;
}

describe("sharing a list between two people", () => {
  it("publishes, joins by a typed code, carries edits both ways, refuses a viewer's and ends the share keeping Badr's unsent work", async () => {
    const { ana, badr } = await anaAndBadr();
    await seedGroceries(ana.device.db);
    await putList(ana.device.db, "list_private", "Ana's own", stamp(1));
    await putList(ana.device.db, "list_chores", "Chores", stamp(1));
    await putTask(ana.device.db, "task_sweep", "list_chores", "Sweep", stamp(1));
    await ana.sync();
    const groceries = await share(ana, "list_groceries", "Groceries");
    const chores = await share(ana, "list_chores", "Chores");
    await ana.sync();

    // Badr types the code in lower case with a space in the middle
    const code = await editorCode(ana, groceries.id);
    const typed = `${code.slice(0, 4).toLowerCase()} ${code.slice(4).toLowerCase()}`;
    expect(readJoinCode(typed)).toBe(code);
    expect((await badr.remote.api.join(readJoinCode(typed)!)).status).toBe(200);
    expect((await badr.remote.api.join(code)).body).toMatchObject({ error: "already_member" });
    expect((await badr.remote.api.join(await editorCode(ana, chores.id))).status).toBe(200);
    await badr.sync();
    expect(await titles(badr.device.db, "list_groceries")).toEqual(["Milk", "Oat milk"]);
    expect(await badr.device.db.select("SELECT parent_id FROM tasks WHERE id = 'task_oat'")).toEqual([{ parent_id: "task_milk" }]);
    expect(await badr.device.db.select("SELECT body FROM comments")).toEqual([{ body: "the blue one" }]);
    expect(await badr.device.db.select("SELECT role, status FROM shares ORDER BY title")).toEqual([
      { role: "editor", status: "active" },
      { role: "editor", status: "active" },
    ]);

    // his new task and edited title reach Ana
    await putTask(badr.device.db, "task_bread", "list_groceries", "Bread", stamp(10));
    await putTask(badr.device.db, "task_milk", "list_groceries", "Milk (2 l)", stamp(11));
    await badr.sync();
    await ana.sync();
    expect(await titles(ana.device.db, "list_groceries")).toEqual(["Bread", "Milk (2 l)", "Oat milk"]);

    // a put Badr sends through the share's channel never takes over Ana's personal list
    const [row] = await badr.device.db.select("SELECT * FROM lists WHERE id = 'list_groceries'");
    await badr.remote.channel(groceries.id).push([
      { entity: "list", id: "list_private", op: "put", data: { ...row, id: "list_private", title: "Hijacked", updated_at: stamp(50) }, updatedAt: stamp(50), origin: "dev_badr" },
    ]);
    await ana.sync();
    expect(await ana.device.db.select("SELECT title FROM lists WHERE id = 'list_private'")).toEqual([{ title: "Ana's own" }]);

    // as a viewer, his edit is refused by the remote and does not stay as if saved
    expect((await ana.remote.api.setRole(groceries.id, badr.userId, "viewer")).status).toBe(200);
    await badr.sync();
    expect(await badr.device.db.select("SELECT role FROM shares WHERE id = $1", [groceries.id])).toEqual([{ role: "viewer" }]);
    await putTask(badr.device.db, "task_bread", "list_groceries", "Cake", stamp(20));
    await badr.sync();
    expect(badr.readOnly).toEqual([groceries.id]);
    expect(await titles(badr.device.db, "list_groceries")).toEqual(["Bread", "Milk (2 l)", "Oat milk"]);

    // a faulty listing, empty once or malformed once, drops nothing
    await fixture!.fault("empty_list", { path: "/api/shares" });
    await badr.sync();
    await fixture!.fault("bad_shape", { path: "/api/shares" });
    await expect(badr.sync()).rejects.toThrow(/parse/);
    expect(badr.ended).toEqual([]);
    expect(await titles(badr.device.db)).toEqual(["Bread", "Milk (2 l)", "Oat milk", "Sweep"]);

    // editor again: one task moves to his own list, one change stays unsent when Ana stops both shares
    expect((await ana.remote.api.setRole(groceries.id, badr.userId, "editor")).status).toBe(200);
    await badr.sync();
    await putList(badr.device.db, "list_mine", "Mine", stamp(30));
    await badr.device.db.execute("UPDATE tasks SET list_id = 'list_mine', updated_at = $1 WHERE id = 'task_bread'", [stamp(30)]);
    await badr.sync();
    await putTask(badr.device.db, "task_milk", "list_groceries", "Milk (3 l)", stamp(31));
    for (const s of [groceries, chores]) {
      expect((await ana.remote.api.stop(s.id)).status).toBe(200);
      await ana.collab.closeChannel(s.id);
    }
    await badr.sync();

    const copies = await badr.device.db.select("SELECT id, title FROM lists WHERE title LIKE '%no longer shared%'");
    expect(copies).toEqual([{ id: expect.any(String), title: "Groceries (no longer shared)" }]);
    expect(await titles(badr.device.db, String(copies[0]!.id))).toEqual(["Milk (3 l)", "Oat milk"]);
    const [copiedChild] = await badr.device.db.select("SELECT parent_id FROM tasks WHERE list_id = $1 AND title = 'Oat milk'", [copies[0]!.id]);
    expect(await badr.device.db.select("SELECT title FROM tasks WHERE id = $1", [copiedChild!.parent_id])).toEqual([{ title: "Milk (3 l)" }]);
    expect(await badr.device.db.select("SELECT COUNT(*) AS n FROM comments")).toEqual([{ n: 1 }]);
    expect(await titles(badr.device.db, "list_groceries")).toEqual([]);
    expect(await titles(badr.device.db, "list_mine")).toEqual(["Bread"]);
    expect(await badr.device.db.select("SELECT COUNT(*) AS n FROM row_shares")).toEqual([{ n: 0 }]);
    // the copy goes out as his own personal changes
    expect(await badr.device.db.select("SELECT COUNT(*) AS n FROM sync_outbox WHERE share_id IS NOT NULL")).toEqual([{ n: 0 }]);
    expect((await badr.device.db.select("SELECT COUNT(*) AS n FROM sync_outbox WHERE entity = 'task'"))[0]!.n).toBeGreaterThanOrEqual(2);
    expect(badr.ended.map((e) => [e.title, e.madeCopy, e.ownerName, e.reason])).toEqual([
      ["Groceries", true, "Ana", "stopped"],
      ["Chores", false, "Ana", "stopped"],
    ]);
    expect(await badr.device.db.select("SELECT status FROM shares ORDER BY title")).toEqual([{ status: "ended" }, { status: "ended" }]);

    // Ana keeps everything as her own
    expect(await titles(ana.device.db, "list_groceries")).toEqual(["Bread", "Milk (2 l)", "Oat milk"]);
    expect(await ana.device.db.select("SELECT COUNT(*) AS n FROM row_shares")).toEqual([{ n: 0 }]);
    expect(await ana.device.db.select("SELECT COUNT(*) AS n FROM shares")).toEqual([{ n: 0 }]);
  });

  it("lets an owner's second device publish only what the channel did not already hold", async () => {
    const { url, ana } = await anaAndBadr();
    const second = await startPerson("ana2", "ana@example.org", url, driver);
    people.push(second);
    await seedGroceries(ana.device.db);
    await ana.sync();
    await second.sync();
    expect(await titles(second.device.db, "list_groceries")).toEqual(["Milk", "Oat milk"]);
    const groceries = await share(ana, "list_groceries", "Groceries");
    await ana.sync();

    await putTask(second.device.db, "task_eggs", "list_groceries", "Eggs", stamp(40));
    const before = (await fixture!.requests()).length;
    await second.sync();
    const pushes = (await fixture!.requests()).slice(before).filter((r) => r.method === "POST" && r.path === `/api/shares/${groceries.id}/sync/push`);
    expect(pushes.map((p) => p.changes)).toEqual([1]);
    await ana.sync();
    expect(await titles(ana.device.db, "list_groceries")).toEqual(["Eggs", "Milk", "Oat milk"]);
  });

  it("answers the share endpoints with roles enforced", async () => {
    const { url, ana, badr } = await anaAndBadr();
    await seedGroceries(ana.device.db);
    const groceries = await share(ana, "list_groceries", "Groceries");
    const api = badr.remote.api;
    // not a member yet
    expect((await api.members(groceries.id)).status).toBe(403);
    expect((await api.join("ZZZZZZZZ")).status).toBe(404);
    // an e-mail invitation, accepted
    expect((await ana.remote.api.invite(groceries.id, "BADR@example.org", "viewer")).status).toBe(201);
    expect((await ana.remote.api.invite(groceries.id, "badr@example.org", "viewer")).status).toBe(409);
    const [invitation] = readList((await api.invitations()).body, (v) => v as { code: string; title: string })!;
    expect(invitation).toMatchObject({ title: "Groceries", role: "viewer", inviter: { displayName: "Ana" } });
    expect((await api.accept(invitation!.code)).status).toBe(200);
    expect(readList((await api.list()).body, readShare)).toEqual([expect.objectContaining({ role: "viewer", owner: expect.objectContaining({ displayName: "Ana" }) })]);
    // a viewer manages nothing and may not push
    expect((await api.invites(groceries.id)).status).toBe(403);
    expect((await api.setRole(groceries.id, ana.userId, "viewer")).status).toBe(403);
    await expect(badr.remote.channel(groceries.id).push([])).rejects.toMatchObject({ kind: "read_only" });
    // a limited code runs out
    const once = (await ana.remote.api.createCode(groceries.id, { role: "editor", maxUses: 1, expiresAt: null })).body as { code: string };
    await createUserAndJoin(url, once.code, 200);
    await createUserAndJoin(url, once.code, 409);
    // removed, he gets 403 and share_ended; after the stop, 404
    expect((await ana.remote.api.removeMember(groceries.id, badr.userId)).status).toBe(200);
    expect((await api.members(groceries.id)).status).toBe(403);
    await expect(badr.remote.channel(groceries.id).pull(0, 10)).rejects.toMatchObject({ kind: "share_ended" });
    expect((await ana.remote.api.stop(groceries.id)).status).toBe(200);
    expect((await ana.remote.api.members(groceries.id)).status).toBe(404);
    expect((await api.list()).body).toEqual([]);
  });
});

let extra = 0;
async function createUserAndJoin(url: string, code: string, status: number): Promise<void> {
  const email = `guest${++extra}@example.org`;
  await createUser(url, email, `Guest ${extra}`);
  const guest = await startPerson(`guest${extra}`, email, url, driver);
  people.push(guest);
  expect((await guest.remote.api.join(code)).status).toBe(status);
}
