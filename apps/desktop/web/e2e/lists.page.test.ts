// The lists and their rows in Chromium, over the scripted in-memory workspace of e2e/ui/shell.tsx: leaving a
// list, the undo key, and the row's keys and menus. Screenshots go to e2e/shots/.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";

const SHOTS = resolve(import.meta.dirname, "shots");
let session: PageSession;
beforeAll(async () => {
  session = await startSession();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

/** The shell on a fresh page at `address`, and the page's uncaught errors as they come. */
async function openList(fixture: Record<string, unknown>, address: string): Promise<{ page: Page; errors: string[] }> {
  const page = await session.context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.setViewportSize({ width: 1400, height: 860 });
  await page.goto(new URL("/e2e/dist-ui/index.html?label=main", session.base).toString());
  await page.waitForFunction(() => document.title === "ui ready");
  await page.evaluate((at) => (localStorage.clear(), history.replaceState(null, "", `#${at}`)), address);
  await page.evaluate((f) => window.__ui.shell(f), fixture);
  return { page, errors };
}

const TASKS = { lists: [["L1", "Home"], ["L2", "Work"]], tasks: [{ title: "Pay rent" }, { title: "Call the bank" }, { title: "Book tickets" }] };

describe("leaving a list", () => {
  it.each(["upcoming", "calendar", "activity"])("by the side bar shows %s and throws nothing", async (view) => {
    const { page, errors } = await openList(TASKS, "/workspace/lists/L1");
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    await page.click(`.sidebar [data-nav=${view}]`);
    await page.waitForFunction((v) => location.hash.startsWith(`#/${v}`), view, { timeout: 5000 });
    expect(await page.evaluate(() => window.__ui.current!.router.route().view)).toBe(view);
    await page.waitForFunction(() => document.querySelector("#content")?.getAttribute("data-view") !== "workspace", undefined, { timeout: 5000 });
    expect(await page.locator("[data-task-id]").count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe("the undo key", () => {
  it.each([
    ["a task row", "[data-task-id=t1] [data-task-title]", 1],
    ["the quick-add field", ".quick-add__input", 0],
  ])("Ctrl+Z with the focus on %s", async (_place, focus, undos) => {
    const { page } = await openList(TASKS, "/workspace/lists/L1");
    await page.locator("[data-task-id=t1]").waitFor({ timeout: 5000 });
    await page.locator(focus).first().focus();
    await page.keyboard.press("Control+z");
    await page.waitForTimeout(100);
    const calls = await page.evaluate(() => window.__ui.current!.calls.map((c) => c.name));
    expect(calls.filter((name) => name === "undo")).toHaveLength(undos);
    await page.close();
  });
});

const commandsOf = (page: Page) => page.evaluate(() => window.__ui.current!.calls.map((c) => ({ name: c.name, input: c.input })));

describe("a focused row's keys", () => {
  it.each([
    ["x", { name: "view.toggleDone", input: { taskId: "t1" } }],
    ["Delete", { name: "task.delete", input: { taskIds: ["t1"] } }],
    ["Control+d", { name: "task.duplicate", input: { taskId: "t1", title: "Call the bank (copy)" } }],
    ["Alt+ArrowUp", { name: "sub.reorder", input: { taskId: "t1", listId: "L1", direction: "up" } }],
    ["Alt+ArrowDown", { name: "sub.reorder", input: { taskId: "t1", listId: "L1", direction: "down" } }],
    ["Control+]", { name: "sub.indent", input: { taskId: "t1", listId: "L1" } }],
  ])("%s runs its command", async (key, command) => {
    const { page } = await openList(TASKS, "/workspace/lists/L1");
    await page.locator("[data-task-id=t1] [data-task-title]").focus();
    await page.keyboard.press(key);
    await page.waitForFunction((name) => window.__ui.current!.calls.some((c) => c.name === name), command.name, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([command]);
    await page.close();
  });

  it.each([
    ["Alt+ArrowUp on the first row", "t0", "Alt+ArrowUp"],
    ["Control+[ on a top-level row", "t1", "Control+["],
    ["x while renaming", "t1", "F2"],
  ])("%s runs nothing", async (_case, id, key) => {
    const { page } = await openList(TASKS, "/workspace/lists/L1");
    await page.locator(`[data-task-id=${id}] [data-task-title]`).focus();
    await page.keyboard.press(key);
    if (key === "F2") await page.keyboard.press("x");
    await page.waitForTimeout(150);
    expect(await commandsOf(page)).toEqual([]);
    await page.close();
  });
});

describe("the row menu", () => {
  const itemsOf = (page: Page) => page.locator("[role=menu] [role=menuitem]").evaluateAll((items) => items.map((item) => item.getAttribute("data-item")));

  it("opens on Shift+F10 with every entry for an editor, and runs the one picked", async () => {
    const { page } = await openList(TASKS, "/workspace/lists/L1");
    await page.locator("[data-task-id=t1] [data-task-title]").focus();
    await page.keyboard.press("Shift+F10");
    await page.locator("[role=menu]").waitFor({ timeout: 5000 });
    expect(await itemsOf(page)).toEqual(["open", "rename", "done", "up", "down", "indent", "outdent", "duplicate", "openWindow", "copyLink", "delete"]);
    await page.click("[role=menu] [data-item=openWindow]");
    expect(await commandsOf(page)).toEqual([{ name: "openTaskWindow", input: "t1" }]);
    await page.close();
  });

  it("gives a viewer Open, Open in new window and Copy link, and a link copied says so", async () => {
    const { page } = await openList({ ...TASKS, viewerLists: ["L1"] }, "/workspace/lists/L1");
    await session.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.click("[data-task-id=t1] [data-row-actions]");
    await page.locator("[role=menu]").waitFor({ timeout: 5000 });
    expect(await itemsOf(page)).toEqual(["open", "openWindow", "copyLink"]);
    await page.click("[role=menu] [data-item=copyLink]");
    await page.getByText("Copied").waitFor({ timeout: 5000 });
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("nimbra-e2e://tasks/t1");
    // A viewer's keys change nothing.
    await page.locator("[data-task-id=t1] [data-task-title]").focus();
    await page.keyboard.press("x");
    await page.keyboard.press("Delete");
    await page.waitForTimeout(150);
    expect(await commandsOf(page)).toEqual([]);
    await page.close();
  });
});
