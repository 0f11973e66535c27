// The list page in Chromium, over the scripted in-memory workspace of e2e/ui/shell.tsx: the Filter menu and the
// filter line, the empty states, the Move dialog, the lists picker and the bulk bar.
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { openShellPage } from "./shellPage";

const SHOTS = resolve(import.meta.dirname, "../../../../build/screenshots");

let session: PageSession;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

const TASKS = {
  lists: [["L1", "Home"], ["L2", "Work"], ["L3", "Errands"]],
  tasks: [
    { title: "Pay rent", importance: "high", urgency: "high", effort: 3 },
    { title: "Call the bank" },
    { title: "Book tickets", status: "done" },
  ],
};

/** Text without the isolation marks around user text. */
const plain = (text: string | null) => (text ?? "").replace(/[\u2066-\u2069]/g, "");
const commandsOf = (page: Page) => page.evaluate(() => window.__ui.current!.calls.map((c) => ({ name: c.name, input: c.input })));
const rowIds = (page: Page) => page.locator(".task-tree:not(.task-tree--done) [data-task-id]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-task-id")));
/** Clicks the given lists in the side bar one after another, in one task, and answers how many task rows were added. */
const rowsAddedBy = (page: Page, lists: string[]) =>
  page.evaluate((ids) => {
    const seen = new MutationObserver(() => undefined);
    seen.observe(document.body, { childList: true, subtree: true });
    for (const id of ids) document.querySelector<HTMLElement>(`[data-list=${id}]`)!.click();
    const added = seen.takeRecords().flatMap((r) => [...r.addedNodes]).filter((n): n is Element => n instanceof Element);
    seen.disconnect();
    return added.reduce((n, e) => n + (e.matches(".task-row") ? 1 : 0) + e.querySelectorAll(".task-row").length, 0);
  }, lists);
/** Waits for `count` animation frames of the page. */
const frames = (page: Page, count: number) =>
  page.evaluate(
    (n) =>
      new Promise<void>((done) => {
        const next = (left: number) => (left === 0 ? done() : requestAnimationFrame(() => next(left - 1)));
        next(n);
      }),
    count,
  );

