// The template commands and the window's template store on the real store through the driver.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { readTemplatePayload } from "../../domain/templates";
import type { WriteOp } from "../../domain/writeOps";
import { storeRunners } from "../../runner/testing/storeRunners";
import { createRepositories } from "../../store/repositories/index";
import { startDriver, type Driver } from "../../store/testing/driverHarness";
import { createTemplateStore } from "./templateStore";

vi.setConfig({ testTimeout: 60_000 });

let driver: Driver;
beforeAll(async () => {
  driver = await startDriver();
}, 20_000);
afterAll(async () => {
  await driver?.stop();
});

const seed: WriteOp[] = [
  { kind: "list.insert", row: { id: "list_a", title: "Home", order: 0 } },
  { kind: "task.insert", row: { id: "trip", listId: "list_a", title: "Trip", notes: "Pack light", order: 0 } },
  { kind: "task.insert", row: { id: "book", listId: "list_a", parentId: "trip", title: "Book", effort: 3, estimateSeconds: 1800, order: 0 } },
  { kind: "task.insert", row: { id: "pack", listId: "list_a", parentId: "trip", title: "Pack", notes: "Charger", importance: "high", order: 1 } },
  { kind: "task.insert", row: { id: "go", listId: "list_a", parentId: "trip", title: "Go", order: 2 } },
];

async function openStore() {
  const { db, runner } = await storeRunners(driver, "templates", seed);
  const repos = createRepositories(db);
  const store = createTemplateStore({ list: () => repos.templates.list(), onOwnChange: (h) => runner.onChange(h), onDataChanged: () => () => undefined }, () => undefined);
  await store.reload();
  const run = async (name: string, input: Record<string, unknown>) => {
    const outcome = await runner.run(name, { ...input, templates: store.templates() });
    await store.reload();
    return outcome;
  };
  return { repos, runner, store, run };
}

const childrenOf = (payload: unknown) => readTemplatePayload(payload)!.root.children.map((c) => ({ title: c.title, notes: c.notes, effort: c.effort, estimateSeconds: c.estimateSeconds, importance: c.importance }));

describe("templates on the store", () => {
  it("a delete undone leaves the template live with its payload", async () => {
    const { repos, runner, store, run } = await openStore();
    const saved = await run("template.save", { taskId: "trip", name: "Trip plan" });
    expect(saved).toMatchObject({ ok: true });
    const [template] = store.templates();
    expect(template).toMatchObject({ name: "Trip plan" });
    const before = template!.payload;

    expect(await run("template.delete", { templateId: template!.id })).toMatchObject({ ok: true });
    expect(await repos.templates.list()).toEqual([]);
    expect(await runner.undo()).toMatchObject({ ok: true });
    await store.reload();
    expect(store.templates()).toEqual([expect.objectContaining({ id: template!.id, name: "Trip plan", deletedAt: null, payload: before })]);
  });

  it("editing the sub-tasks to the same titles reordered keeps each child's settings, and new titles are blank", async () => {
    const { store, run } = await openStore();
    await run("template.save", { taskId: "trip", name: "Trip plan" });
    const id = store.templates()[0]!.id;
    const before = Object.fromEntries(childrenOf(store.templates()[0]!.payload).map((c) => [c.title, c]));

    expect(await run("template.editSubtasks", { templateId: id, children: ["Go", "Pack", " Book ", "", "Visa"] })).toMatchObject({ ok: true });
    expect(childrenOf(store.templates()[0]!.payload)).toEqual([
      before.Go,
      before.Pack,
      before.Book,
      { title: "Visa", notes: null, effort: 0, estimateSeconds: null, importance: "none" },
    ]);
  });
});
