// The lists column in Chromium, over the scripted in-memory workspace of e2e/ui/shell.tsx: projects with their
// lists, the scope a project sets, the list and project menus, deleting a project, creating and searching.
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

// "Home" is in the project "Family" alone, "Work" in both projects, "Errands" in none.
const WORLD = {
  lists: [["L1", "Home"], ["L2", "Work"], ["L3", "Errands"]],
  projects: [["P1", "Family"], ["P2", "Office"]],
  listProjects: [["L1", "P1"], ["L2", "P1"], ["L2", "P2"]],
  tasks: [
    { title: "Pay rent", listId: "L1" },
    { title: "Fix the tap", listId: "L1" },
    { title: "Buy washers", listId: "L1", parentId: "t1", order: 0 },
    { title: "Send the report", listId: "L2" },
    { title: "Post the parcel", listId: "L3" },
  ],
};

async function open(address: string, fixture: Record<string, unknown> = WORLD, language: "en" | "ar" = "en"): Promise<Page> {
  const page = await openShellPage(session, fixture, { address, language });
  await page.locator(".lists-column [data-list=all]").waitFor({ timeout: 5000 });
  return page;
}
const calls = (page: Page) => page.evaluate(() => window.__ui.current!.calls.map((c) => ({ name: c.name, input: c.input })));
const waitCall = (page: Page, name: string) => page.waitForFunction((n) => window.__ui.current!.calls.some((c) => c.name === n), name, { timeout: 5000 });
/** Text without the marks that isolate the user's names. */
const plain = (text: string | null) => (text ?? "").replace(/[\u2066-\u2069]/g, "");
const texts = async (page: Page, selector: string) => (await page.locator(selector).evaluateAll((els) => els.map((el) => el.textContent?.trim() ?? ""))).map(plain);