describe("the row's icons", () => {
  it("paints the handle's and the actions button's dots from the shared rules, in the text colour, in both directions, as no layer of their own", async () => {
    const page = await openShellPage(session, TASKS, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    for (const dir of ["ltr", "rtl"]) {
      await page.evaluate((d) => document.documentElement.setAttribute("dir", d), dir);
      for (const [part, dots] of [[".task-row__handle", 6], ["[data-row-actions]", 3]] as const) {
        const button = page.locator(`[data-task-id=t0] ${part}`);
        const icon = button.locator(".icon");
        const look = await icon.evaluate((el) => {
          const style = getComputedStyle(el);
          const box = el.getBoundingClientRect();
          return {
            dots: (style.backgroundImage.match(/radial-gradient\(/g) ?? []).length,
            // A mask, a transform or less than full opacity would make each row's icon a layer of its own.
            layer: [style.maskImage || style.getPropertyValue("-webkit-mask-image"), style.transform, style.opacity].join(" "),
            sized: box.width > 0 && box.height > 0,
          };
        });
        expect(look).toEqual({ dots, layer: "none none 1", sized: true });
        // Something is painted, and in the text colour: the button looks different with its icon hidden, and again
        // with its icon in another colour.
        const shown = await button.screenshot();
        await icon.evaluate((el) => ((el as HTMLElement).style.visibility = "hidden"));
        const hidden = await button.screenshot();
        await icon.evaluate((el) => ((el as HTMLElement).style.cssText = "visibility: visible; color: rgb(255, 0, 0)"));
        const recoloured = await button.screenshot();
        await icon.evaluate((el) => ((el as HTMLElement).style.cssText = ""));
        expect(shown.equals(hidden)).toBe(false);
        expect(recoloured.equals(shown)).toBe(false);
        expect(recoloured.equals(hidden)).toBe(false);
      }
    }
    // One rule per name, however many rows draw it.
    const iconRules = () =>
      document.adoptedStyleSheets.filter((s) => [...s.cssRules].some((r) => r.cssText.includes("[data-icon="))).map((s) => s.cssRules.length);
    expect(await page.evaluate(iconRules)).toEqual([2]);
    await page.close();
  });
});

describe("the icon buttons", () => {
  it("stand their icon or glyph in their middle, in both directions", async () => {
    const page = await openShellPage(session, TASKS, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    // An icon (the row's handle and actions, the header's actions) and a text glyph (quick add's help).
    const buttons = ["[data-task-id=t0] .task-row__handle", "[data-task-id=t0] [data-row-actions]", "[data-list-page-actions]", "[data-action=quick-add-help]"];
    for (const dir of ["ltr", "rtl"]) {
      await page.evaluate((d) => document.documentElement.setAttribute("dir", d), dir);
      for (const selector of buttons) {
        const off = await page.locator(selector).evaluate((button) => {
          const child = button.firstChild!;
          const range = document.createRange();
          range.selectNodeContents(child);
          const inner = child instanceof Element ? child.getBoundingClientRect() : range.getBoundingClientRect();
          const outer = button.getBoundingClientRect();
          return [inner.x + inner.width / 2 - (outer.x + outer.width / 2), inner.y + inner.height / 2 - (outer.y + outer.height / 2)];
        });
        expect({ selector, dir, off: off.map((d) => Math.abs(d) <= 0.5) }).toEqual({ selector, dir, off: [true, true] });
      }
    }
    await page.close();
  });
});

describe("the list page's header", () => {
  it("shows the breadcrumb and counts with the open points", async () => {
    const page = await openShellPage(session, TASKS, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-crumb]").innerText()).toMatch(/All projects\s*›\s*Home/);
    // t0 at 3 points, t1 at the default 1.
    expect(await page.locator("[data-counts]").innerText()).toBe("2 open · 1 done · 4 pts open");
    await page.close();
  });

  it("keeps its title and sharing part as they are when a task is done, and only its counts change", async () => {
    const shared = { ...TASKS, sharing: { roots: [["list", "L1", "owner"]], members: [["u1", "Ana Lopez", "owner"], ["u2", "Badr Haddad", "editor"]] } };
    const page = await openShellPage(session, shared, { address: "/workspace/lists/L1" });
    await page.waitForSelector("[data-member-avatar='u2']", { timeout: 5000 });
    // Nodes made again would not carry the marks.
    await page.evaluate(() => {
      for (const node of [document.querySelector(".view-frame__title")!.firstChild!, document.querySelector("[data-list-share]")!]) (node as unknown as { kept: boolean }).kept = true;
    });
    await page.evaluate(() => window.__ui.current!.patchTask("t0", { status: "done" } as never));
    await expect.poll(() => page.locator("[data-counts]").innerText(), { timeout: 5000 }).toBe("1 open · 2 done · 1 pt open");
    await frames(page, 2);
    const kept = await page.evaluate(() => [document.querySelector(".view-frame__title")!.firstChild, document.querySelector("[data-list-share]")].map((node) => (node as unknown as { kept?: boolean } | null)?.kept === true));
    expect(kept).toEqual([true, true]);
    expect(plain(await page.locator(".view-frame__title").innerText())).toBe("Home");
    expect(await page.$$eval("[data-member-avatar]", (els) => els.map((el) => el.getAttribute("data-member-avatar")))).toEqual(["u1", "u2"]);
    await page.close();
  });
});

describe("filtering a list", () => {
  it("filters by a chosen priority, says what is shown and hidden, and Clear filters brings every task back", async () => {
    const page = await openShellPage(session, TASKS, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t1]").waitFor({ timeout: 5000 });
    await page.click("[data-action=filter]");
    await page.click("[role=menu] [data-item=prio-do]");
    await page.waitForFunction(() => document.querySelectorAll(".task-tree:not(.task-tree--done) [data-task-id]").length === 1, undefined, { timeout: 5000 });
    expect(await rowIds(page)).toEqual(["t0"]);
    expect(await page.locator("[data-filter-line]").innerText()).toMatch(/Showing only “Do now”\s*2 tasks hidden\s*Clear filters/);
    // The handle is off while filtering.
    expect(await page.locator("[data-task-id=t0] .task-row__handle").isDisabled()).toBe(true);
    await page.click("[data-action=clear-filters]");
    await page.waitForFunction(() => !document.querySelector("[data-filter-line]"), undefined, { timeout: 5000 });
    expect(await rowIds(page)).toEqual(["t0", "t1"]);
    await page.close();
  });

  it("keeps the search and its rows when a found task opens in the panel, and clears them on another list", async () => {
    const page = await openShellPage(session, TASKS, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t1]").waitFor({ timeout: 5000 });
    await page.fill("[data-list-search]", "rent");
    await page.waitForFunction(() => document.querySelectorAll(".task-tree:not(.task-tree--done) [data-task-id]").length === 1, undefined, { timeout: 5000 });
    await page.click("[data-task-id=t0] [data-task-title]");
    await page.waitForFunction(() => location.hash.includes("task=t0"), undefined, { timeout: 5000 });
    expect([await page.inputValue("[data-list-search]"), await rowIds(page)]).toEqual(["rent", ["t0"]]);
    await page.click("[data-list=L2]");
    await page.waitForFunction(() => (document.querySelector<HTMLInputElement>("[data-list-search]")?.value ?? "x") === "", undefined, { timeout: 5000 });
    await page.close();
  });

  it("shows No tasks match when nothing open matches, and its button clears the search", async () => {
    const page = await openShellPage(session, TASKS, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t1]").waitFor({ timeout: 5000 });
    await page.fill("[data-list-search]", "zebra");
    await page.locator("[data-empty=noMatch]").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-empty=noMatch]").innerText()).toContain("No tasks match");
    expect(await page.locator("[data-filter-line]").innerText()).toContain("Showing tasks that match “zebra”");
    await page.click("[data-action=empty-clear]");
    await page.waitForFunction(() => document.querySelectorAll("[data-task-id]").length >= 2, undefined, { timeout: 5000 });
    expect(await page.inputValue("[data-list-search]")).toBe("");
    await page.close();
  });
});

describe("the list tools", () => {
  it("keep in More the tools that do not fit, a list's sticky note among them, and Save as smart list takes the filter into the builder", async () => {
    const page = await openShellPage(session, { ...TASKS, sticky: true }, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t1]").waitFor({ timeout: 5000 });
    await page.fill("[data-list-search]", "rent");
    await page.click("[data-action=filter]");
    await page.click("[role=menu] [data-item=prio-do]");
    await page.keyboard.press("Escape");
    await page.click("[data-action=more-tools]");
    expect(await page.locator("[role=menu] [role^=menuitem]").evaluateAll((items) => items.map((i) => i.getAttribute("data-item")))).toEqual(["hide-done", "select", "sticky", "save-smart"]);
    await page.click("[role=menu] [data-item=save-smart]");
    const dialog = page.locator("[role=dialog]");
    await dialog.waitFor({ timeout: 5000 });
    expect(await dialog.locator("[data-smart-words]").inputValue()).toBe("rent");
    expect(await dialog.locator("[data-choice='prio:do']").isChecked()).toBe(true);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: 5000 });
    await page.click("[data-action=more-tools]");
    await page.click("[role=menu] [data-item=sticky]");
    expect((await commandsOf(page)).filter((c) => c.name === "openSticky")).toEqual([{ name: "openSticky", input: { kind: "list", id: "L1" } }]);
    await page.close();
  });

  it("show Sticky note beside the others in a wide window, and a smart list's page opens its builder from its actions", async () => {
    const page = await openShellPage(session, { ...TASKS, sticky: true, smartLists: [["S1", "Soon", { prio: ["do"] }]] }, { address: "/workspace/smart/S1", width: 1900 });
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    await page.screenshot({ path: resolve(SHOTS, "list-tools-smart-wide-en.png") });
    await page.click("[data-action=sticky]");
    expect((await commandsOf(page)).filter((c) => c.name === "openSticky")).toEqual([{ name: "openSticky", input: { kind: "smart", id: "S1" } }]);
    await page.click("[data-list-page-actions]");
    await page.locator("[role=menuitem]", { hasText: "Edit smart list" }).click();
    const dialog = page.locator("[role=dialog]");
    await dialog.waitFor({ timeout: 5000 });
    expect(await dialog.locator("[data-smart-name]").inputValue()).toBe("Soon");
    await page.close();
  });

  it("count each task's comments on its row", async () => {
    const page = await openShellPage(session, { ...TASKS, comments: [["t0", "Paid?"], ["t0", "Not yet"], ["t1", "Ask for Sam"]] }, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t0] [data-meta=comments]").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-meta=comments]").allInnerTexts()).toEqual(["2 comments", "1 comment"]);
    await page.close();
  });
});

