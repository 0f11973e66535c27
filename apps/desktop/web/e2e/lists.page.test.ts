// The lists and their rows in Chromium, over the scripted in-memory workspace of e2e/ui/shell.tsx: leaving a
// list, the undo key, and the row's keys and menus. Screenshots go to e2e/shots/.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { openShellPage } from "./shellPage";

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
    expect(await itemsOf(page)).toEqual(["open", "rename", "done", "moveTo", "addToLists", "up", "down", "indent", "outdent", "duplicate", "openWindow", "copyLink", "delete"]);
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

describe("dragging rows", () => {
  const FOUR = { lists: [["L1", "Home"], ["L2", "Work"], ["L3", "Shared"]], viewerLists: ["L3"], tasks: [{ title: "Pay rent" }, { title: "Call the bank" }, { title: "Book tickets" }, { title: "Water plants" }] };
  const box = async (page: Page, selector: string) => (await page.locator(selector).boundingBox())!;
  /** Presses the mouse on a row's handle and moves it to `y` px from the top of `target`'s box. */
  async function dragTo(page: Page, sourceId: string, target: string, y: number | null) {
    const handle = await box(page, `[data-task-id=${sourceId}] .task-row__handle`);
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    const to = await box(page, target);
    await page.mouse.move(to.x + to.width / 2, to.y + (y ?? to.height / 2), { steps: 6 });
  }
  const classesOf = (page: Page, id: string) => page.locator(`[data-task-id=${id}]`).getAttribute("class");
  const fixRowHeights = (page: Page) => page.addStyleTag({ content: ".task-row { block-size: 48px; min-block-size: 48px; box-sizing: border-box; }" });

  it.each([
    [10, "is-drop-before", "before"],
    [24, "is-drop-into", "into"],
    [40, "is-drop-after", "after"],
  ])("over a 48 px row at y = %s the row shows %s and the drop runs view.drop %s", async (y, mark, zone) => {
    const { page } = await openList(FOUR, "/workspace/lists/L1");
    await fixRowHeights(page);
    await dragTo(page, "t0", "[data-task-id=t2]", y);
    expect(await classesOf(page, "t2")).toContain(mark);
    expect(await classesOf(page, "t0")).toContain("is-dragging");
    await page.mouse.up();
    await page.waitForFunction(() => window.__ui.current!.calls.length > 0, undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([{ name: "view.drop", input: { taskId: "t0", listId: "L1", targetId: "t2", zone } }]);
    await page.close();
  });

  it("refuses a drop into the row's own sub-task beside that row, announces it and runs nothing", async () => {
    const nested = { tasks: [{ title: "Move house" }, { title: "Pack books", parentId: "t0", order: 0 }, { title: "Sell car" }] };
    const { page } = await openList(nested, "/workspace/lists/L1");
    await page.locator("[data-task-id=t1]").waitFor({ timeout: 5000 });
    await dragTo(page, "t0", "[data-task-id=t1]", null);
    await expect(page.locator("[data-task-id=t1] [data-drop-refusal]").textContent()).resolves.toBe("A task can’t go inside its own sub-task");
    await page.waitForFunction(() => document.querySelector("[data-announce=assertive]")?.textContent === "Can’t drop here: A task can’t go inside its own sub-task", undefined, { timeout: 5000 });
    await page.screenshot({ path: resolve(SHOTS, "lists-drop-refused.png") });
    await page.mouse.up();
    await page.waitForTimeout(150);
    expect(await commandsOf(page)).toEqual([]);
    expect(await page.locator("[data-drop-refusal]").count()).toBe(0);
    await page.close();
  });

  it.each([
    ["en", "right"],
    ["ar", "left"],
  ] as const)("in %s a refusal's note hangs just under the row that refuses, at its %s end", async (language, end) => {
    const nested = { tasks: [{ title: "Move house" }, { title: "Pack books", parentId: "t0", order: 0 }, { title: "Sell car" }] };
    const page = await openShellPage(session, nested, { language, address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t2]").waitFor({ timeout: 5000 });
    await dragTo(page, "t0", "[data-task-id=t1]", null);
    await page.locator("[data-task-id=t1] [data-drop-refusal]").waitFor({ timeout: 5000 });
    const row = await box(page, "[data-task-id=t1]");
    const note = await box(page, "[data-task-id=t1] [data-drop-refusal]");
    expect(Math.abs(note.y - (row.y + row.height))).toBeLessThanOrEqual(1);
    const inset = end === "right" ? row.x + row.width - (note.x + note.width) : note.x - row.x;
    expect(inset).toBeGreaterThan(0);
    expect(inset).toBeLessThanOrEqual(16);
    await page.mouse.up();
    await page.close();
  });

  it.each([
    [false, { name: "list.dropTask", input: { taskId: "t0", fromListId: "L1", toListId: "L2", keep: false } }],
    [true, { name: "list.dropTask", input: { taskId: "t0", fromListId: "L1", toListId: "L2", keep: true } }],
  ])("onto another list (Ctrl %s) runs list.dropTask", async (ctrl, command) => {
    const { page } = await openList(FOUR, "/workspace/lists/L1");
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    await dragTo(page, "t0", ".lists-column [data-list=L2]", null);
    if (ctrl) await page.keyboard.down("Control");
    await page.mouse.up();
    if (ctrl) await page.keyboard.up("Control");
    await page.waitForFunction(() => window.__ui.current!.calls.length > 0, undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([command]);
    await page.close();
  });

  it("refuses a list the user only views", async () => {
    const { page } = await openList(FOUR, "/workspace/lists/L1");
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    await dragTo(page, "t0", ".lists-column [data-list=L3]", null);
    expect(await page.locator(".lists-column [data-list=L3]").getAttribute("class")).toContain("is-drop-refused");
    await page.mouse.up();
    await page.waitForTimeout(150);
    expect(await commandsOf(page)).toEqual([]);
    await page.close();
  });

  const announced = (page: Page) => page.evaluate(() => document.querySelector("[data-announce=polite]")?.textContent ?? "");

  it("walks by keyboard: the first of four rows picked up and moved down is at position 2 of 4, and drops there", async () => {
    const { page } = await openList(FOUR, "/workspace/lists/L1");
    await page.locator("[data-task-id=t0] .task-row__handle").focus();
    await page.keyboard.press("Space");
    await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() => document.querySelector("[data-announce=polite]")?.textContent === "Position 2 of 4", undefined, { timeout: 5000 });
    await page.keyboard.press("ArrowRight");
    expect(await announced(page)).toBe("Position 2 of 4 · Sub-task of “Call the bank”");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__ui.current!.calls.length > 0, undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([{ name: "view.drop", input: { taskId: "t0", listId: "L1", targetId: "t1", zone: "after" } }]);
    expect(await announced(page)).toBe("Dropped “Pay rent” at position 2 of 4.");
    await page.close();
  });

  it("deepens with ArrowLeft in right to left, and Escape puts the row back", async () => {
    const { page } = await openList(FOUR, "/workspace/lists/L1");
    await page.evaluate(() => (document.documentElement.dir = "rtl"));
    await page.locator("[data-task-id=t1] .task-row__handle").focus();
    await page.keyboard.press("Space");
    await page.keyboard.press("ArrowLeft");
    await page.waitForFunction(() => document.querySelector("[data-announce=polite]")?.textContent?.includes("Sub-task of “Pay rent”"), undefined, { timeout: 5000 });
    await page.keyboard.press("Escape");
    expect(await announced(page)).toBe("Move canceled. “Call the bank” is back where it was.");
    expect(await commandsOf(page)).toEqual([]);
    await page.close();
  });
});

describe("deleting a list", () => {
  const SPREAD = {
    lists: [["L1", "Home"], ["L2", "Work"], ["L3", "Errands"]],
    tasks: [{ title: "Pay rent" }, { title: "Call the bank" }, { title: "Book tickets" }, { title: "Water plants" }],
    alsoIn: [["t1", "L2"], ["t3", "L3"]],
  };
  const linesOf = (page: Page) => page.locator("[data-consequences] li").allTextContents();

  it("says which tasks go and which stay, then deletes and opens the next list", async () => {
    const { page } = await openList(SPREAD, "/workspace/lists/L1");
    await page.click(".lists-column [data-list-actions=L1]");
    expect(await page.locator("[role=menu] [role=menuitem]").evaluateAll((items) => items.map((i) => i.getAttribute("data-item")))).toEqual(["rename-list", "color", "add-to-projects", "list-up", "list-down", "delete-list"]);
    await page.click("[role=menu] [data-item=delete-list]");
    await page.locator("[role=alertdialog]").waitFor({ timeout: 5000 });
    await expect(page.locator("[role=alertdialog] .dialog__title").textContent()).resolves.toBe("Delete “Home”?");
    expect(await linesOf(page)).toEqual([
      "2 tasks in this list will be deleted",
      "Their sub-tasks, comments and attachments go with them",
      "2 tasks that are also in other lists are kept there",
      "This can’t be undone.",
    ]);
    await page.screenshot({ path: resolve(SHOTS, "lists-delete-dialog.png") });
    await page.click("[data-action=confirm-delete-list]");
    await page.waitForFunction(() => (window.__ui.current!.router.route() as { list?: string }).list === "L2", undefined, { timeout: 5000 });
    const [command] = await commandsOf(page);
    expect(command).toMatchObject({ name: "list.delete", input: { listId: "L1", confirmation: { kind: "list", id: "L1" } } });
    expect(await page.locator("[role=alertdialog]").count()).toBe(0);
    await page.close();
  });

  it("keeps the open list and the dialog with its error when the deletion fails", async () => {
    const { page } = await openList({ ...SPREAD, answers: { "list.delete": [false] } }, "/workspace/lists/L3");
    await page.click(".lists-column [data-list-actions=L1]");
    await page.click("[role=menu] [data-item=delete-list]");
    await page.click("[data-action=confirm-delete-list]");
    await page.locator("[role=alertdialog] [role=alert]").waitFor({ timeout: 5000 });
    await expect(page.locator("[role=alertdialog] [role=alert]").textContent()).resolves.toBe("Couldn’t delete the list. Nothing was deleted. Try again.");
    expect(await page.evaluate(() => (window.__ui.current!.router.route() as { list?: string }).list)).toBe("L3");
    await page.close();
  });

  it("moves a list a step with Alt+Down and says where it is, and not past the top with Alt+Up", async () => {
    const { page } = await openList(SPREAD, "/workspace/lists/L1");
    await page.locator(".lists-column [data-list=L1]").focus();
    await page.keyboard.press("Alt+ArrowUp");
    await page.keyboard.press("Alt+ArrowDown");
    await page.waitForFunction(() => document.querySelector("[data-announce=polite]")?.textContent === "Home, position 2 of 3", undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([{ name: "nav.reorder", input: { kind: "list", id: "L1", direction: "down" } }]);
    await page.close();
  });

  it("offers a viewer of a shared list no deletion", async () => {
    const { page } = await openList({ ...SPREAD, viewerLists: ["L2"] }, "/workspace/lists/L1");
    await page.click(".lists-column [data-list-actions=L2]");
    expect(await page.locator("[role=menu] [role=menuitem]").evaluateAll((items) => items.map((i) => i.getAttribute("data-item")))).toEqual(["list-up", "list-down"]);
    await page.close();
  });
});

describe("searching a list", () => {
  it("filters the list by the typed words once typing pauses", async () => {
    const { page } = await openList(TASKS, "/workspace/lists/L1");
    await page.locator("[data-task-id=t2]").waitFor({ timeout: 5000 });
    await page.fill(".list-tools__search", "bank");
    await page.waitForFunction(() => document.querySelectorAll("[data-task-id]").length === 1, undefined, { timeout: 5000 });
    expect(await page.locator("[data-task-id=t1]").count()).toBe(1);
    await page.close();
  });
});
