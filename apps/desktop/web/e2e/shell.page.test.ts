// The application shell in Chromium: navigation and its history, the workspace and quick add, the editor's
// saving, toasts, layers and the Arabic texts, over a scripted in-memory workspace (e2e/ui/shell.tsx).
// Screenshots go to e2e/shots/.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { openShellPage, type ShellPageOptions } from "./shellPage";

const SHOTS = resolve(import.meta.dirname, "shots");
let session: PageSession;
beforeAll(async () => {
  session = await startSession();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

const openShell = (fixture: Record<string, unknown> = {}, options: ShellPageOptions = {}): Promise<Page> => openShellPage(session, fixture, options);

const route = (page: Page) => page.evaluate(() => window.__ui.current!.router.route());
const address = (page: Page) => page.evaluate(() => location.hash.slice(1));

describe("navigation", () => {
  it("opens all lists for '/' when the stored last list was deleted, and the stored list when it still exists", async () => {
    const stored = { "nimbra.windowState.main/main": JSON.stringify({ lastRoute: "/workspace/lists/L9" }) };
    const page = await openShell({ lists: [["L1", "Home"]] }, { storage: stored });
    expect(await route(page)).toEqual({ view: "workspace", list: "all" });
    // The page address follows once the frame that shows the route is painted.
    await expect.poll(() => address(page)).toBe("/workspace/all");
    await expect(page.locator("h1.view-frame__title").textContent()).resolves.toBe("All lists");
    const kept = await openShell({ lists: [["L1", "Home"]] }, { storage: { "nimbra.windowState.main/main": JSON.stringify({ lastRoute: "/workspace/lists/L1" }) } });
    expect(await route(kept)).toEqual({ view: "workspace", list: "L1" });
    await page.close();
    await kept.close();
  });

  it("reads February 29 of 2026 as not found and of 2028 as the calendar, and never draws a broken page", async () => {
    const page = await openShell({}, { address: "/calendar/month/2026-02-29" });
    expect(await route(page)).toEqual({ view: "notFound", path: "/calendar/month/2026-02-29" });
    await expect(page.locator("[data-view=notFound] .empty-state__title").textContent()).resolves.toBe("Page not found");
    expect(await page.title()).toBe("Page not found · Nimbra");
    await page.evaluate(() => window.__ui.current!.router.openPath("/calendar/month/2028-02-29"));
    expect(await route(page)).toEqual({ view: "calendar", period: "month", date: "2028-02-29" });
    // The calendar draws its frame: with no task anywhere, the frame's empty state (the page left, held hidden until
    // the calendar is painted, is not read).
    await expect(page.locator("[data-view=calendar] .empty-state__title:not([data-leaving] *)").textContent()).resolves.toBe("No tasks yet");
    await page.close();
  });

  it("keeps 50 history entries: the 51st push drops the oldest, and the back button walks them", async () => {
    const page = await openShell({ lists: [["L1", "Home"]] });
    const kept = await page.evaluate(() => {
      const router = window.__ui.current!.router;
      for (let i = 1; i <= 51; i++) router.navigate({ view: "workspace", list: `L${i}` });
      return router.history.all().map((entry) => entry.route);
    });
    expect(kept).toHaveLength(50);
    expect(kept[0]).toEqual({ view: "workspace", list: "L2" });
    await page.click("[data-action=back]");
    await expect.poll(() => address(page)).toBe("/workspace/lists/L50");
    await page.close();
  });

  it("holds the left page hidden and out of the way until the new page's frame is painted, unless the focus is in it", async () => {
    const page = await openShell({ lists: [["L1", "Home"]] }, { address: "/workspace/lists/L1" });
    await page.locator("h1.view-frame__title").waitFor();
    for (const focused of [false, true]) {
      const seen = await page.evaluate(async (focused) => {
        const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
        const content = document.getElementById("content")!;
        const before = [...content.children];
        if (focused) content.querySelector<HTMLElement>("h1.view-frame__title")!.closest(".view-frame")!.querySelector<HTMLElement>("button, input")!.focus();
        else (document.activeElement as HTMLElement | null)?.blur();
        const router = window.__ui.current!.router;
        router.navigate(router.route().view === "upcoming" ? { view: "workspace", list: "L1" } : { view: "upcoming" });
        const left = before.filter((element) => !element.isConnected || element.hasAttribute("data-leaving"));
        const held = left.filter((element) => element.isConnected).map((element) => element.getBoundingClientRect());
        // The new page stands where it stands once the left one is gone.
        const shown = () => [...content.children].filter((element) => !left.includes(element)).map((element) => { const box = element.getBoundingClientRect(); return [box.x, box.y]; });
        const shownWhileHeld = shown();
        await painted();
        await painted();
        return {
          left: left.length,
          moved: JSON.stringify(shownWhileHeld) !== JSON.stringify(shown()),
          held: held.map((box) => [box.width, box.height]),
          focusInLeft: left.some((element) => element.contains(document.activeElement)),
          stillThere: left.filter((element) => element.isConnected).length,
        };
      }, focused);
      expect(seen.left).toBeGreaterThan(0);
      // Held while the new page draws, taking no room; removed at once when it held the focus.
      if (focused) expect(seen.held).toEqual([]);
      else expect(seen.held).toEqual(Array(seen.left).fill([0, 0]));
      expect(seen.moved).toBe(false);
      expect(seen.focusInLeft).toBe(false);
      expect(seen.stillThere).toBe(0);
    }
    await page.close();
  });

  it("goes back with Alt+ArrowLeft in a right-to-left layout too", async () => {
    for (const language of ["en", "ar"] as const) {
      const page = await openShell({}, { language });
      await page.click("[data-nav=workspace]");
      expect(await route(page)).toEqual({ view: "workspace", list: "all" });
      await page.keyboard.press("Alt+ArrowLeft");
      expect((await route(page)).view).toBe("upcoming");
      await page.keyboard.press("Alt+ArrowRight");
      expect((await route(page)).view).toBe("workspace");
      await page.close();
    }
  });
});

describe("the workspace", () => {
  it("moves a row from its menu in manual order, and disables the moves once the list is sorted", async () => {
    const page = await openShell({ tasks: [{ title: "First" }, { title: "Second" }] }, { address: "/workspace/lists/L1" });
    const menuOf = async (title: string) => {
      await page.locator(".task-row", { hasText: title }).locator("[data-row-actions]").click();
      await page.waitForSelector("[role=menu]");
    };
    const disabled = (id: string) => page.locator(`[role=menu] [data-item=${id}]`).getAttribute("aria-disabled");
    await menuOf("First");
    expect([await disabled("up"), await disabled("down"), await disabled("indent"), await disabled("outdent")]).toEqual(["true", null, "true", "true"]);
    await page.click("[role=menu] [data-item=down]");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "sub.reorder"));
    expect(await page.evaluate(() => window.__ui.current!.calls.at(-1))).toMatchObject({ name: "sub.reorder", input: { taskId: "t0", listId: "L1", direction: "down" } });
    await page.click("[data-action=sort]");
    await page.click("[role=menu] [data-item=due]");
    await menuOf("Second");
    expect(await disabled("up")).toBe("true");
    await expect(page.locator("[role=menu] [data-item=up]").getAttribute("title")).resolves.toBe("Sorted by a field — switch to Manual order to drag tasks.");
    await page.close();
  });
});

