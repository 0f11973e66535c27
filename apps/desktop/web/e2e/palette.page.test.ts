// The window's keys and the command palette in Chromium, over the scripted workspace of e2e/ui/shell.tsx: keys
// by position (a press the Arabic layout makes is dispatched with its own key and the English key's code), the
// dispatcher's text-field, sequence and Escape rules, and what the palette finds and offers.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { openShellPage } from "./shellPage";

let session: PageSession;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

const tag = (name: string) => ({ id: `tag_${name}`, name, color: null });
const WORLD = {
  commandPalette: true,
  lists: [["L1", "Home"], ["L2", "Work"]],
  tasks: [
    { title: "Call أحمد" },
    { title: "Pay rent", tags: [tag("reports")] },
    { title: "Fix roof", tags: [tag("repairs")] },
    { title: "Read احمد letter" },
    { title: "Report card", tags: [tag("school")], dueDate: "2026-03-01" },
  ],
};

const plain = (text: string | null) => (text ?? "").replace(/[\u2066-\u2069]/g, "");
const open = (address = "/workspace/lists/L1", extra: Record<string, unknown> = {}, language: "en" | "ar" = "en") => openShellPage(session, { ...WORLD, ...extra }, { address, language });
const calls = (page: Page) => page.evaluate(() => window.__ui.current!.calls.map((c) => c.name));
const route = (page: Page) => page.evaluate(() => location.hash);

/** A key press as a layout sends it: its own key value with the physical key's code, on the focused element. */
async function pressAs(page: Page, key: string, code: string, mods: { ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean; metaKey?: boolean } = {}) {
  await page.evaluate(
    ({ key, code, mods }) => {
      const target = document.activeElement ?? document.body;
      target.dispatchEvent(new KeyboardEvent("keydown", { key, code, bubbles: true, cancelable: true, ...mods }));
    },
    { key, code, mods },
  );
}

async function rowsReady(page: Page) {
  await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
}

const paletteRows = (page: Page) => page.locator("[data-palette] [data-row]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-row")));

describe("keys by position", () => {
  it.each([
    ["the Arabic layout's key in X's place marks the focused task done", "ء", "KeyX", {}, "view.toggleDone"],
    ["X marks it done", "x", "KeyX", {}, "view.toggleDone"],
    ["the key in D's place with Ctrl duplicates", "ي", "KeyD", { ctrlKey: true }, "task.duplicate"],
    ["Super with X does nothing", "x", "KeyX", { metaKey: true }, null],
  ])("%s", async (_name, key, code, mods, command) => {
    const page = await open();
    await rowsReady(page);
    await page.focus("[data-task-id=t1] [data-task-title]");
    const before = (await calls(page)).length;
    await pressAs(page, key, code, mods);
    if (command) await page.waitForFunction((n) => window.__ui.current!.calls.some((c) => c.name === n), command, { timeout: 5000 });
    else await page.waitForTimeout(200);
    const made = (await calls(page)).slice(before);
    if (command) expect(made).toContain(command);
    else expect(made).toEqual([]);
    await page.close();
  });

  it.each([
    ["Ctrl with the key in K's place opens the palette", "ن", "KeyK", { ctrlKey: true }, true],
    ["Super+K does not", "k", "KeyK", { metaKey: true }, false],
  ])("%s", async (_name, key, code, mods, opens) => {
    const page = await open("/upcoming");
    await page.locator("#content").focus();
    await pressAs(page, key, code, mods);
    await page.waitForTimeout(150);
    expect(await page.locator("[data-palette]").count()).toBe(opens ? 1 : 0);
    await page.close();
  });
});

describe("list keys that are refused", () => {
  it.each([
    ["moving a sub-task to another list", "Control+Shift+M", "Sub-tasks live in the same lists as their parent task."],
  ])("says so for %s", async (_name, keys, text) => {
    const page = await openShellPage(session, { ...WORLD, tasks: [{ title: "Parent" }, { title: "Child", parentId: "t0" }] }, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t1]").waitFor({ timeout: 5000 });
    await page.focus("[data-task-id=t1] [data-task-title]");
    await page.keyboard.press(keys);
    await page.getByText(text).waitFor({ timeout: 5000 });
    await page.close();
  });
});

