// Seeding and removing the sample workspace against the real store through the driver.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { fixedZone } from "../domain/dates";
import { deterministicIdGenerator } from "../domain/ids";
import type { SqlExecutor } from "../store/executor";
import { createRepositories, type Repositories } from "../store/repositories";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { openMigratedStore } from "../store/testing/stores";
import { buildSampleOps, checkSampleDocument, seedSample, sampleId } from "./seed";
import { SAMPLE_DOCUMENT } from "./document";
import { deleteSampleData, hasSampleData, rescueListFor } from "./remove";

vi.setConfig({ testTimeout: 60_000 });

const NOW = "2027-03-10T08:00:00.000Z";
const ZONE = fixedZone(180);

let driver: Driver;
const executors: SqlExecutor[] = [];

beforeAll(async () => {
  driver = await startDriver();
}, 20_000);

afterAll(async () => {
  for (const db of executors) await db.close();
  await driver?.stop();
});

async function store(): Promise<{ db: SqlExecutor; repos: Repositories }> {
  const db = await openMigratedStore(driver, "sample");
  executors.push(db);
  return { db, repos: createRepositories(db, { ids: deterministicIdGenerator(), clock: { now: () => NOW } }) };
}

const count = async (db: SqlExecutor, table: string) =>
  Number((await db.select(`SELECT count(*) AS n FROM ${table} WHERE deleted_at IS NULL AND is_sample = 1`))[0]!.n);

describe("seeding", () => {
  it("seeds the workspace once, in English and in Arabic on the same dates", async () => {
    const seeded: Record<string, { db: SqlExecutor; repos: Repositories }> = {};
    for (const lang of ["en", "ar"] as const) {
      const s = await store();
      expect(await seedSample(s.repos, { lang, now: NOW, deviceId: "device-test", zone: ZONE })).toEqual({ seeded: true });
      const counts = Object.fromEntries(
        await Promise.all(["projects", "lists", "tags", "tasks", "smart_lists", "templates"].map(async (t) => [t, await count(s.db, t)])),
      );
      expect(counts).toEqual({ projects: 4, lists: 8, tags: 6, tasks: 29, smart_lists: 2, templates: 3 });
      expect(await seedSample(s.repos, { lang, now: NOW, deviceId: "device-test", zone: ZONE })).toEqual({ seeded: false });
      expect(await count(s.db, "tasks")).toBe(29);
      seeded[lang] = s;
    }
    const rows = (s: { db: SqlExecutor }) =>
      s.db.select("SELECT id, title, due_date, due_time, start_date, reminder_offset_min, list_id, parent_id FROM tasks ORDER BY id");
    const en = await rows(seeded.en!);
    const ar = await rows(seeded.ar!);
    expect(ar.map(({ title: _t, ...rest }) => rest)).toEqual(en.map(({ title: _t, ...rest }) => rest));
    const budget = (list: typeof en) => list.find((t) => t.id === sampleId.task("t-budget"))!;
    expect(budget(en)).toMatchObject({ title: "Prepare the Q4 budget", due_date: "2027-03-10", due_time: "14:00", reminder_offset_min: 30 });
    expect(budget(ar).title).toBe("إعداد ميزانية الربع الرابع");
    // The weekly sync moves forward to a Monday; the plain timed task gets the default reminder.
    const sync = en.find((t) => t.id === sampleId.task("t-sync"))!;
    expect(new Date(`${String(sync.due_date)}T00:00:00Z`).getUTCDay()).toBe(1);
    expect(en.find((t) => t.id === sampleId.task("t-call"))!.reminder_offset_min).toBe(5);
    // Reminders that fire before tomorrow are marked fired; later ones are left for the planner.
    const ledger = await seeded.en!.db.select("SELECT task_id FROM reminder_ledger ORDER BY task_id");
    expect(ledger.map((r) => r.task_id)).toContain(sampleId.task("t-budget"));
    expect(ledger.map((r) => r.task_id)).not.toContain(sampleId.task("t-dentist"));
  });

  it("uses the store's default list and a tag of the same name", async () => {
    const { db, repos } = await store();
    await repos.apply(
      [
        { kind: "list.insert", row: { id: "list_inbox", title: "Inbox", isDefault: true } },
        { kind: "tag.insert", row: { id: "tg_mine", name: "Bills", color: null, isSample: false, extra: null, updatedAt: NOW, deletedAt: null } },
      ],
      { now: NOW, origin: "test" },
    );
    await seedSample(repos, { lang: "en", now: NOW, deviceId: "device-test", zone: ZONE });
    expect(await db.select("SELECT id FROM lists WHERE id = $1", [sampleId.list("l-mine")])).toEqual([]);
    expect(await db.select("SELECT list_id FROM tasks WHERE id = $1", [sampleId.task("t-passport")])).toEqual([{ list_id: "list_inbox" }]);
    expect(await db.select("SELECT tag_id FROM task_tags WHERE task_id = $1", [sampleId.task("t-rent")])).toEqual([{ tag_id: "tg_mine" }]);
  });

  it("names a missing member of the document", () => {
    const { tasks: _tasks, ...broken } = SAMPLE_DOCUMENT;
    expect(() => checkSampleDocument(broken)).toThrow('demo snapshot: bad or missing "tasks"');
    expect(() => buildSampleOps({ lang: "en", now: NOW, deviceId: "d", ids: deterministicIdGenerator() }, { ...SAMPLE_DOCUMENT, today: "2026-09-30" })).toThrow(
      '"today"',
    );
  });
});

