// The start sweep of the attachments folder on real stores through the driver: one folder serves this device's
// store and every source's replica, so a file goes only when no store references it and its undo time is over.
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { Id } from "../domain/model";
import type { PageBridge } from "../platform/bridge";
import { createFilesMember } from "../platform/files";
import { openStoreExecutor } from "../store/executor";
import { migrateStore } from "../store/migrations/runner";
import { createRepositories, type Repositories } from "../store/repositories/index";
import { startDriver, type Driver } from "../store/testing/driverHarness";
import { TEST_ORIGIN } from "../store/testing/stores";
import { createAttachmentService } from "./attachmentFiles";
import { otherStoresAttachmentIds } from "./otherStores";

vi.setConfig({ testTimeout: 60_000 });

let driver: Driver;
beforeAll(async () => {
  driver = await startDriver();
}, 20_000);
afterAll(async () => {
  await driver?.stop();
});

const NOW = Date.parse("2025-03-10T12:00:00.000Z");
const att = (n: number) => `att_00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
const folder = () => join(driver.dataRoot, "attachments");
const fileOf = (id: Id) => join(folder(), `${id}-a.txt`);

/**
 * A migrated store with one task; `files` are attachments with a copy in the folder, `deletedAt` when removed.
 * Closed after, as a replica is while another source is open.
 */
async function seedStore(file: string, files: { id: Id; deletedAt?: number }[], keepOpen = false): Promise<Repositories> {
  const db = openStoreExecutor(file, driver.bridge());
  await migrateStore(db, { origin: TEST_ORIGIN });
  let at = NOW;
  const repos = createRepositories(db, { clock: { now: () => new Date(at).toISOString() } });
  await repos.apply([
    { kind: "list.insert", row: { id: "list_a", title: "Home", order: 0 } },
    { kind: "task.insert", row: { id: "t1", listId: "list_a", title: "Trip", order: 0 } },
  ], { now: new Date(NOW).toISOString(), origin: "firstRun", system: true });
  mkdirSync(folder(), { recursive: true });
  for (const f of files) {
    writeFileSync(fileOf(f.id), "x");
    await repos.apply([{ kind: "attachment.insert", row: { id: f.id, taskId: "t1", name: "a.txt", sizeBytes: 1, localPath: fileOf(f.id) } }], { now: new Date(NOW).toISOString(), origin: "firstRun", system: true });
    if (f.deletedAt !== undefined) {
      at = f.deletedAt;
      await repos.attachments.remove(f.id);
      at = NOW;
    }
  }
  if (!keepOpen) await db.close();
  return repos;
}

function sweeper(repos: Repositories, openFile: string) {
  const bridge = driver.bridge();
  const page: PageBridge = { windowLabel: "main", invoke: (cmd, args) => bridge.invoke(cmd, args), listen: () => () => undefined, emitTo: async () => undefined };
  const removed: Id[] = [];
  const service = createAttachmentService({
    files: createFilesMember(page, new Set()).attachments,
    opener: { revealInFolder: async () => undefined },
    async run(name, input) {
      if (name !== "desktop.attachment.file-remove") return false;
      const { id } = input as { id: Id };
      removed.push(id);
      await repos.attachments.removeLocalFile(id);
      return true;
    },
    canEdit: () => true,
    liveAttachmentIds: async () => [],
    localFiles: () => repos.attachments.localFiles(),
    newId: () => att(999),
    otherSourcesIds: () => otherStoresAttachmentIds({ bridge, openFile }),
    allowReveal: () => undefined,
    notices: { error: () => undefined },
    now: () => NOW,
    log: () => undefined,
  });
  return { service, removed };
}

const present = () => readdirSync(folder()).sort();

describe("the start sweep", () => {
  it("keeps the files of every store present and of removals still inside their undo time; the rest go", async () => {
    const repos = await seedStore("nimbra.db", [{ id: att(1) }, { id: att(2), deletedAt: NOW - 60_000 }, { id: att(3), deletedAt: NOW - 2_000 }], true);
    // A server source's replica and an unregistered one left behind: both still reference their copies.
    await seedStore("nimbra-src-ds_lab.db", [{ id: att(4) }, { id: att(5), deletedAt: NOW - 60_000 }]);
    await seedStore("nimbra-src-online.db", [{ id: att(6) }]);
    writeFileSync(join(folder(), `${att(7)}-orphan.txt`), "x");
    writeFileSync(join(folder(), "stray.bin"), "x");

    const { service, removed } = sweeper(repos, "nimbra.db");
    await service.sweep();

    expect(present()).toEqual([1, 3, 4, 5, 6].map((n) => `${att(n)}-a.txt`));
    // The removal past its undo time lost its file and its file row; the recent one keeps both.
    expect(removed).toEqual([att(2)]);
    expect([...(await repos.attachments.localFiles()).keys()]).toEqual([att(1), att(3)]);
  });

  it("deletes nothing while any other store cannot be read", async () => {
    writeFileSync(join(folder(), `${att(8)}-orphan.txt`), "x");
    writeFileSync(join(driver.dataRoot, "nimbra-src-ds_bad.db"), "not a database, just text that fills a page ".repeat(200));
    const repos = createRepositories(openStoreExecutor("nimbra.db", driver.bridge()), { clock: { now: () => new Date(NOW).toISOString() } });
    const before = present();

    const { service, removed } = sweeper(repos, "nimbra.db");
    await service.sweep();

    expect(before).toContain(`${att(8)}-orphan.txt`);
    expect(present()).toEqual(before);
    expect(removed).toEqual([]);
    expect(existsSync(join(driver.dataRoot, "nimbra-src-ds_bad.db"))).toBe(true);
  });
});