describe("the empty states", () => {
  it("says All done with Show done when only hidden done tasks are left, and No tasks yet with the key once one was pressed", async () => {
    const page = await openShellPage(session, { lists: [["L1", "Home"], ["L2", "Work"]], tasks: [{ title: "Old", status: "done" }] }, { address: "/workspace/lists/L1" });
    await page.locator("[data-empty=allDone]").waitFor({ timeout: 5000 });
    // At 1400 px the tools are in More.
    await page.click("[data-action=more-tools]");
    await page.click("[role=menu] [data-item=hide-done]");
    await page.click("[data-action=empty-show-done]");
    await page.locator(".task-tree--done [data-task-id=t0]").waitFor({ timeout: 5000 });
    await page.click(".lists-column [data-list=L2]");
    await page.locator("[data-empty=nothing]").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-quick-add-key]").count()).toBe(0);
    await page.keyboard.press("c");
    await page.locator("[data-quick-add-key]").waitFor({ timeout: 5000 });
    expect(await page.evaluate(() => document.activeElement?.classList.contains("quick-add__input"))).toBe(true);
    await page.close();
  });
});

describe("the Move dialog", () => {
  it("moves a task to the chosen list, kept in the current one when asked", async () => {
    const page = await openShellPage(session, TASKS, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t1] [data-task-title]").focus();
    await page.keyboard.press("Control+Shift+M");
    await page.locator("[role=dialog] [data-move-list]").first().waitFor({ timeout: 5000 });
    expect(plain(await page.locator("[role=dialog] h2").first().innerText())).toBe("Move “Call the bank”");
    expect(await page.locator("[data-move-list=L1]").innerText()).toContain("Current");
    await page.fill("[data-move-search]", "err");
    expect(await page.locator("[data-move-list]").evaluateAll((items) => items.map((i) => i.getAttribute("data-move-list")))).toEqual(["L3"]);
    await page.check("[data-move-keep]");
    expect(plain(await page.locator("[data-action=confirm-move]").innerText())).toBe("Move to Errands");
    await page.click("[data-action=confirm-move]");
    await page.locator("[role=dialog]").waitFor({ state: "detached", timeout: 5000 });
    expect(await commandsOf(page)).toEqual([{ name: "task.move", input: { taskIds: ["t1"], toListId: "L3", keepCurrent: true } }]);
    await page.close();
  });

  it("is not offered for a sub-task, whose lists are its parent's", async () => {
    const page = await openShellPage(session, { ...TASKS, tasks: [...TASKS.tasks, { title: "Find the lease", parentId: "t0" }] }, { address: "/workspace/lists/L1" });
    await page.click("[data-task-id=t3] [data-row-actions]");
    for (const item of ["moveTo", "addToLists"]) expect(await page.locator(`[role=menu] [data-item=${item}]`).getAttribute("aria-disabled")).toBe("true");
    await page.close();
  });
});