describe("projects and their lists", () => {
  it("shows each project with its lists, then the lists of no project, each with its open count", async () => {
    const page = await open("/workspace/all");
    expect(await texts(page, ".lists-column [data-project] .lists-column__name")).toEqual(["Family", "Office"]);
    expect(await page.locator("[data-group=P1] [data-list]").evaluateAll((els) => els.map((el) => el.getAttribute("data-list")))).toEqual(["L1", "L2"]);
    expect(await page.locator("[data-group=P2] [data-list]").evaluateAll((els) => els.map((el) => el.getAttribute("data-list")))).toEqual(["L2"]);
    expect(await page.locator("[data-group=none] [data-list]").evaluateAll((els) => els.map((el) => el.getAttribute("data-list")))).toEqual(["L3"]);
    expect(plain(await page.locator("[data-group=P1] [role=group]").getAttribute("aria-label"))).toBe("Lists in Family");
    expect(await page.locator("[data-group=P1] [data-list=L1] .lists-column__count").textContent()).toBe("2 open");
    await page.screenshot({ path: resolve(SHOTS, "lists-column-projects.png") });
    await page.close();
  });

  it("sets the scope when a project's name is chosen, so All lists shows only that project's tasks, and clears it when chosen again", async () => {
    const page = await open("/workspace/all");
    await page.locator("[data-task-id=t4]").waitFor({ timeout: 5000 });
    await page.click(".lists-column [data-project=P2]");
    await page.waitForFunction(() => location.hash.includes("project=P2"), undefined, { timeout: 5000 });
    expect(await page.locator(".lists-column [data-project=P2]").getAttribute("aria-pressed")).toBe("true");
    await page.waitForFunction(() => document.querySelectorAll("[data-task-id]").length === 1, undefined, { timeout: 5000 });
    expect(await page.locator("[data-task-id]").getAttribute("data-task-id")).toBe("t3");
    // A list chosen while a project is in scope keeps the scope.
    await page.click(".lists-column [data-group=P2] [data-list=L2]");
    await page.waitForFunction(() => location.hash.startsWith("#/workspace/lists/L2") && location.hash.includes("project=P2"), undefined, { timeout: 5000 });
    await page.click(".lists-column [data-project=P2]");
    await page.waitForFunction(() => !location.hash.includes("project="), undefined, { timeout: 5000 });
    await page.close();
  });

  it("narrows to the lists and projects whose names match the search", async () => {
    const page = await open("/workspace/all");
    await page.fill("[data-column-search]", "err");
    await page.waitForFunction(() => document.querySelectorAll(".lists-column [data-list]:not([data-list=all])").length === 1, undefined, { timeout: 5000 });
    expect(await page.locator(".lists-column [data-group=none] [data-list]").getAttribute("data-list")).toBe("L3");
    // A matching project keeps all its lists.
    await page.fill("[data-column-search]", "offi");
    await page.waitForFunction(() => document.querySelector(".lists-column [data-project=P2]") !== null && document.querySelector(".lists-column [data-project=P1]") === null, undefined, { timeout: 5000 });
    expect(await page.locator("[data-group=P2] [data-list]").count()).toBe(1);
    await page.close();
  });

  it("creates a project inline, saying what is missing when the name is empty", async () => {
    const page = await open("/workspace/all");
    await page.click("[data-action=new-project]");
    await page.locator("[data-new-project]").press("Enter");
    expect(await page.locator(".lists-column .field-error").textContent()).toBe("Give the project a name.");
    await page.locator("[data-new-project]").fill("  Garden ");
    await page.locator("[data-new-project]").press("Enter");
    await waitCall(page, "project.create");
    expect(await calls(page)).toEqual([{ name: "project.create", input: { name: "Garden" } }]);
    await page.close();
  });

  it("creates a list in the project in scope, and says so", async () => {
    const page = await open("/workspace/all?project=P2");
    await page.click("[data-action=new-list]");
    expect(await page.locator("[data-joins-scope]").textContent()).toContain("New lists join the project you’re viewing.");
    await page.locator("[data-new-list]").fill("Reports");
    await page.locator("[data-new-list]").press("Enter");
    await waitCall(page, "list.create");
    expect(await calls(page)).toEqual([{ name: "list.create", input: { name: "Reports", projectId: "P2" } }]);
    await page.close();
  });
});

describe("the list actions menu", () => {
  it("colours a list from the Color submenu, its current colour checked", async () => {
    const page = await open("/workspace/all");
    await page.click("[data-list-actions=L3]");
    await page.locator("[role=menu] [role=menuitem]", { hasText: "Color" }).click();
    const blue = page.locator("[role=menuitemradio]", { hasText: "Blue" });
    await blue.waitFor({ timeout: 5000 });
    expect(await page.locator("[role=menuitemradio][aria-checked=true]").textContent()).toContain("No color");
    await page.screenshot({ path: resolve(SHOTS, "lists-column-colour.png") });
    await blue.click();
    await waitCall(page, "list.colour");
    expect(await calls(page)).toEqual([{ name: "list.colour", input: { id: "L3", slot: "blue" } }]);
    await page.close();
  });

  it("renames a list in place with F2 or from the menu, Escape giving up", async () => {
    const page = await open("/workspace/all");
    await page.locator(".lists-column [data-group=P2] [data-list=L2]").focus();
    await page.keyboard.press("F2");
    // Only the row renamed turns into a field, not the same list under its other project.
    expect(await page.locator("[data-rename-list]").count()).toBe(1);
    await page.locator("[data-group=P2] [data-rename-list=L2]").press("Escape");
    expect(await page.locator("[data-rename-list]").count()).toBe(0);
    await page.click("[data-group=none] [data-list-actions=L3]");
    await page.locator("[role=menuitem]", { hasText: "Rename" }).click();
    await page.locator("[data-rename-list=L3]").fill("Shopping");
    await page.locator("[data-rename-list=L3]").press("Enter");
    await waitCall(page, "list.rename");
    expect(await calls(page)).toEqual([{ name: "list.rename", input: { id: "L3", name: "Shopping" } }]);
    await page.close();
  });

  it("sets a list's projects from “Add to projects…”", async () => {
    const page = await open("/workspace/all");
    await page.click("[data-list-actions=L1]");
    await page.locator("[role=menuitem]", { hasText: "Add to projects…" }).click();
    await page.locator("[role=dialog] [data-project=P2]").waitFor({ timeout: 5000 });
    expect(await page.locator("[role=dialog] h2").textContent()).toBe("Projects for “Home”");
    expect(await page.locator("[role=dialog] [data-project=P1]").isChecked()).toBe(true);
    await page.locator("[role=dialog] [data-project=P1]").uncheck();
    await page.locator("[role=dialog] [data-project=P2]").check();
    await page.click("[data-action=save-projects]");
    await waitCall(page, "list.assignProjects");
    expect(await calls(page)).toEqual([{ name: "list.assignProjects", input: { listId: "L1", projectIds: ["P2"] } }]);
    await page.close();
  });
});

