// The editor's AI card in Chromium over the scripted workspace of e2e/ui/shell.tsx: the demo's suggestions and
// picks, consent before anything is sent, the locked state, and an answer holding markup shown as text.
// Screenshots go to e2e/shots/.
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

const commandsOf = (page: Page) => page.evaluate(() => window.__ui.current!.calls.map((c) => ({ name: c.name, input: c.input })));
const TASKS = { tasks: [{ title: "Errands", notes: "Buy milk. Call Sam; Book tickets" }] };

async function openEditor(fixture: Record<string, unknown>, language: "en" | "ar" = "en") {
  const page = await openShellPage(session, { ...TASKS, ...fixture }, { address: "/workspace/lists/L1", language });
  await page.focus("[data-task-id=t0] [data-task-title]");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#editor-card-ai");
  return page;
}

describe("the editor's AI card", () => {
  it.each(["en", "ar"] as const)("suggests three steps from the notes with the demo, the first two picked, and adds them (%s)", async (language) => {
    const page = await openEditor({ ai: { provider: "demo" } }, language);
    await page.click("[data-action=ai-subtasks]");
    await page.waitForSelector("[data-ai-state=results]");
    expect(await page.locator(".ai-results__title").allTextContents()).toEqual(["Buy milk", "Call Sam", "Book tickets"]);
    expect(await page.locator("[data-ai-pick]").evaluateAll((boxes) => boxes.map((b) => (b as HTMLInputElement).checked))).toEqual([true, true, false]);
    await page.locator("#editor-card-ai").scrollIntoViewIfNeeded();
    await page.screenshot({ path: resolve(SHOTS, `ai-demo-${language}.png`) });
    await page.click("[data-action=ai-add]");
    await expect.poll(async () => (await commandsOf(page)).filter((c) => c.name === "ai.addSubtasks")).toEqual([{ name: "ai.addSubtasks", input: { parentId: "t0", titles: ["Buy milk", "Call Sam"] } }]);
    expect((await commandsOf(page)).some((c) => c.name.startsWith("ai:"))).toBe(false);
  });

  it("asks for consent before sending anything to the cloud, then shows markup in an answer as text", async () => {
    const page = await openEditor({ ai: { provider: "cloud", subtasks: ["<img src=x onerror=alert(1)>", "<b>Bold</b>"] } });
    await page.click("[data-action=ai-subtasks]");
    await page.waitForSelector("[data-ai-state=consent]");
    expect(await page.textContent("[data-ai-state=consent]")).toContain("Home server");
    expect((await commandsOf(page)).filter((c) => c.name.startsWith("ai:"))).toEqual([]);
    await page.click("[data-action=ai-allow]");
    await page.waitForSelector("[data-ai-state=results]");
    expect(await page.locator(".ai-results__title").allTextContents()).toEqual(["<img src=x onerror=alert(1)>", "<b>Bold</b>"]);
    expect(await page.locator("#editor-card-ai img, #editor-card-ai .ai-results b").count()).toBe(0);
    const sent = (await commandsOf(page)).filter((c) => c.name === "ai:subtasks");
    expect(sent).toEqual([{ name: "ai:subtasks", input: { consent: true, lang: "en", task: { title: "Errands", notes: "Buy milk. Call Sam; Book tickets", subtasks: [], due: null } } }]);
  });

  it("shows the locked state for a task of a locked list (unlocked for now) and sends nothing, while the demo still suggests", async () => {
    const page = await openEditor({ ai: { provider: "cloud", consent: true, subtasks: ["x"] }, lockedLists: ["L1"], unlocked: true });
    await page.click("[data-action=ai-subtasks]");
    await page.waitForSelector("[data-ai-state=locked]");
    expect((await commandsOf(page)).filter((c) => c.name.startsWith("ai:"))).toEqual([]);
    await page.screenshot({ path: resolve(SHOTS, "ai-locked.png") });
    const demo = await openEditor({ ai: { provider: "demo" }, lockedLists: ["L1"], unlocked: true });
    await demo.click("[data-action=ai-subtasks]");
    await demo.waitForSelector("[data-ai-state=results]");
  });
});

