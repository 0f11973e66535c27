// The list page in Chromium, over the scripted in-memory workspace of e2e/ui/shell.tsx: the Filter menu and the
// filter line, the empty states, the Move dialog, the lists picker and the bulk bar.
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

const TASKS = {
  lists: [["L1", "Home"], ["L2", "Work"], ["L3", "Errands"]],
  tasks: [
    { title: "Pay rent", importance: "high", urgency: "high", effort: 3 },
    { title: "Call the bank" },
    { title: "Book tickets", status: "done" },
  ],
};

const commandsOf = (page: Page) => page.evaluate(() => window.__ui.current!.calls.map((c) => ({ name: c.name, input: c.input })));
const rowIds = (page: Page) => page.locator(".task-tree:not(.task-tree--done) [data-task-id]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-task-id")));

describe("the list page's header", () => {
  it("shows the breadcrumb and counts with the open points", async () => {
    const page = await openShellPage(session, TASKS, { address: "/workspace/lists/L1" });
    await page.locator("[data-task-id=t0]").waitFor({ timeout: 5000 });
    expect(await page.locator("[data-crumb]").innerText()).toMatch(/All projects\s*›\s*Home/);
    // t0 at 3 points, t1 at the default 1.
    expect(await page.locator("[data-counts]").innerText()).toBe("2 open · 1 done · 4 pts open");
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