describe("deleting a project", () => {
  it("says what each choice does, keeps the list that is in another project, then deletes and opens the next list", async () => {
    const page = await open("/workspace/lists/L1");
    await page.click("[data-project-actions=P1]");
    await page.locator("[role=menuitem]", { hasText: "Delete project…" }).click();
    const dialog = page.locator("[role=alertdialog]");
    await dialog.waitFor({ timeout: 5000 });
    expect(await dialog.locator("h2").textContent()).toBe("Delete project “Family”?");
    expect(await dialog.locator("legend").textContent()).toBe("Choose what happens to its lists.");
    expect(await dialog.locator("[data-consequence=keep]").textContent()).toBe("1 list moves to All projects with all its tasks");
    expect(await dialog.locator("[data-consequence=delete]").textContent()).toBe("Deleted permanently: 1 list and 3 tasks");
    expect(await texts(page, "[role=alertdialog] [data-consequence=kept]")).toEqual(["“Work” is also in another project, so it is always kept"]);
    await dialog.locator("input[value=all]").check();
    expect(await dialog.locator("[data-consequence=final]").textContent()).toBe("This can’t be undone.");
    await page.screenshot({ path: resolve(SHOTS, "lists-column-delete-project.png") });
    await page.click("[data-action=confirm-delete-project]");
    await waitCall(page, "project.delete");
    const [call] = await calls(page);
    expect(call!.input).toMatchObject({ projectId: "P1", choice: "all", hiddenListIds: [] });
    expect((call!.input as { confirmation: unknown }).confirmation).toMatchObject({ kind: "project", id: "P1" });
    await page.waitForFunction(() => location.hash.startsWith("#/workspace/lists/L2"), undefined, { timeout: 5000 });
    await page.waitForFunction(() => document.body.textContent?.includes("Project “Family” deleted"), undefined, { timeout: 5000 });
    await page.close();
  });

  it("offers no choice when every list is in another project too", async () => {
    const page = await open("/workspace/all", { ...WORLD, listProjects: [["L2", "P1"], ["L2", "P2"]] });
    await page.click("[data-project-actions=P2]");
    await page.locator("[role=menuitem]", { hasText: "Delete project…" }).click();
    const dialog = page.locator("[role=alertdialog]");
    await dialog.waitFor({ timeout: 5000 });
    expect(await dialog.locator("[data-consequence=all-kept]").textContent()).toBe("Its lists are in other projects too, so they are all kept.");
    expect(await dialog.locator("input[type=radio]").count()).toBe(0);
    await page.click("[data-action=confirm-delete-project]");
    await waitCall(page, "project.delete");
    expect((await calls(page))[0]!.input).toMatchObject({ projectId: "P2", choice: "keep" });
    await page.close();
  });

  it("reads in Arabic with the plural forms", async () => {
    const page = await open("/workspace/all", WORLD, "ar");
    await page.click("[data-project-actions=P1]");
    await page.locator("[role=menuitem]", { hasText: "حذف المشروع…" }).click();
    const dialog = page.locator("[role=alertdialog]");
    await dialog.waitFor({ timeout: 5000 });
    expect(await dialog.locator("[data-consequence=delete]").textContent()).toBe("يُحذف نهائيًا: قائمة واحدة و3 مهام");
    await page.screenshot({ path: resolve(SHOTS, "lists-column-delete-project-ar.png") });
    await page.close();
  });
});

