// The main window's finished screens in Chromium: menus and submenus inside the window, the shell's panel and
// side bar, the editor's focus and cards, and the view frame's options, over the scripted workspace of
// e2e/ui/shell.tsx. Screenshots go to e2e/shots/.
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

const box = (page: Page, selector: string) => page.locator(selector).first().evaluate((el) => el.getBoundingClientRect().toJSON() as DOMRect);
const inside = (rect: DOMRect, width: number, height: number) => rect.left >= 0 && rect.top >= 0 && rect.right <= width && rect.bottom <= height;

describe("menus and submenus", () => {
  it.each([
    ["en", 1320, 20],
    ["ar", 8, 20],
    ["ar", 8, 800],
    ["en", 1360, 800],
  ] as const)("keep a menu and its submenu inside the window (%s, anchor at %i, %i)", async (language, x, y) => {
    const page = await openShell({}, { language });
    await page.evaluate(({ x, y }) => window.__ui.current!.menuWithSubmenu(x, y), { x, y });
    await page.click("#sub-anchor");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press(language === "ar" ? "ArrowLeft" : "ArrowRight");
    await expect(page.locator(".menu--cascade [role=menuitemradio]").first().evaluate((el) => el === document.activeElement)).resolves.toBe(true);
    for (const selector of [".menu:not(.menu--cascade)", ".menu--cascade"]) expect(inside(await box(page, selector), 1400, 860)).toBe(true);
    await page.screenshot({ path: resolve(SHOTS, `submenu-${language}-${x}-${y}.png`) });
    await page.close();
  });

  it("closes only the submenu with Escape or the outward arrow, and a choice in it closes both and runs once", async () => {
    const page = await openShell();
    const chosen = await page.evaluateHandle(() => window.__ui.current!.menuWithSubmenu(200, 100));
    await page.click("#sub-anchor");
    await page.hover("[data-item=color]");
    await page.waitForSelector(".menu--cascade");
    await page.keyboard.press("Escape");
    expect(await page.locator(".menu").count()).toBe(1);
    await expect(page.locator("[data-item=color]").evaluate((el) => el === document.activeElement)).resolves.toBe(true);
    await page.keyboard.press("Enter");
    await page.keyboard.press("ArrowLeft");
    expect(await page.locator(".menu").count()).toBe(1);
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    expect(await page.locator(".menu").count()).toBe(0);
    expect(await chosen.evaluate((list) => list)).toEqual(["blue"]);
    await page.close();
  });
});

const withPanel = async (page: Page) => {
  await page.evaluate(() => window.__ui.current!.router.openTask("t0"));
  await page.waitForSelector(".shell__panel");
};
const panelWidth = (page: Page) => page.locator(".shell__panel").evaluate((el) => Math.round(el.getBoundingClientRect().width));