describe("the sub-tree toggle", () => {
  it("draws a row's meta items as its data gains and loses them, the due date first, and the toggle's icon once it has sub-tasks", async () => {
    const tasks = [{ title: "Plain", dueDate: "2026-03-04" }, { title: "Other" }];
    const page = await openShellPage(session, { tasks }, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t1]").waitFor({ timeout: 5000 });
    const metas = (id: string) => page.locator(`[data-task-id=${id}] .task-row__meta > *`).evaluateAll((items) => items.map((item) => item.getAttribute("data-meta") ?? item.className));
    const toggleIcons = (id: string) => page.locator(`[data-task-id=${id}] [data-subtree-toggle] svg`).count();
    expect(await metas("t0")).toEqual(["due"]);
    expect(await metas("t1")).toEqual([]);
    expect(await toggleIcons("t0")).toBe(0);
    const patch = (id: string, fields: Record<string, unknown>) => page.evaluate(([i, f]) => window.__ui.current!.patchTask(i as string, f as never), [id, fields] as const);
    // Each source of a meta item on its own, then several together, then none again.
    const cases: [Record<string, unknown>, string[]][] = [
      [{ tags: [{ id: "g1", name: "home", color: null }] }, ["due", "meta meta--tag"]],
      [{ tags: [], effort: 3 }, ["due", "meta"]],
      [{ effort: 0, tags: [{ id: "g1", name: "home", color: null }, { id: "g2", name: "car", color: null }, { id: "g3", name: "bills", color: null }] }, ["due", "meta meta--tag", "meta meta--tag", "meta"]],
      [{ tags: [], effort: 0 }, ["due"]],
    ];
    for (const [fields, expected] of cases) {
      await patch("t0", fields);
      await page.waitForFunction((n) => document.querySelectorAll("[data-task-id=t0] .task-row__meta > *").length === n, expected.length, { timeout: 5000 });
      expect(await metas("t0"), JSON.stringify(fields)).toEqual(expected);
    }
    // A sub-task gives its parent the toggle's drawing and the progress item.
    await patch("t1", { parentId: "t0" });
    await page.waitForFunction(() => document.querySelector("[data-task-id=t0] [data-meta=progress]") !== null, undefined, { timeout: 5000 });
    expect(await metas("t0")).toEqual(["due", "progress"]);
    expect(await toggleIcons("t0")).toBe(1);
    await page.close();
  });

  it("hides and shows a task's sub-tasks, and the row counts its done sub-tasks", async () => {
    const tasks = [{ title: "Move house" }, { title: "Pack", parentId: "t0", status: "done" }, { title: "Clean", parentId: "t0" }];
    const page = await openShellPage(session, { tasks }, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t2]").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-task-id=t0] [data-meta=progress]").innerText()).toBe("1/2");
    const toggle = page.locator("[data-task-id=t0] [data-subtree-toggle]");
    expect(plain(await toggle.getAttribute("aria-label"))).toBe("Hide sub-tasks of “Move house”");
    await toggle.click();
    await page.waitForFunction(() => !document.querySelector("[data-task-id=t2]"), undefined, { timeout: 5000 });
    expect(await toggle.getAttribute("aria-expanded")).toBe("false");
    // The toggle's drawing follows its state both ways.
    expect(await toggle.locator("[data-icon]").getAttribute("data-icon")).toBe("act.expand");
    await toggle.click();
    await page.locator("[data-task-id=t2]").waitFor({ timeout: 5000 });
    expect(await toggle.locator("[data-icon]").getAttribute("data-icon")).toBe("act.collapse");
    await page.close();
  });
});