describe("smart lists", () => {
  it("says what a smart list is for while there is none", async () => {
    const page = await open("/workspace/all");
    expect(await page.locator("[data-smart-lists] .lists-column__note").textContent()).toBe("Save a filter as a smart list to see matching tasks from every list.");
    await page.close();
  });

  it("is built with its count of matches, saved, listed in the column and shown", async () => {
    const page = await open("/workspace/all");
    await page.click("[data-action=new-smart]");
    const dialog = page.locator("[role=dialog]");
    await dialog.waitFor({ timeout: 5000 });
    expect(await dialog.locator("[data-no-criteria]").textContent()).toBe("No criteria set: this smart list will show all tasks.");
    expect(plain(await dialog.locator("[data-matches]").textContent())).toBe("Matches now: 4 tasks");
    // A name is needed.
    await page.click("[data-action=save-smart]");
    expect(await dialog.locator(".field-error").textContent()).toBe("Give the smart list a name.");
    await dialog.locator("[data-smart-name]").fill("Paperwork");
    await dialog.locator("[data-smart-words]").fill("the");
    await dialog.locator("[data-choice='due:none']").check();
    expect(await dialog.locator("[data-no-criteria]").count()).toBe(0);
    // "the" matches "Fix the tap", "Send the report" and "Post the parcel"; a matching parent stands for its sub-tasks.
    expect(plain(await dialog.locator("[data-matches]").textContent())).toBe("Matches now: 3 tasks");
    await page.waitForFunction(() => document.querySelector("[data-announce=polite]")?.textContent?.includes("Matches now: 3 tasks"), undefined, { timeout: 5000 });
    await page.screenshot({ path: resolve(SHOTS, "lists-column-smart-builder.png") });
    await page.click("[data-action=save-smart]");
    await waitCall(page, "smart.save");
    const [call] = await calls(page);
    expect(call!.input).toMatchObject({ name: "Paperwork", rules: { v: 1, words: "the", status: [], due: ["none"], prio: [], imp: [], urg: [], tags: [] }, smartLists: [] });
    await page.waitForFunction(() => location.hash.startsWith("#/workspace/smart/sl0"), undefined, { timeout: 5000 });
    expect(await page.locator(".lists-column [data-smart=sl0]").getAttribute("aria-current")).toBe("page");
    expect(await page.locator("[role=dialog]").count()).toBe(0);
    await page.close();
  });

  it("opens its builder on the stored rules to edit it", async () => {
    const page = await open("/workspace/all", { ...WORLD, smartLists: [["S1", "Soon", { due: ["week"], status: ["wip"] }]] });
    await page.click("[data-smart-actions=S1]");
    await page.locator("[role=menuitem]", { hasText: "Edit smart list" }).click();
    const dialog = page.locator("[role=dialog]");
    await dialog.waitFor({ timeout: 5000 });
    expect(await dialog.locator("[data-smart-name]").inputValue()).toBe("Soon");
    expect(await dialog.locator("[data-choice='due:next7']").isChecked()).toBe(true);
    expect(await dialog.locator("[data-choice='status:in_progress']").isChecked()).toBe(true);
    expect(plain(await dialog.locator("[data-choice='due:next7'] + bdi").textContent())).toBe("Due in the next 7 days");
    await page.click("[data-action=save-smart]");
    await waitCall(page, "smart.save");
    expect((await calls(page))[0]!.input).toMatchObject({ id: "S1", name: "Soon", rules: { due: ["next7"], status: ["in_progress"] } });
    await page.close();
  });
});