describe("the shell's layout", () => {
  it("makes the side bar a rail at 1400 px while the panel is open, with the tools in More, and gives it back when the panel closes", async () => {
    const page = await openShell({ tasks: [{ title: "Pay rent" }] });
    expect(await page.getAttribute(".sidebar", "data-rail")).toBe("false");
    await withPanel(page);
    expect(await page.getAttribute(".sidebar", "data-rail")).toBe("true");
    expect(await page.getAttribute(".shell", "data-tools-in-more")).toBe("true");
    expect(Math.round((await box(page, ".sidebar")).width)).toBe(80);
    await page.screenshot({ path: resolve(SHOTS, "rail-1400.png") });
    await page.evaluate(() => window.__ui.current!.router.closePanel());
    expect(await page.getAttribute(".sidebar", "data-rail")).toBe("false");
    await page.close();
  });

  it("stops the panel at 360 and 640 by pointer and keyboard, and keeps its width after a reload", async () => {
    const page = await openShell({ tasks: [{ title: "Pay rent" }] }, { width: 1600 });
    await withPanel(page);
    expect(await panelWidth(page)).toBe(440);
    const handle = await box(page, "[data-resize=panel]");
    const drag = async (dx: number) => {
      await page.mouse.move(handle.x + 3, handle.y + 200);
      await page.mouse.down();
      await page.mouse.move(handle.x + 3 + dx, handle.y + 200, { steps: 4 });
      await page.mouse.up();
    };
    await drag(-600);
    expect(await panelWidth(page)).toBe(640);
    await page.focus("[data-resize=panel]");
    await page.keyboard.press("ArrowLeft");
    expect(await panelWidth(page)).toBe(640);
    await page.keyboard.press("Home");
    expect(await panelWidth(page)).toBe(360);
    await page.keyboard.press("ArrowRight");
    expect(await panelWidth(page)).toBe(360);
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    expect(await panelWidth(page)).toBe(392);
    await page.reload();
    await page.waitForFunction(() => document.title === "ui ready");
    await page.evaluate(() => window.__ui.shell({ tasks: [{ title: "Pay rent" }] }));
    await withPanel(page);
    expect(await panelWidth(page)).toBe(392);
    await page.close();
  });

  it("resizes the lists column between 200 and 360 and mirrors the keys in right to left", async () => {
    const page = await openShell({}, { language: "ar", address: "/workspace/all" });
    const column = () => page.locator(".lists-column").evaluate((el) => Math.round(el.getBoundingClientRect().width));
    await page.focus("[data-resize=nav]");
    await page.keyboard.press("ArrowLeft");
    expect(await column()).toBe(288);
    await page.keyboard.press("End");
    expect(await column()).toBe(360);
    await page.keyboard.press("ArrowLeft");
    expect(await column()).toBe(360);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("nimbra.windowState.main/main")!).navWidth);
    expect(stored).toBe(360);
    await page.close();
  });

  it("closes an open dialog or menu on Back and keeps the route", async () => {
    const page = await openShell({ lists: [["L1", "Home"], ["L2", "Work"]] }, { address: "/workspace/lists/L1" });
    await page.evaluate(() => window.__ui.current!.router.navigate({ view: "workspace", list: "L2" }));
    await page.evaluate(() => window.__ui.current!.dialogWithMenu());
    await page.waitForSelector(".dialog");
    await page.keyboard.press("Alt+ArrowLeft");
    expect(await page.locator(".dialog").count()).toBe(0);
    expect(await page.evaluate(() => location.hash)).toBe("#/workspace/lists/L2");
    await page.evaluate(() => window.__ui.current!.menuWithSubmenu(300, 300));
    await page.click("#sub-anchor");
    await page.evaluate(() => window.dispatchEvent(new MouseEvent("mouseup", { button: 3 })));
    expect(await page.locator(".menu").count()).toBe(0);
    expect(await page.evaluate(() => location.hash)).toBe("#/workspace/lists/L2");
    await page.click("[data-action=back]");
    await expect.poll(() => page.evaluate(() => location.hash)).toBe("#/workspace/lists/L1");
    await page.close();
  });

  it("moves between side bar items with the arrows, one of them tabbable, and counts overdue tasks on Upcoming", async () => {
    const page = await openShell({ tasks: [{ title: "Late", dueDate: "2020-01-01" }, { title: "Later", dueDate: "2020-01-02", status: "done" }, { title: "Soon", dueDate: "2999-01-01" }] });
    expect(await page.locator(".sidebar [tabindex='0']").count()).toBe(1);
    await expect(page.locator("[data-nav=upcoming] .sidebar__badge").textContent()).resolves.toBe("1 overdue");
    await page.focus("[data-nav=workspace]");
    await page.keyboard.press("ArrowDown");
    await expect(page.evaluate(() => (document.activeElement as HTMLElement).dataset.nav)).resolves.toBe("upcoming");
    expect(await page.getAttribute("[data-nav=upcoming]", "tabindex")).toBe("0");
    expect(await page.getAttribute("[data-nav=workspace]", "tabindex")).toBe("-1");
    await page.keyboard.press("End");
    await expect(page.evaluate(() => (document.activeElement as HTMLElement).dataset.action)).resolves.toBe("toggle-rail");
    await page.keyboard.press("Enter");
    expect(await page.getAttribute(".sidebar", "data-rail")).toBe("true");
    await page.close();
  });

  it("counts the overdue tasks of the scope on Upcoming, following the scope across views", async () => {
    const page = await openShell({
      lists: [["L1", "Home"], ["L2", "Work"]],
      projects: [["P1", "House"], ["P2", "Office"]],
      listProjects: [["L1", "P1"], ["L2", "P2"]],
      tasks: [{ title: "Roof", dueDate: "2020-01-01" }, { title: "Gutter", dueDate: "2020-01-02" }, { title: "Report", dueDate: "2020-01-03", listId: "L2" }],
    });
    const badge = page.locator("[data-nav=upcoming] .sidebar__badge");
    for (const [address, count] of [["/upcoming?project=P1", "2"], ["/board?project=P1", "2"], ["/matrix?project=P2", "1"], ["/upcoming", "3"]] as const) {
      await page.evaluate((to) => (location.hash = `#${to}`), address);
      await expect.poll(() => badge.getAttribute("data-overdue"), { message: address }).toBe(count);
    }
    await page.close();
  });
});