describe("the dispatcher", () => {
  it("opens the palette with Ctrl+K in the quick-add field, where C types a letter", async () => {
    const page = await open();
    await rowsReady(page);
    await page.focus("[data-quick-add] input");
    await page.keyboard.press("c");
    expect(await page.inputValue("[data-quick-add] input")).toBe("c");
    expect(await page.locator("[data-palette]").count()).toBe(0);
    await page.keyboard.press("Control+k");
    await page.locator("[data-palette-input]").waitFor({ timeout: 5000 });
    expect(await page.evaluate(() => document.activeElement?.hasAttribute("data-palette-input"))).toBe(true);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector("[data-palette]"), undefined, { timeout: 5000 });
    await page.close();
  });

  it.each([
    ["G then W within 1.5 s opens the workspace", 300, "#/workspace"],
    ["after 1.5 s the W does nothing", 1700, "#/upcoming"],
  ])("%s", async (_name, waitMs, expected) => {
    const page = await open("/upcoming");
    await page.locator("#content").focus();
    await page.keyboard.press("g");
    await page.waitForTimeout(waitMs);
    await page.keyboard.press("w");
    await page.waitForTimeout(200);
    expect(await route(page)).toContain(expected);
    await page.close();
  });

  it("opens Upcoming with G then U by position in the Arabic layout", async () => {
    const page = await open("/workspace/lists/L1");
    await rowsReady(page);
    await page.locator("#content").focus();
    await pressAs(page, "ل", "KeyG");
    await pressAs(page, "ع", "KeyU");
    await page.waitForFunction(() => location.hash.startsWith("#/upcoming"), undefined, { timeout: 5000 });
    await page.close();
  });

  it.each([
    [true, "#/timeline"],
    [false, "#/upcoming"],
  ])("Ctrl+5 on the desktop (%s) leaves the page at %s", async (desktop, expected) => {
    const page = await open("/upcoming", { desktop });
    await page.locator("#content").focus();
    await page.keyboard.press("Control+5");
    await page.waitForTimeout(200);
    expect(await route(page)).toContain(expected);
    await page.close();
  });

  it("cancels only the inline rename with Escape: the editor panel stays open", async () => {
    const page = await open();
    await rowsReady(page);
    await page.evaluate(() => window.__ui.current!.router.openTask("t1"));
    await page.locator(".shell__panel").waitFor({ timeout: 5000 });
    await page.focus("[data-task-id=t0] [data-task-title]");
    await page.keyboard.press("F2");
    await page.locator(".task-row__rename").waitFor({ timeout: 5000 });
    await page.keyboard.press("Escape");
    await page.locator(".task-row__rename").waitFor({ state: "detached", timeout: 5000 });
    expect(await page.locator(".shell__panel").count()).toBe(1);
    // The next Escape closes the panel.
    await page.focus("[data-task-id=t0] [data-task-title]");
    await page.keyboard.press("Escape");
    await page.locator(".shell__panel").waitFor({ state: "detached", timeout: 5000 });
    await page.close();
  });

  it("shows the shortcuts reference with ? and finds a shortcut by its key", async () => {
    const page = await open("/upcoming");
    await page.locator("#content").focus();
    await page.keyboard.press("Shift+?");
    await page.locator("[data-shortcuts]").waitFor({ timeout: 5000 });
    await page.fill("[data-shortcuts-search]", "F2");
    expect(await page.locator("[data-shortcut]").evaluateAll((items) => items.map((i) => i.getAttribute("data-shortcut")))).toEqual(["keys.rename", "keys.x.renameList"]);
    await page.fill("[data-shortcuts-search]", "qqq");
    expect(plain(await page.locator("[data-shortcuts-empty]").innerText())).toContain("No shortcuts match “qqq”");
    await page.close();
  });
});