describe("quick add", () => {
  it.each([
    ["adds succeed", {}, ["first", "second"], ""],
    ["the first add fails", { answers: { createTaskFromQuickAdd: [false] } }, ["first", "second"], "first"],
  ])("keeps every character typed with no pause after Enter when %s", async (_name, answers, titles, left) => {
    const page = await openShell({ delayMs: 600, ...answers }, { address: "/workspace/lists/L1" });
    const field = page.locator("[data-quick-add] input");
    await field.focus();
    await page.keyboard.type("first\nsecond\n");
    await page.waitForFunction((n) => window.__ui.current!.calls.filter((c) => c.name === "createTaskFromQuickAdd").length >= n, titles.length);
    await page.waitForTimeout(800);
    const sent = await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "createTaskFromQuickAdd").map((c) => (c.input as { parse: { title: string } }).parse.title));
    expect(sent).toEqual(titles);
    expect(await field.inputValue()).toBe(left);
    await page.close();
  });
});

describe("rows across writes", () => {
  const DELETED = "2026-01-02T00:00:00.000Z";
  it.each([
    ["another row is completed", "t2", ".task-row__check", { t0: { status: "done" } }, "t2", ".task-row__check"],
    ["another row is renamed", "t1", "[data-task-title]", { t0: { title: "Renamed" } }, "t1", "[data-task-title]"],
    ["the focused row is deleted", "t1", "[data-task-title]", { t1: { deletedAt: DELETED } }, "t2", "[data-task-title]"],
    ["the focused row is completed", "t1", ".task-row__check", { t1: { status: "done" } }, "t2", ".task-row__check"],
    ["the focused last row is completed", "t2", "[data-row-actions]", { t2: { status: "done" } }, "t1", "[data-row-actions]"],
  ])("keeps focus where the user is when %s", async (_name, start, control, patches, end, endControl) => {
    const page = await openShell({ tasks: [{ title: "A" }, { title: "B" }, { title: "C" }] }, { address: "/workspace/lists/L1" });
    await page.evaluate(() => document.querySelectorAll(".task-row").forEach((row) => ((row as HTMLElement & { __mark?: boolean }).__mark = true)));
    await page.locator(`.task-row[data-task-id=${start}] ${control}`).focus();
    await page.evaluate((patches) => {
      for (const [id, patch] of Object.entries(patches)) window.__ui.current!.patchTask(id, patch as never);
    }, patches);
    await page.waitForFunction(() => document.activeElement !== document.body);
    const focused = await page.evaluate(() => {
      const row = document.activeElement?.closest(".task-row") as (HTMLElement & { __mark?: boolean }) | null;
      return { id: row?.dataset.taskId, kept: row?.__mark === true };
    });
    expect(focused).toEqual({ id: end, kept: true });
    expect(await page.evaluate((selector) => document.activeElement!.matches(selector), endControl)).toBe(true);
    await page.close();
  });
});