const focused = (page: Page) => page.evaluate(() => ({ field: (document.activeElement as HTMLElement)?.dataset.field ?? null, row: document.activeElement?.closest<HTMLElement>("[data-task-id]")?.dataset.taskId ?? null, title: (document.activeElement as HTMLElement)?.hasAttribute("data-task-title") }));
const tasks3 = { tasks: [{ title: "One" }, { title: "Two" }, { title: "Three" }] };

describe("the editor", () => {
  it("takes the focus on its title when opened with Enter and gives it back to the row on Escape, from anywhere in it", async () => {
    const page = await openShell(tasks3, { address: "/workspace/lists/L1" });
    await page.focus("[data-task-id=t1] [data-task-title]");
    await page.keyboard.press("Enter");
    await page.waitForSelector("[data-editor=t1]");
    expect(await focused(page)).toMatchObject({ field: "title" });
    await page.screenshot({ path: resolve(SHOTS, "editor-focus-in.png") });
    // Escape from a control deep in the editor closes it.
    await page.focus("[data-field=estimateSeconds]");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".shell__panel", { state: "detached" });
    await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => undefined);
    expect(await focused(page)).toEqual({ field: null, row: "t1", title: true });
    await page.close();
  });

  it("closes only its More actions menu or its repeat dialog on Escape", async () => {
    const page = await openShell({ tasks: [{ title: "One", dueDate: "2026-03-10" }] }, { address: "/workspace/lists/L1" });
    await page.evaluate(() => window.__ui.current!.router.openTask("t0"));
    await page.click("[data-editor=t0] [data-action=editor-more]");
    await page.waitForSelector(".menu");
    await page.keyboard.press("Escape");
    expect(await page.locator(".menu").count()).toBe(0);
    expect(await page.locator("[data-editor=t0]").count()).toBe(1);
    await expect(page.evaluate(() => (document.activeElement as HTMLElement).dataset.action)).resolves.toBe("editor-more");
    await page.selectOption("[data-field=recurrence]", "custom");
    await page.waitForSelector(".dialog");
    await page.keyboard.press("Escape");
    expect(await page.locator(".dialog").count()).toBe(0);
    expect(await page.locator("[data-editor=t0]").count()).toBe(1);
    await page.close();
  });

  it("opens its task in a window of its own from the panel's header", async () => {
    const page = await openShell({ tasks: [{ title: "One" }] }, { address: "/workspace/lists/L1" });
    await page.evaluate(() => window.__ui.current!.router.openTask("t0"));
    await page.click("[data-editor=t0] [data-action=open-window]");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "openTaskWindow"), undefined, { timeout: 5000 });
    expect(await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "openTaskWindow").map((c) => c.input))).toEqual(["t0"]);
    await page.close();
  });

  it("moves its task from More actions or Ctrl+Shift+M, not a sub-task, and copies the task's link", async () => {
    const page = await openShell({ lists: [["L1", "Home"], ["L2", "Work"]], tasks: [{ title: "One" }, { title: "Part", parentId: "t0" }] }, { address: "/workspace/lists/L1" });
    await session.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.evaluate(() => window.__ui.current!.router.openTask("t1"));
    await page.click("[data-editor=t1] [data-action=editor-more]");
    expect(await page.locator(".menu [data-item=move-to]").getAttribute("aria-disabled")).toBe("true");
    await page.keyboard.press("Escape");
    await page.evaluate(() => window.__ui.current!.router.openTask("t0"));
    await page.click("[data-editor=t0] [data-action=editor-more]");
    expect(await page.locator(".menu [role^=menuitem]").evaluateAll((items) => items.map((i) => i.getAttribute("data-item")))).toEqual(["duplicate", "move-to", "add-to-lists", "show-in-list", "copy-link", "delete"]);
    await page.click(".menu [data-item=copy-link]");
    await page.getByText("Copied").waitFor({ timeout: 5000 });
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("nimbra-e2e://tasks/t0");
    await page.focus("[data-editor=t0] [data-action=editor-more]");
    await page.keyboard.press("Control+Shift+M");
    await page.locator("[role=dialog] [data-move-list]").first().waitFor({ timeout: 5000 });
    await page.click("[data-action=confirm-move]");
    await page.locator("[role=dialog]").waitFor({ state: "detached", timeout: 5000 });
    const moves = await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "task.move").map((c) => c.input));
    expect(moves).toEqual([{ taskIds: ["t0"], toListId: "L2", keepCurrent: false }]);
    await page.close();
  });

  it("moves to the previous and next task with Alt+Up and Alt+Down, and gives the focus back to the first opener", async () => {
    const page = await openShell(tasks3, { address: "/workspace/lists/L1" });
    await page.focus("[data-task-id=t0] [data-task-title]");
    await page.keyboard.press("Enter");
    await page.waitForSelector("[data-editor=t0]");
    await page.keyboard.press("Alt+ArrowDown");
    await page.waitForSelector("[data-editor=t1]");
    await page.keyboard.press("Alt+ArrowDown");
    await page.waitForSelector("[data-editor=t2]");
    await page.keyboard.press("Alt+ArrowUp");
    await page.waitForSelector("[data-editor=t1]");
    expect(await focused(page)).toMatchObject({ field: "title" });
    await page.click("[data-action=close-editor]");
    await page.waitForSelector(".shell__panel", { state: "detached" });
    await page.waitForFunction(() => document.activeElement !== document.body, null, { timeout: 2000 }).catch(() => undefined);
    expect(await focused(page)).toMatchObject({ row: "t0" });
    await page.close();
  });

  it("checks values before it writes: a bad effort, estimate or start date shows its message and writes nothing", async () => {
    const page = await openShell({ tasks: [{ title: "One", dueDate: "2026-03-10" }] }, { address: "/workspace/lists/L1" });
    await page.evaluate(() => window.__ui.current!.router.openTask("t0"));
    await page.waitForSelector("[data-editor=t0] [data-field=effort]");
    const before = await page.evaluate(() => window.__ui.current!.calls.length);
    await page.fill("[data-field=effort]", "0");
    await page.fill("[data-field=estimateSeconds]", "soon");
    await page.fill("[data-field=startDate]", "2026-03-11");
    await page.waitForTimeout(800);
    await expect(page.locator("[data-field-error=effort]").textContent()).resolves.toBe("Enter a whole number, 1 or more.");
    await expect(page.locator("[data-field-error=estimateSeconds]").textContent()).resolves.toBe("Enter a duration like 1h 30m or 45m.");
    await expect(page.locator("[data-field-error=startDate]").textContent()).resolves.toBe("The start date is after the due date.");
    expect(await page.evaluate(() => window.__ui.current!.calls.length)).toBe(before);
    await page.fill("[data-field=estimateSeconds]", "1h 30m");
    await page.locator("[data-field=estimateSeconds]").blur();
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "field.patch"));
    const patch = await page.evaluate(() => window.__ui.current!.calls.find((c) => c.name === "field.patch")!.input);
    expect(patch).toMatchObject({ taskId: "t0", patch: { estimateSeconds: 5400 } });
    await page.close();
  });

  it("steps the effort while the plus button is held: once at once, again after 400 ms, then every 80 ms", async () => {
    const page = await openShell({ tasks: [{ title: "One", effort: 1 }] }, { address: "/workspace/lists/L1" });
    await page.evaluate(() => window.__ui.current!.router.openTask("t0"));
    const plus = await box(page, "[data-row=effort] .stepper__button:last-child");
    await page.mouse.move(plus.x + plus.width / 2, plus.y + plus.height / 2);
    await page.mouse.down();
    await page.waitForTimeout(300);
    const early = await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "field.patch").length);
    await page.waitForTimeout(350);
    await page.mouse.up();
    await page.waitForTimeout(300);
    const efforts = await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "field.patch").map((c) => (c.input as { patch: { effort: number } }).patch.effort));
    expect(early).toBe(1);
    expect(efforts.length).toBeGreaterThanOrEqual(3);
    expect(efforts.slice(0, 3)).toEqual([2, 3, 4]);
    await page.close();
  });

  it("posts a comment through comment.add and refuses one over 10,000 characters; adds a sub-task through sub.add", async () => {
    const page = await openShell({ tasks: [{ title: "One" }] }, { address: "/workspace/lists/L1", language: "ar" });
    await page.evaluate(() => window.__ui.current!.router.openTask("t0"));
    await page.waitForSelector("[data-field=comment]");
    await page.fill("[data-field=comment]", "x".repeat(10_001));
    await expect(page.locator("[data-comment-error]").getAttribute("data-comment-error")).resolves.toBe("comment.tooLong");
    await page.fill("[data-field=comment]", "Looks good");
    await page.click("[data-action=post-comment]");
    await page.waitForSelector("[data-comment=c0]");
    await page.fill("[data-field=newSubtask]", "Step one");
    await page.press("[data-field=newSubtask]", "Enter");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "sub.add"));
    const names = await page.evaluate(() => window.__ui.current!.calls.map((c) => [c.name, c.input]));
    expect(names).toContainEqual(["comment.add", { taskId: "t0", body: "Looks good" }]);
    expect(names).toContainEqual(["sub.add", { parentId: "t0", title: "Step one" }]);
    await page.screenshot({ path: resolve(SHOTS, "editor-cards-ar.png"), fullPage: true });
    await page.close();
  });
});