describe("Your week", () => {
  it("points to the settings while the assistant is off", async () => {
    const page = await openShellPage(session, { ...TASKS, ai: { provider: "off" } }, { address: "/workspace/lists/L1" });
    await page.click(".sidebar [data-nav=summary]");
    await page.waitForSelector("[data-your-week] [data-action=ai-settings]");
    expect(await page.textContent("[data-your-week]")).toContain("Turn on the AI assistant in Settings to get a weekly summary.");
  });

  it.each(["en", "ar"] as const)("asks before sending the week, then shows the provider's text (%s)", async (language) => {
    const page = await openShellPage(session, { ...TASKS, ai: { provider: "cloud" } }, { address: "/workspace/lists/L1", language });
    await page.click(".sidebar [data-nav=summary]");
    await page.click("[data-action=ai-week-refresh]");
    await page.waitForSelector("[data-your-week][data-ai-state=consent]");
    await page.click("[data-your-week] [data-action=ai-allow]");
    await page.waitForSelector(".summary__week-text");
    expect(await page.textContent(".summary__week-text")).toBe("A calm week.");
    await page.screenshot({ path: resolve(SHOTS, `ai-week-${language}.png`) });
  });
});

describe("Plan with AI", () => {
  const PLAN = {
    lists: [["L1", "Home"], ["L2", "Errands"], ["L3", "Private"]],
    lockedLists: ["L3"],
    unlocked: true,
    projects: [["P1", "Move house"]],
    ai: { provider: "cloud" },
  };
  const openPlanner = async (language: "en" | "ar") => {
    const page = await openShellPage(session, PLAN, { address: "/workspace/lists/L1", language });
    await page.evaluate(() => window.__ui.current!.openPlan("Paint the kitchen"));
    await page.waitForSelector(".ai-plan[data-phase=input]");
    return page;
  };
  const sentPlans = async (page: Page) => (await commandsOf(page)).filter((c) => c.name === "ai:plan").map((c) => (c.input as { plan: Record<string, unknown> }).plan);

  it.each(["en", "ar"] as const)("offers the unlocked lists and projects as the target once names may be used, and sends the one picked (%s)", async (language) => {
    const page = await openPlanner(language);
    expect(await page.locator("[data-plan-target]").count()).toBe(0);
    await page.check("[data-plan-names]");
    expect(await page.locator("[data-plan-target] option").evaluateAll((options) => options.map((o) => (o as HTMLOptionElement).value))).toEqual(["", "list:Home", "list:Errands", "project:Move house"]);
    await page.selectOption("[data-plan-target]", "list:Errands");
    await page.screenshot({ path: resolve(SHOTS, `ai-plan-target-${language}.png`) });
    await page.click("[data-action=ai-plan-make]");
    await page.click(".ai-plan [data-action=ai-allow]");
    await expect.poll(() => sentPlans(page)).toHaveLength(1);
    expect((await sentPlans(page))[0]).toMatchObject({ goal: "Paint the kitchen", target: { kind: "list", name: "Errands" }, lists: ["Home", "Errands"], projects: ["Move house"] });
  });

  it("drops the picked target when the names are taken back", async () => {
    const page = await openPlanner("en");
    await page.check("[data-plan-names]");
    await page.selectOption("[data-plan-target]", "project:Move house");
    await page.uncheck("[data-plan-names]");
    expect(await page.locator("[data-plan-target]").count()).toBe(0);
    await page.click("[data-action=ai-plan-make]");
    await page.click(".ai-plan [data-action=ai-allow]");
    await expect.poll(() => sentPlans(page)).toHaveLength(1);
    expect((await sentPlans(page))[0]).toMatchObject({ target: null, lists: [], projects: [] });
  });
});