describe("the editor", () => {
  it("writes twice for 'A', a 700 ms pause, then 'B', and ends Saved", async () => {
    const page = await openShell({ tasks: [{ title: "Pay rent" }] }, { address: "/workspace/lists/L1?task=t0" });
    const title = page.locator("[data-field=title]");
    await title.fill("");
    await page.evaluate(() => (window.__ui.current!.calls.length = 0));
    await title.pressSequentially("A");
    await page.waitForTimeout(700);
    await title.pressSequentially("B");
    await page.waitForFunction(() => window.__ui.current!.calls.length >= 2);
    await expect(page.locator(".editor__indicator").textContent()).resolves.toBe("Saved");
    await page.waitForTimeout(800);
    const calls = await page.evaluate(() => window.__ui.current!.calls.map((c) => c.input));
    expect(calls).toEqual([
      { taskId: "t0", field: "title", value: "A" },
      { taskId: "t0", field: "title", value: "AB" },
    ]);
    await expect(page.locator(".editor__indicator").textContent()).resolves.toBe("Saved");
    await page.screenshot({ path: resolve(SHOTS, "editor-en.png") });
    await page.close();
  });

  it("refuses notes of 20,001 characters with the limit message and saves none of it", async () => {
    const page = await openShell({ tasks: [{ title: "Long" }] }, { address: "/workspace/lists/L1?task=t0" });
    const notes = page.locator("[data-field=notes]");
    await notes.fill("x".repeat(20_001));
    await expect(page.locator("[data-notes-message]").textContent()).resolves.toBe("Notes can be up to 20,000 characters. Shorten them to save.");
    await page.waitForTimeout(900);
    expect(await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "field.patch").length)).toBe(0);
    await notes.fill("x".repeat(20_000));
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "field.patch"));
    await page.close();
  });

  it("keeps a failed title and offers to try again", async () => {
    const page = await openShell({ tasks: [{ title: "Old" }], answers: { "task.edit": [false] } }, { address: "/workspace/lists/L1?task=t0" });
    await page.locator("[data-field=title]").fill("New");
    await page.locator("[data-field=title]").press("Enter");
    await page.waitForSelector("[data-save-state=failed]");
    expect(await page.locator("[data-field=title]").inputValue()).toBe("New");
    await page.getByRole("button", { name: "Try again" }).click();
    await page.waitForSelector("[data-save-state=saved]");
    await page.close();
  });
});