describe("the repeat builder", () => {
  it("gives an undated task its first date with a preset, and writes a custom rule with its end", async () => {
    const page = await openShell({ tasks: [{ title: "One" }, { title: "Two", dueDate: "2026-03-10" }] }, { address: "/workspace/lists/L1" });
    await page.evaluate(() => window.__ui.current!.router.openTask("t0"));
    await page.waitForSelector("[data-editor=t0] [data-field=recurrence]");
    await page.selectOption("[data-field=recurrence]", "daily");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "field.patch"));
    const first = await page.evaluate(() => window.__ui.current!.calls.find((c) => c.name === "field.patch")!.input as { patch: Record<string, unknown> });
    expect(first.patch).toMatchObject({ dueDate: expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/), recurrence: { freq: "daily", interval: 1 } });
    await page.evaluate(() => window.__ui.current!.router.openTask("t1"));
    await page.waitForSelector("[data-editor=t1]");
    await page.selectOption("[data-field=recurrence]", "custom");
    await page.fill("[data-field=repeatInterval]", "2");
    await page.selectOption("[data-field=repeatUnit]", "week");
    await page.check("[data-end=count]");
    await page.fill("[data-field=repeatCount]", "3");
    await expect(page.locator("[data-repeat-summary]").textContent()).resolves.toContain("Next:");
    await page.click("[data-action=save-repeat]");
    await page.waitForFunction(() => window.__ui.current!.calls.filter((c) => c.name === "field.patch").length === 2);
    const custom = await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "field.patch")[1]!.input as { patch: Record<string, unknown> });
    expect(custom.patch).toEqual({ recurrence: { freq: "weekly", interval: 2, byWeekday: [2], count: 3, anchor: "2026-03-10" } });
    await page.close();
  });
});