describe("the palette", () => {
  async function search(page: Page, text: string) {
    await page.locator("#content").focus();
    await page.keyboard.press("Control+k");
    await page.locator("[data-palette-input]").waitFor({ timeout: 5000 });
    await page.fill("[data-palette-input]", text);
  }

  it.each([
    ["a bare alef finds a hamza on the alef", "احمد", ["task:t0", "task:t3"]],
    ["a hamza on the alef finds a bare alef", "أحمد", ["task:t0", "task:t3"]],
    ["# and a word finds tags that start with it", "#rep", ["task:t1", "task:t2"]],
  ])("%s", async (_name, text, expected) => {
    const page = await open();
    await rowsReady(page);
    await search(page, text);
    await page.waitForFunction((n) => document.querySelectorAll("[data-palette] [data-kind=task]").length === n, expected.length, { timeout: 5000 });
    expect((await paletteRows(page)).filter((id) => id!.startsWith("task:"))).toEqual(expected);
    await page.close();
  });

  it("highlights the match in the title with text, not markup", async () => {
    const page = await open();
    await rowsReady(page);
    await search(page, "احمد");
    await page.locator("[data-row='task:t0'] mark").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-row='task:t0'] mark").innerText()).toBe("أحمد");
    await page.close();
  });

  it.each([
    ["in Commands, a query with no match offers to search tasks", ">zzz", "searchTasks", "Search tasks for “zzz”", "Check the spelling, or search your tasks instead."],
    ["in Everything, it offers to create a task", "zzz", "createTask", "Create task “zzz”", "Check the spelling, or try fewer words."],
  ])("%s", async (_name, text, row, label, hint) => {
    const page = await open();
    await rowsReady(page);
    await search(page, text);
    await page.locator("[data-palette-empty]").waitFor({ timeout: 5000 });
    expect(plain(await page.locator("[data-palette-empty]").innerText())).toContain(hint);
    expect(plain(await page.locator(`[data-row=${row}]`).innerText())).toContain(label);
    await page.close();
  });

  it("turns Search tasks into a task search, and Backspace on a lone > returns to Everything", async () => {
    const page = await open();
    await rowsReady(page);
    await search(page, ">rent");
    await page.fill("[data-palette-input]", ">zzz");
    await page.locator("[data-row=searchTasks]").waitFor({ timeout: 5000 });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector("[data-palette]")?.getAttribute("data-scope") === "tasks", undefined, { timeout: 5000 });
    expect(await page.inputValue("[data-palette-input]")).toBe("zzz");
    await page.fill("[data-palette-input]", ">");
    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => document.querySelector("[data-palette]")?.getAttribute("data-scope") === "everything", undefined, { timeout: 5000 });
    await page.close();
  });

  it.each([
    ["Alt+1", "everything"],
    ["Alt+2", "tasks"],
    ["Alt+3", "places"],
    ["Alt+4", "commands"],
  ])("%s picks the %s scope", async (keys, scope) => {
    const page = await open();
    await rowsReady(page);
    await search(page, "re");
    await page.keyboard.press(keys);
    await page.waitForFunction((s) => document.querySelector("[data-palette]")?.getAttribute("data-scope") === s, scope, { timeout: 5000 });
    await page.close();
  });

  it("opens a found task in the current list and remembers it under Recent", async () => {
    const page = await open();
    await rowsReady(page);
    await search(page, "rent");
    await page.locator("[data-row='task:t1']").waitFor({ timeout: 5000 });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => location.hash.includes("t1"), undefined, { timeout: 5000 });
    expect(await route(page)).toContain("#/workspace/lists/L1");
    await search(page, "");
    await page.locator("[data-row='task:t1']").waitFor({ timeout: 5000 });
    expect(plain(await page.locator("[data-palette] .palette__heading").first().innerText())).toBe("Recent");
    await page.close();
  });

  it.each([
    ["runs", false],
    ["says so when it fails", true],
  ])("a command found by its Arabic label %s", async (_name, fails) => {
    const page = await open("/upcoming", { paletteFails: fails });
    await search(page, ">العربية");
    await page.locator("[data-row='cmd:setLanguage:ar']").waitFor({ timeout: 5000 });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "setLanguage"), undefined, { timeout: 5000 });
    await page.waitForFunction(() => !document.querySelector("[data-palette]"), undefined, { timeout: 5000 });
    if (fails) await page.getByText("Couldn’t complete that. Try again.").waitFor({ timeout: 5000 });
    else expect(await page.getByText("Couldn’t complete that. Try again.").count()).toBe(0);
    await page.close();
  });
});

describe("the palette's commands of the window's services", () => {
  async function runCommand(page: Page, text: string, row: string) {
    await page.locator("#content").focus();
    await page.keyboard.press("Control+k");
    await page.locator("[data-palette-input]").waitFor({ timeout: 5000 });
    await page.fill("[data-palette-input]", text);
    await page.locator(`[data-row='${row}']`).waitFor({ timeout: 5000 });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.querySelector("[data-palette]"), undefined, { timeout: 5000 });
  }

  it.each([
    ["Take a quick tour starts the tour at its first step", "/workspace/lists/L1", {}, {}, ">quick tour", "cmd:tour", "[data-tour-step='1']"],
    ["Tips for this page shows a seen page's tips again", "/upcoming", { "tour.progress": { "s:upcoming": 0 } }, {}, ">tips", "cmd:pageTips", "[data-page-tip='upcoming.scope']"],
    ["Show next steps brings the hidden card back", "/upcoming", { "onb.nextStepsHidden": true }, { tasks: [] }, ">next steps", "cmd:nextSteps", "[data-next-steps]"],
  ])("%s", async (_name, address, prefs, world, text, row, shown) => {
    const page = await open(address, { onboarding: { prefs }, ...world });
    await runCommand(page, text, row);
    await page.locator(shown).waitFor({ timeout: 5000 });
    await page.close();
  });

  it.each([
    ["quick capture where the window has it", { quickCapture: true }, "[data-capture-overlay] .quick-add__input"],
    ["the title bar's Add task otherwise", { quickCapture: false }, "[role=dialog] .quick-add__input"],
  ])("hands the typed text of Create task to %s", async (_name, world, selector) => {
    const page = await open("/workspace/lists/L1", world);
    await rowsReady(page);
    await runCommand(page, "Buy bread tomorrow", "createTask");
    const field = page.locator(selector);
    await field.waitFor({ timeout: 5000 });
    expect(await field.inputValue()).toBe("Buy bread tomorrow");
    if (world.quickCapture) await page.waitForFunction((s) => document.activeElement?.matches(s), selector, { timeout: 5000 });
    await page.close();
  });
});