describe("the bulk bar", () => {
  it("acts on two picked rows: counts them, marks them done, and moves them together", async () => {
    const page = await openShellPage(session, TASKS, { address: "/workspace/lists/L1", width: 1800 });
    await page.click("[data-action=select]");
    expect(await page.locator("[data-selected-count]").innerText()).toBe("No tasks selected");
    await page.click("[data-task-id=t0] .task-row__select");
    await page.click("[data-task-id=t1] .task-row__select");
    expect(await page.locator("[data-selected-count]").innerText()).toBe("2 selected");
    expect(await page.locator("[data-action=bulk-reopen]").count()).toBe(0);
    await page.click("[data-action=bulk-move]");
    expect(await page.locator("[role=dialog] h2").first().innerText()).toBe("Move 2 tasks");
    await page.click("[data-move-list=L2]");
    await page.click("[data-action=confirm-move]");
    await page.locator("[role=dialog]").waitFor({ state: "detached", timeout: 5000 });
    await page.waitForFunction(() => document.querySelector("[data-selected-count]")?.textContent === "No tasks selected", undefined, { timeout: 5000 });
    // Ctrl+A picks every shown row, the done group's too.
    await page.keyboard.press("Control+a");
    expect(await page.locator("[data-selected-count]").innerText()).toBe("3 selected");
    expect(await page.locator("[data-action=bulk-reopen]").count()).toBe(1);
    await page.click("[data-action=bulk-done]");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "bulk.status"), undefined, { timeout: 5000 });
    expect(await commandsOf(page)).toEqual([
      { name: "task.move", input: { taskIds: ["t0", "t1"], toListId: "L2", keepCurrent: false } },
      { name: "bulk.status", input: { taskIds: ["t0", "t1", "t2"], status: "done" } },
    ]);
    await page.keyboard.press("Escape");
    await page.locator(".bulk-bar").waitFor({ state: "detached", timeout: 5000 });
    await page.close();
  });

  it("keeps a selection changed while a bulk action was being saved", async () => {
    const page = await openShellPage(session, { ...TASKS, delayMs: 1500 }, { address: "/workspace/lists/L1", width: 1800 });
    await page.click("[data-action=select]");
    await page.click("[data-task-id=t0] .task-row__select");
    await page.click("[data-task-id=t1] .task-row__select");
    await page.click("[data-action=bulk-done]");
    // While the change is saved the user picks one more row; the saved action must not wipe that choice.
    await page.click("[data-task-id=t2] .task-row__select");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "bulk.status"), undefined, { timeout: 5000 });
    await page.waitForTimeout(2000);
    expect(await page.locator("[data-selected-count]").innerText()).toBe("3 selected");
    await page.close();
  });
});