describe("the view frame", () => {
  it("resets a view's options with Reset this view, gives the focus back to View, and Undo writes the record back", async () => {
    const page = await openShell();
    await page.evaluate(() => {
      window.__ui.current!.prefs.set("upcoming", { showDone: true, upClosed: { today: true }, noneOpen: true });
      window.__ui.current!.viewFrame("upcoming");
    });
    await page.click("#frame-host [data-action=view-options]");
    expect(await page.getAttribute("[data-option=showDone]", "aria-checked")).toBe("true");
    await page.click("[data-option=reset]");
    expect(await page.locator(".options").count()).toBe(0);
    await expect(page.evaluate(() => (document.activeElement as HTMLElement).dataset.action)).resolves.toBe("view-options");
    expect(await page.evaluate(() => window.__ui.current!.prefs.get("upcoming") ?? null)).toBeNull();
    await page.click("[data-toast='view.resetDone'] .toast__action");
    expect(await page.evaluate(() => window.__ui.current!.prefs.get("upcoming"))).toEqual({ showDone: true, upClosed: { today: true }, noneOpen: true });
    await page.click("#frame-host [data-action=view-options]");
    expect(await page.getAttribute("[data-option=showDone]", "aria-checked")).toBe("true");
    await page.close();
  });

  it("writes a switch at once and keeps the view's other keys; a stored group of the wrong type reads as Project", async () => {
    const page = await openShell();
    await page.evaluate(() => {
      window.__ui.current!.prefs.set("timeline", { tlGroup: "team", zoom: "weeks" });
      window.__ui.current!.viewFrame("timeline");
    });
    await page.click("#frame-host [data-action=view-options]");
    expect(await page.getAttribute("[data-option=tlGroup-project]", "aria-checked")).toBe("true");
    await page.click("[data-option=showSub]");
    expect(await page.evaluate(() => window.__ui.current!.prefs.get("timeline"))).toEqual({ tlGroup: "team", zoom: "weeks", showSub: true });
    await page.close();
  });

  it("sets the scope of every view from the scope menu and gives the focus back to the button", async () => {
    const page = await openShell();
    await page.evaluate(() => window.__ui.current!.viewFrame("upcoming"));
    await page.click("#frame-host [data-action=scope]");
    const items = await page.locator("[role=menu] [role=menuitemradio] .menu__label").allTextContents();
    expect(items[0]).toBe("All projects");
    await expect(page.locator("[role=menu] .menu__note").textContent()).resolves.toBe("Applies to every view");
    await page.keyboard.press("Escape");
    await expect(page.evaluate(() => (document.activeElement as HTMLElement).dataset.action)).resolves.toBe("scope");
    await page.close();
  });
});