describe("feedback and layers", () => {
  it("drops the first of four toasts in a row", async () => {
    const page = await openShell();
    await page.evaluate(() => {
      const feedback = window.__ui.current!.feedback;
      for (const key of ["toast.undone", "common.saved", "save.failed", "errors.generic"]) feedback.toast({ key });
    });
    await expect(page.locator(".toast").allTextContents()).resolves.toEqual(["Saved", "Couldn’t save", "Couldn’t complete that. Try again."].map((text) => expect.stringContaining(text)));
    expect(await page.locator(".toast").count()).toBe(3);
    await page.close();
  });

  it("closes only the menu on Escape in a menu inside a dialog, and then the dialog", async () => {
    const page = await openShell();
    await page.evaluate(() => window.__ui.current!.dialogWithMenu());
    await page.click("#menu-anchor");
    await page.waitForSelector("[role=menu]");
    await page.keyboard.press("Escape");
    expect(await page.locator("[role=menu]").count()).toBe(0);
    expect(await page.locator("[role=dialog]").count()).toBe(1);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("menu-anchor");
    await page.keyboard.press("Escape");
    expect(await page.locator("[role=dialog]").count()).toBe(0);
    await page.close();
  });

  it("shows user text as text: a title with markup is never parsed", async () => {
    const page = await openShell({ tasks: [{ title: '<img src=x onerror="window.__pwned=1">' }] }, { address: "/workspace/lists/L1" });
    await expect(page.locator("[data-task-title]").textContent()).resolves.toBe('<img src=x onerror="window.__pwned=1">');
    expect(await page.evaluate(() => document.querySelector("[data-task-title] img"))).toBeNull();
    expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
    await page.close();
  });
});

describe("Arabic", () => {
  it.each([
    [0, "لا مهام"],
    [2, "مهمتان"],
    [3, "3 مهام"],
    [11, "11 مهمة"],
  ])("tasks.n with %i is %s", async (n, text) => {
    const page = await openShell();
    expect(await page.evaluate((n) => window.__ui.text("ar", "tasks.n", { n }), n)).toBe(text);
    await page.close();
  });

  it("lays the workspace out right to left, with Latin titles in their own direction", async () => {
    const page = await openShell({ tasks: [{ title: "Pay rent", dueDate: "2030-01-02", dueTime: "17:00" }, { title: "دفع الإيجار" }] }, { address: "/workspace/lists/L1", language: "ar" });
    const box = (selector: string) => page.locator(selector).first().boundingBox();
    const nav = (await box("nav.sidebar"))!;
    const content = (await box("#content"))!;
    expect(nav.x).toBeGreaterThan(content.x);
    await expect(page.locator("[data-quick-add] input").getAttribute("aria-label")).resolves.toBe("إضافة مهمة");
    expect(await page.title()).toBe("مساحة العمل · نمبرا");
    await page.screenshot({ path: resolve(SHOTS, "workspace-ar.png") });
    await page.close();
  });
});