describe("picking a sub-tree", () => {
  it("picks a task with its sub-tasks, and marks a parent whose sub-tree is partly picked as mixed", async () => {
    const tasks = [{ title: "Move house" }, { title: "Pack", parentId: "t0" }, { title: "Clean", parentId: "t0" }];
    const page = await openShellPage(session, { tasks }, { address: "/workspace/lists/L1", width: 1800 });
    await page.click("[data-action=select]");
    await page.click("[data-task-id=t0] .task-row__select");
    expect(await page.locator("[data-selected-count]").innerText()).toBe("3 selected");
    await page.click("[data-task-id=t2] .task-row__select");
    expect(await page.locator("[data-selected-count]").innerText()).toBe("2 selected");
    expect(await page.locator("[data-task-id=t0] .task-row__select").evaluate((box) => (box as HTMLInputElement).indeterminate)).toBe(true);
    await page.close();
  });
});

describe("quick add", () => {
  it("keeps all the text as typed, and explains the phrase in its syntax popover", async () => {
    const page = await openShellPage(session, TASKS, { address: "/workspace/lists/L1" });
    await page.fill(".quick-add__input", "Call Sam tomorrow !! #errand");
    await page.locator("[data-preview] [data-chip]").first().waitFor({ timeout: 5000 });
    await page.click("[data-action=keep-all]");
    await page.waitForFunction(() => !document.querySelector("[data-preview]"), undefined, { timeout: 5000 });
    await page.press(".quick-add__input", "Enter");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "createTaskFromQuickAdd"), undefined, { timeout: 5000 });
    const parse = await page.evaluate(() => (window.__ui.current!.calls[0]!.input as { parse: { title: string; tags: unknown[] } }).parse);
    expect(parse.title).toBe("Call Sam tomorrow !! #errand");
    await page.click("[data-action=quick-add-help]");
    expect(await page.locator("[role=dialog][aria-label='Quick add syntax']").innerText()).toContain("Select × on any chip in the preview to keep that part as text.");
    await page.keyboard.press("Escape");
    await page.locator("[role=dialog][aria-label='Quick add syntax']").waitFor({ state: "detached", timeout: 5000 });
    await page.close();
  });
});