describe("the title bar", () => {
  it("adds a task to the list shown from “Add task” while the window has no quick capture, and closes", async () => {
    const page = await open("/workspace/lists/L2");
    await page.click(".titlebar [data-action=add-task]");
    const dialog = page.locator("[role=dialog]");
    await dialog.waitFor({ timeout: 5000 });
    await dialog.locator(".quick-add__input").fill("Book the room !!");
    await page.screenshot({ path: resolve(SHOTS, "title-bar-add-task.png") });
    await dialog.locator(".quick-add__input").press("Enter");
    await waitCall(page, "createTaskFromQuickAdd");
    expect((await calls(page))[0]!.input).toMatchObject({ pickedListId: "L2", listId: "L2", parse: { title: "Book the room" } });
    await page.waitForFunction(() => document.querySelector("[role=dialog]") === null, undefined, { timeout: 5000 });
    await page.close();
  });

  it("opens the quick-capture overlay, adds to the last list used and names the task with a way to open it", async () => {
    const page = await open("/workspace/lists/L1", { ...WORLD, quickCapture: true });
    await page.evaluate(() => localStorage.setItem("nimbra.captureLastList.local", JSON.stringify("L2")));
    await page.click(".titlebar [data-action=add-task]");
    const overlay = page.locator("[data-capture-overlay]");
    await overlay.waitFor({ timeout: 5000 });
    expect(await overlay.locator("select").inputValue()).toBe("L2");
    await overlay.locator(".quick-add__input").fill("Call the plumber");
    await page.screenshot({ path: resolve(SHOTS, "quick-capture-overlay.png") });
    await overlay.locator(".quick-add__input").press("Enter");
    await waitCall(page, "createTaskFromQuickAdd");
    expect((await calls(page))[0]!.input).toMatchObject({ pickedListId: "L2", parse: { title: "Call the plumber" } });
    await page.waitForFunction(() => document.querySelector("[data-capture-overlay]") === null, undefined, { timeout: 5000 });
    await page.waitForSelector(".toast:has-text('Added “Call the plumber” to')");
    await page.close();
  });

  it.each([
    [false, 0],
    [true, 1],
  ])("shows the search only where there is a palette (%s), which it opens", async (palette, shown) => {
    const page = await open("/workspace/all", { ...WORLD, palette });
    expect(await page.locator(".titlebar [data-action=search]").count()).toBe(shown);
    if (palette) {
      expect(plain(await page.locator(".titlebar [data-action=search]").textContent())).toBe("Search or run a command…Ctrl+K");
      await page.click(".titlebar [data-action=search]");
      await waitCall(page, "openPalette");
    }
    await page.close();
  });
});

describe("a list row's handle and actions button", () => {
  const HANDLE = "[data-group=none] [data-list-handle=L3]";
  const ACTIONS = "[data-group=none] [data-list-actions=L3]";
  /**
   * Whether the button's icon is painted: the picture of its place against the same place with the button fully
   * transparent (the icon's box, inside the button, where no neighbour's focus ring reaches).
   */
  const painted = async (page: Page, selector: string) => {
    const element = page.locator(selector);
    const shot = () => element.locator(".icon").screenshot({ animations: "disabled", caret: "hide" });
    const seen = await shot();
    await element.evaluate((el: HTMLElement) => el.style.setProperty("opacity", "0"));
    const none = await shot();
    await element.evaluate((el: HTMLElement) => el.style.removeProperty("opacity"));
    return !seen.equals(none);
  };
  it.each([
    ["at rest", async (_page: Page) => {}, { handle: false, actions: false }],
    ["while the row is hovered", (page: Page) => page.hover(".lists-column [data-group=none] [data-list=L3]"), { handle: true, actions: true }],
    ["while the row's name has the keyboard's focus", async (page: Page) => {
      await page.locator(".lists-column [data-group=none] [data-list=L3]").focus();
      await page.keyboard.press("Shift");
    }, { handle: false, actions: true }],
    ["while the handle has the keyboard's focus", async (page: Page) => {
      await page.locator(HANDLE).focus();
      await page.keyboard.press("Shift");
    }, { handle: true, actions: true }],
    ["while the actions button's menu is open and the pointer is on the menu", async (page: Page) => {
      await page.hover(".lists-column [data-group=none] [data-list=L3]");
      await page.click(ACTIONS);
      await page.hover("[role=menu] [role^=menuitem] >> nth=-1");
    }, { handle: false, actions: true }],
  ])("are shown %s as they should be", async (_when, reach, shown) => {
    const page = await open("/workspace/all");
    await page.mouse.move(900, 500);
    await reach(page);
    expect({ handle: await painted(page, HANDLE), actions: await painted(page, ACTIONS) }).toEqual(shown);
    await page.close();
  });
});