describe("feedback", () => {
  it("reports a region as a section error with Try again, and the window as its error, while the rest works", async () => {
    const page = await openShell({}, { address: "/workspace/all" });
    await page.evaluate(() => {
      const ui = window.__ui.current!;
      (window as unknown as { retried: number }).retried = 0;
      ui.feedback.report({ kind: "region", section: "content", details: "TypeError: x", retry: () => (window as unknown as { retried: number }).retried++ });
    });
    await expect(page.locator("[data-section-error=content] .empty-state__title").textContent()).resolves.toBe("This section couldn’t load");
    expect(await page.locator(".sidebar").isVisible()).toBe(true);
    await page.click("[data-action=section-retry]");
    expect(await page.locator("[data-section-error]").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { retried: number }).retried)).toBe(1);
    await page.evaluate(() => window.__ui.current!.feedback.report({ kind: "window" }));
    await expect(page.locator("[data-window-error] h2").textContent()).resolves.toBe("Something went wrong");
    await page.close();
  });

  it("shows a side bar tooltip after the hover delay, inside the window in right to left, and at once on keyboard focus", async () => {
    const page = await openShell({}, { language: "ar" });
    await page.hover("[data-nav=workspace]");
    await page.waitForTimeout(200);
    expect(await page.locator(".tooltip").count()).toBe(0);
    await page.waitForSelector(".tooltip", { timeout: 2000 });
    expect(inside(await box(page, ".tooltip"), 1400, 860)).toBe(true);
    await page.mouse.move(700, 500);
    await page.waitForSelector(".tooltip", { state: "detached" });
    await page.focus("[data-nav=upcoming]");
    await page.keyboard.press("ArrowDown");
    await page.waitForSelector(".tooltip", { timeout: 300 });
    await page.close();
  });
});

describe("the title bar", () => {
  it("sets the mode from the appearance menu's submenu, and keeps the account menu inside the window in Arabic", async () => {
    const page = await openShell({}, { language: "ar" });
    await page.click("[data-action=appearance]");
    await page.keyboard.press("Enter");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    expect(await page.locator(".menu").count()).toBe(0);
    await page.click("[data-action=appearance]");
    await page.hover("[data-item=mode]");
    await page.waitForSelector(".menu--cascade");
    await expect(page.locator(".menu--cascade [aria-checked=true] .menu__label").textContent()).resolves.toBe("داكن");
    for (const selector of [".menu:not(.menu--cascade)", ".menu--cascade"]) expect(inside(await box(page, selector), 1400, 860)).toBe(true);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await page.focus("[data-action=account]");
    await page.keyboard.press("ArrowDown");
    await page.waitForSelector(".menu");
    expect(inside(await box(page, ".menu"), 1400, 860)).toBe(true);
    await page.screenshot({ path: resolve(SHOTS, "account-menu-ar.png") });
    await page.close();
  });
});