describe("a smart list's page", () => {
  it("shows the matches of every list, a sub-task whose parent does not match as a root under its parent's title", async () => {
    const fixture = {
      lists: [["L1", "Home"], ["L2", "Work"]],
      tasks: [
        { title: "Pay rent", importance: "high", urgency: "high" },
        { title: "Plan the move" },
        { title: "Sign the lease", parentId: "t1", importance: "high", urgency: "high" },
        { title: "Send the report", listId: "L2", importance: "high", urgency: "high" },
      ],
      smartLists: [["sl1", "Do now", { prio: ["do"] }]],
    };
    const page = await openShellPage(session, fixture, { address: "/workspace/smart/sl1" });
    await page.locator("[data-task-id=t3]").waitFor({ timeout: 5000 });
    expect(plain(await page.locator(".view-frame__title").innerText())).toBe("Do now");
    expect(await rowIds(page)).toEqual(["t0", "t2", "t3"]);
    expect(plain(await page.locator("[data-task-id=t2] [data-meta=parent]").innerText())).toBe("Sub-task of “Plan the move”");
    expect(await page.locator("[data-task-id=t3] [data-meta=list]").innerText()).toBe("Work");
    await page.close();
  });
});

describe("a long list", () => {
  it("keeps the dragged and the focused row drawn when the list scrolls away from them, and lets them go after", async () => {
    const tasks = Array.from({ length: 300 }, (_, i) => ({ title: `Task ${i}` }));
    const page = await openShellPage(session, { tasks }, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t0] .task-row__handle").focus();
    await page.keyboard.press("Space");
    await page.locator("[data-task-id=t0].is-dragging").waitFor({ timeout: 5000 });
    await page.evaluate(() => (document.querySelector(".shell__content")!.scrollTop = 1e7));
    await page.locator("[data-task-id=t299]").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-task-id=t0].is-dragging").count()).toBe(1);
    expect(await page.locator("[data-task-id=t100]").count()).toBe(0);
    // The scroll height stays that of 300 rows, with the kept row in its place.
    const height = await page.evaluate(() => document.querySelector<HTMLElement>(".task-tree")!.getBoundingClientRect().height);
    const row = await page.evaluate(() => document.querySelector<HTMLElement>("[data-task-id=t299]")!.getBoundingClientRect().height);
    expect(Math.abs(height - 300 * row)).toBeLessThan(2);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector(".is-dragging"), undefined, { timeout: 5000 });
    // Still focused, so still drawn.
    expect(await page.evaluate(() => document.activeElement?.closest("[data-task-id]")?.getAttribute("data-task-id"))).toBe("t0");
    // Once the focus leaves the list (the search field scrolls into view), the row goes with the next scroll.
    await page.focus("[data-list-search]");
    await page.evaluate(() => (document.querySelector(".shell__content")!.scrollTop = 1e7));
    await page.waitForFunction(() => !document.querySelector("[data-task-id=t0]"), undefined, { timeout: 5000 });
    await page.close();
  });

  it("drops the rows of the list it leaves at once, and windows the rows of the next one as it scrolls", async () => {
    const tasks = [...Array.from({ length: 300 }, (_, i) => ({ title: `Task ${i}` })), ...Array.from({ length: 3 }, (_, i) => ({ title: `Other ${i}`, listId: "L2" }))];
    const page = await openShellPage(session, { lists: [["L1", "Home"], ["L2", "Work"]], tasks }, { address: "/workspace/lists/L2" });
    await page.locator("[data-task-id=t300]").waitFor({ timeout: 5000 });
    // Rows taken out of the list one by one would show as removals inside the old list.
    await page.evaluate(() => {
      const w = window as unknown as { removedRows: number };
      w.removedRows = 0;
      new MutationObserver((records) => (w.removedRows += records.reduce((n, r) => n + r.removedNodes.length, 0))).observe(document.querySelector(".task-tree")!, { childList: true });
    });
    await page.click("[data-list=L1]");
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    expect(await page.evaluate(() => (window as unknown as { removedRows: number }).removedRows)).toBe(0);
    expect(await page.locator("[data-task-id=t300]").count()).toBe(0);
    await page.evaluate(() => (document.querySelector(".shell__content")!.scrollTop = 1e7));
    await page.locator("[data-task-id=t299]").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-task-id=t100]").count()).toBe(0);
    await page.close();
  });

  it("draws the rows of the list it opens once, in that list's own stored sort, both ways between a sorted and an unsorted list", async () => {
    const tasks = ["Cherry", "Apple", "Banana"].flatMap((title) => [{ title }, { title: `${title} 2`, listId: "L2" }]);
    const page = await openShellPage(session, { lists: [["L1", "Home"], ["L2", "Work"]], tasks }, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    await page.click("[data-action=sort]");
    await page.click("[role=menu] [data-item=title]");
    await page.waitForFunction(() => document.querySelector(".task-tree [data-task-id]")?.getAttribute("data-task-id") === "t2");
    // The rows added by each click: a row drawn with the list it leaves's sort and then again would count twice.
    for (const [list, order] of [["L2", ["t1", "t3", "t5"]], ["L1", ["t2", "t4", "t0"]], ["L2", ["t1", "t3", "t5"]]] as const) {
      expect(await rowsAddedBy(page, [list])).toBe(3);
      expect(await rowIds(page)).toEqual(order);
    }
    await page.close();
  });

  it("draws only the rows in view on coming back to a list before the list it left was painted", async () => {
    const tasks = Array.from({ length: 300 }, (_, i) => ({ title: `Task ${i}` }));
    const page = await openShellPage(session, { lists: [["L1", "Home"], ["L2", "Work"]], tasks }, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    await rowsAddedBy(page, ["L2"]);
    await frames(page, 3);
    const opened = await rowsAddedBy(page, ["L1"]);
    await frames(page, 3);
    // Away and back within one task: the list's earlier visit was painted, this one is not yet.
    expect(await rowsAddedBy(page, ["L2", "L1"])).toBe(opened);
    expect(opened).toBeLessThan(40);
    await page.close();
  });
});

describe("a touch resting on a row", () => {
  it.each([
    ["opens the row's menu when it stays", [] as string[], true],
    ["opens nothing once the engine cancels it", ["pointercancel"], false],
    ["opens nothing once it moves away (a scroll)", ["pointermove"], false],
    ["opens nothing once it lifts", ["pointerup"], false],
  ] as const)("%s", async (_case, then, opens) => {
    const page = await openShellPage(session, TASKS, { address: "/workspace/lists/L1" });
    await page.evaluate((after) => {
      const row = document.querySelector<HTMLElement>(".task-row[data-task-id=t0]")!;
      const at = row.getBoundingClientRect();
      const touch = (type: string, dx = 0) =>
        row.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerType: "touch", pointerId: 7, clientX: at.left + 40 + dx, clientY: at.top + 5 }));
      touch("pointerdown");
      for (const type of after) touch(type, type === "pointermove" ? 30 : 0);
    }, [...then]);
    // Past the time a resting touch needs to open the menu.
    await page.waitForTimeout(900);
    expect(await page.locator("[role=menu]").count()).toBe(opens ? 1 : 0);
    await page.close();
  });
});