describe("reordering lists and projects", () => {
  /** Drags the handle `handle` to `y` px from the top of `target` and lets go. */
  async function drag(page: Page, handle: string, target: string, y: (height: number) => number) {
    const from = (await page.locator(handle).first().boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    const to = (await page.locator(target).first().boundingBox())!;
    await page.mouse.move(to.x + to.width / 2, to.y + y(to.height), { steps: 6 });
    await page.mouse.up();
  }

  it.each([
    ["a list before another", "[data-list-handle=L3]", ".lists-column [data-list=L1]", (h: number) => h / 4, { kind: "list", id: "L3", targetId: "L1", zone: "before" }, "Errands, position 1 of 3"],
    ["a list after another", "[data-list-handle=L1]", ".lists-column [data-group=none] [data-list=L3]", (h: number) => (h * 3) / 4, { kind: "list", id: "L1", targetId: "L3", zone: "after" }, "Home, position 3 of 3"],
    ["a project before another", "[data-project-handle=P2]", ".lists-column [data-project=P1]", (h: number) => h / 4, { kind: "project", id: "P2", targetId: "P1", zone: "before" }, "Office, position 1 of 2"],
  ])("drops %s with nav.reorder and says where it is", async (_what, handle, target, y, input, said) => {
    const page = await open("/workspace/all");
    await drag(page, handle, target, y);
    await waitCall(page, "nav.reorder");
    expect(await calls(page)).toEqual([{ name: "nav.reorder", input }]);
    await page.waitForFunction((text) => document.querySelector("[data-announce=polite]")?.textContent === text, said, { timeout: 5000 });
    await page.close();
  });

  it("takes no list drop on a project, nor a project drop on a list", async () => {
    const page = await open("/workspace/all");
    await drag(page, "[data-list-handle=L3]", ".lists-column [data-project=P1]", (h) => h / 4);
    await drag(page, "[data-project-handle=P2]", ".lists-column [data-group=none] [data-list=L3]", (h) => h / 4);
    await page.waitForTimeout(150);
    expect(await calls(page)).toEqual([]);
    await page.close();
  });

  it("walks a list by keyboard from its handle", async () => {
    const page = await open("/workspace/all");
    await page.locator("[data-list-handle=L1]").first().focus();
    await page.keyboard.press("Space");
    await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() => document.querySelector("[data-announce=polite]")?.textContent === "Position 2 of 3", undefined, { timeout: 5000 });
    // Lists do not nest: the sideways keys leave the place as it is.
    await page.keyboard.press("ArrowRight");
    expect(await page.evaluate(() => document.querySelector("[data-announce=polite]")?.textContent)).toBe("Position 2 of 3");
    await page.keyboard.press("Enter");
    await waitCall(page, "nav.reorder");
    expect(await calls(page)).toEqual([{ name: "nav.reorder", input: { kind: "list", id: "L1", targetId: "L2", zone: "after" } }]);
    await page.close();
  });
});