describe("deleting the sample", () => {
  it("keeps what the user added or edited and tombstones the rest", async () => {
    const { db, repos } = await store();
    await repos.apply([{ kind: "list.insert", row: { id: "list_inbox", title: "Inbox", isDefault: true } }], { now: NOW, origin: "test" });
    await seedSample(repos, { lang: "en", now: NOW, deviceId: "device-test", zone: ZONE });
    expect(await hasSampleData(repos)).toBe(true);
    await repos.apply(
      [
        { kind: "task.insert", row: { id: "task_mine", listId: sampleId.list("l-groceries"), title: "Olive oil" } },
        { kind: "task.insert", row: { id: "task_sub", listId: "list_inbox", title: "My own step" } },
        { kind: "task.move", updates: [{ id: "task_sub", parentId: sampleId.task("t-budget"), order: 9 }] },
        { kind: "task.update", id: sampleId.task("t-venue"), patch: { title: "Book the venue (edited)" } },
      ],
      { now: NOW, origin: "command" },
    );
    const removal = await deleteSampleData(repos, { rescueListId: "list_inbox", stamp: NOW });

    expect(removal.counts.rescued).toBe(3);
    expect(await hasSampleData(repos)).toBe(false);
    const live = await db.select("SELECT id, parent_id, list_id FROM tasks WHERE deleted_at IS NULL ORDER BY id");
    expect(live).toEqual([
      { id: "task_mine", parent_id: null, list_id: "list_inbox" },
      { id: sampleId.task("t-venue"), parent_id: null, list_id: "list_inbox" },
      { id: "task_sub", parent_id: null, list_id: "list_inbox" },
    ]);
    expect(await db.select("SELECT count(*) AS n FROM lists WHERE deleted_at IS NULL")).toEqual([{ n: 1 }]);
    expect(await db.select("SELECT count(*) AS n FROM list_projects")).toEqual([{ n: 0 }]);
    expect(await seedSample(repos, { lang: "en", now: NOW, deviceId: "device-test", zone: ZONE })).toEqual({ seeded: false });
  });
});

describe("the rescue list", () => {
  const ids = { next: (kind: string) => `${kind}_made` };
  const cases = [
    { name: "this device's default list", synced: false, lists: [{ id: "list_b", isDefault: false, order: 0 }, { id: "list_home", isDefault: true, order: 1 }], want: "list_home", made: 0 },
    { name: "a new default list on this device when none is left", synced: false, lists: [{ id: "list_b", isDefault: false, order: 0 }], want: "list_made", made: 1 },
    { name: "a synced store's first list by order", synced: true, lists: [{ id: "list_z", isDefault: false, order: 0 }, { id: "list_a", isDefault: true, order: 1 }], want: "list_z", made: 0 },
    { name: "none on a synced store without lists of its own", synced: true, lists: [], want: null, made: 0 },
  ];
  it.each(cases)("is $name", async ({ synced, lists, want, made }) => {
    const { db, repos } = await store();
    await repos.apply(lists.map((l) => ({ kind: "list.insert" as const, row: { id: l.id, title: l.id, isDefault: l.isDefault, order: l.order } })), { now: NOW, origin: "test" });
    await seedSample(repos, { lang: "en", now: NOW, deviceId: "device-test", zone: ZONE });
    expect(await rescueListFor(repos, { synced, title: "My tasks", now: NOW, ids })).toBe(want);
    const defaults = await db.select("SELECT id, title FROM lists WHERE deleted_at IS NULL AND is_default = 1 AND is_sample = 0");
    if (made) expect(defaults).toEqual([{ id: "list_made", title: "My tasks" }]);
    expect(await db.select("SELECT count(*) AS n FROM lists WHERE id = 'list_made'")).toEqual([{ n: made }]);
  });
});

