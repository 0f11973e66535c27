// Setup, Next steps, the tour, page tips and the templates page in Chromium: setup over a scripted data-source
// flow (e2e/ui/onboarding.tsx), the rest in the shell over preferences and templates in memory.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openUiPage, startSession, type PageSession } from "./browser";
import { openShellPage } from "./shellPage";

const SHOTS = resolve(import.meta.dirname, "../../../../build/screenshots");
let session: PageSession;
beforeAll(async () => {
  session = await startSession();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

type Ui = { setup(script?: Record<string, unknown>): void; onboardingCalls: string[] };
const ui = (page: Page) => page.evaluate(() => (window as unknown as { __ui: Ui }).__ui.onboardingCalls.slice());

async function openSetup(script: Record<string, unknown> = {}) {
  const page = await openUiPage(session);
  await page.evaluate((s) => (window as unknown as { __ui: Ui }).__ui.setup(s), script);
  await page.waitForSelector("[data-panel='setup']");
  return page;
}
const step = (page: Page) => page.getAttribute("[data-panel='setup']", "data-setup-step");

describe("setup", () => {
  it("turns the page right to left at once for Arabic, keeps nothing until the end, and stores the choices on finishing", async () => {
    const page = await openSetup();
    expect(await page.textContent("[data-setup-progress]")).toBe("Step 1 of 4");
    await page.click("[data-choice='ar']");
    expect(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir])).toEqual(["ar", "rtl"]);
    expect(await page.textContent("#setup-title")).toBe("مرحبًا بك في نمبرا");
    await page.screenshot({ path: `${SHOTS}/setup-language-ar.png` });
    await page.click("[data-action='setup-next']");
    expect(await step(page)).toBe("look");
    await page.click("[data-choice='night']");
    await page.click("[data-choice='dark']");
    expect(await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.mode])).toEqual(["night", "dark"]);
    await page.click("[data-action='setup-back']");
    expect(await step(page)).toBe("language");
    await page.click("[data-action='setup-next']");
    await page.click("[data-action='setup-next']");
    expect(await step(page)).toBe("data");
    await page.click("[data-action='setup-next']");
    expect(await step(page)).toBe("start");
    expect(await ui(page)).toEqual([]);
    await page.click("[data-action='setup-finish']");
    expect(await ui(page)).toEqual(["start empty", "keep ar night dark", "done"]);
    await page.close();
  });

  it("checks a server before going on, and for a switch writes the start that waits for the reload before switching", async () => {
    const page = await openSetup();
    await page.click("[data-action='setup-next']");
    await page.click("[data-action='setup-next']");
    await page.click("[data-choice='server']");
    expect(await page.isDisabled("[data-action='setup-next']")).toBe(true);
    await page.fill("[data-field='server-address']", "https://tasks.example.org");
    await page.click("[data-action='setup-check']");
    await page.waitForSelector("[data-state='connected']");
    expect(await page.textContent("[data-state='connected']")).toBe("Connected. It runs Nimbra Server 2.4.0.");
    await page.screenshot({ path: `${SHOTS}/setup-data-server.png` });
    await page.click("[data-action='setup-next']");
    // Only the starts that can wait for the reload are offered.
    expect(await page.$$eval("[data-setup-step-body] [data-choice]", (all) => all.map((b) => b.getAttribute("data-choice")))).toEqual(["empty", "sample"]);
    await page.click("[data-choice='sample']");
    await page.click("[data-action='setup-finish']");
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.onboardingCalls.includes("switch server"));
    expect(await ui(page)).toEqual(["check https://tasks.example.org", "pending server_1 sample", "keep en simple light", "switch server"]);
    await page.close();
  });

  it.each([
    ["skipping keeps the look and skips", { keep: true }, ["keep en simple light", "skip"], false],
    ["a look that cannot be kept stays in setup and says so", { keep: false }, ["keep en simple light"], true],
  ])("%s", async (_name, script, calls, failed) => {
    const page = await openSetup(script);
    await page.click("[data-action='setup-skip']");
    await page.waitForFunction((n) => (window as unknown as { __ui: Ui }).__ui.onboardingCalls.length >= n, calls.length);
    expect(await ui(page)).toEqual(calls);
    expect(await page.isVisible("[data-state='setup-failed']")).toBe(failed);
    await page.close();
  });

  it("says so when the data-source switch fails and stays on the start step", async () => {
    const page = await openSetup({ switchFails: true });
    await page.click("[data-action='setup-next']");
    await page.click("[data-action='setup-next']");
    await page.click("[data-choice='online']");
    await page.click("[data-action='setup-next']");
    await page.click("[data-action='setup-finish']");
    await page.waitForSelector("[data-state='setup-failed']");
    expect(await page.textContent("[data-state='setup-failed']")).toBe("Couldn’t complete that. Try again.");
    expect(await step(page)).toBe("start");
    await page.close();
  });
});

const progress = (page: Page) => page.evaluate(() => (window.__ui.current as unknown as { onboarding: { settings: { get(): Record<string, unknown> } } }).onboarding.settings.get()["tour.progress"]);

describe("next steps, the tour and page tips", () => {
  it("puts Next steps back with the generic error when hiding them cannot be kept", async () => {
    const page = await openShellPage(session, { tasks: [], onboarding: { failing: ["onb.nextStepsHidden"], prefs: { "onb.nextSteps": { list: true } } } }, { address: "/workspace/all" });
    await page.waitForSelector("[data-next-steps]");
    expect(await page.textContent("[data-next-count]")).toBe("1 of 5 done");
    await page.screenshot({ path: `${SHOTS}/next-steps.png` });
    await page.click("[data-action='next-steps-hide']");
    await page.waitForSelector("[data-toast='errors.generic']");
    expect(await page.textContent("[data-toast='errors.generic'] .toast__text")).toBe("Couldn’t complete that. Try again.");
    expect(await page.isVisible("[data-next-steps]")).toBe(true);
    await page.close();
  });

  it("resumes a tour stopped at step 4 there, and after finishing a restart shows every page's tips again", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "One" }], onboarding: { prefs: { "tour.progress": { guide: 4, "s:workspace": 0, "s:board": 0 } } } });
    await page.click("[data-nav='help']");
    await page.waitForSelector("[data-help-prefs]");
    expect(await page.textContent("[data-action='tour-start']")).toBe("Resume tour (4 of 10)");
    await page.click("[data-action='tour-start']");
    await page.waitForSelector("[data-tour-step='4']");
    await page.screenshot({ path: `${SHOTS}/tour-step-4.png` });
    for (let n = 4; n < 10; n++) await page.click("[data-action='tour-next']");
    expect(await page.textContent("[data-action='tour-next']")).toBe("Finish tour");
    await page.click("[data-action='tour-next']");
    expect(await page.isVisible("[data-tour-step]")).toBe(false);
    expect(await progress(page)).toEqual({ guide: 0, "s:workspace": 0, "s:board": 0 });

    await page.click("[data-nav='help']");
    expect(await page.textContent("[data-action='tour-start']")).toBe("Restart tour");
    await page.click("[data-action='tour-start']");
    await page.waitForSelector("[data-tour-step='1']");
    expect(await progress(page)).toEqual({ guide: 1 });
    await page.click("[data-action='tour-stop']");
    expect(await progress(page)).toEqual({ guide: 1 });
    await page.evaluate(() => window.__ui.current!.router.navigate({ view: "workspace", list: "all" }));
    await page.waitForSelector("[data-page-tip='workspace.filter']");
    await page.close();
  });

  it("marks a page's tips seen after the last one", async () => {
    const page = await openShellPage(session, { tasks: [{ title: "One" }], onboarding: { prefs: { "tour.dailyTips": false } } }, { address: "/calendar" });
    await page.waitForSelector("[data-page-tip='calendar.drag']");
    await page.click("[data-action='page-tip-next']");
    await page.waitForSelector("[data-page-tip='calendar.spans']");
    await page.click("[data-action='page-tip-next']");
    expect(await page.isVisible("[data-page-tip]")).toBe(false);
    expect(await progress(page)).toEqual({ "s:calendar": 0 });
    await page.close();
  });
});

describe("the templates page", () => {
  const fixture = { templates: [["tpl_a", "Weekly review", ["Inbox", "Calendar"]], ["tpl_b", "Trip", []]] };

  it("deletes the focused card with Delete, moves the focus to the next one, and Ctrl+Z brings it back", async () => {
    const page = await openShellPage(session, fixture, { address: "/templates" });
    await page.waitForSelector("[data-page='templates']");
    expect(await page.textContent("[data-template-id='tpl_a'] [data-subtasks]")).toBe("2 sub-tasks");
    await page.screenshot({ path: `${SHOTS}/templates.png` });
    await page.focus("[data-template-id='tpl_a']");
    await page.keyboard.press("Delete");
    await page.waitForSelector("[data-toast='tpl.deleted']");
    expect(await page.textContent("[data-toast='tpl.deleted'] .toast__text")).toContain("Template “Weekly review” deleted");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-template-id"))).toBe("tpl_b");
    await page.focus("[data-template-id='tpl_b']");
    await page.keyboard.press("Delete");
    await page.waitForSelector("[data-state='empty']");
    expect(await page.textContent("[data-state='empty'] .empty-state__title")).toBe("No templates yet");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-action"))).toBe("template-save-task");
    await page.keyboard.press("Control+z");
    await page.waitForSelector("[data-template-id='tpl_b']");
    await page.close();
  });

  it("renames with F2, keeps the name when the new one is blank, and saves edited sub-tasks in their new order", async () => {
    const page = await openShellPage(session, fixture, { address: "/templates" });
    await page.waitForSelector("[data-template-id='tpl_b']");
    await page.focus("[data-template-id='tpl_b']");
    await page.keyboard.press("F2");
    await page.fill("[data-field='template-name']", "   ");
    await page.keyboard.press("Enter");
    expect(await page.textContent("[data-template-id='tpl_b'] .template-card__name")).toBe("Trip");
    await page.keyboard.press("F2");
    await page.fill("[data-field='template-name']", "Holiday");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector("[data-template-id='tpl_b'] .template-card__name")?.textContent === "Holiday");

    await page.click("[data-template-id='tpl_a'] [data-action='template-actions']");
    await page.click("[role='menuitem']:has-text('Edit sub-tasks…')");
    await page.waitForSelector("[data-subtask-editor]");
    await page.click("[data-subtask='1'] [data-action='subtask-up']");
    await page.click("[data-action='subtask-add']");
    await page.keyboard.type("Email");
    await page.click("[data-action='subtasks-save']");
    const calls = await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name.startsWith("template.")).map((c) => [c.name, c.input]));
    expect(calls).toEqual([
      ["template.rename", { templateId: "tpl_b", name: "Holiday" }],
      ["template.editSubtasks", { templateId: "tpl_a", children: ["Calendar", "Inbox", "Email"] }],
    ]);
    await page.close();
  });

  it("saves a row as a template from its menu: a blank name is refused, and the dialog lists what is kept and left out", async () => {
    const page = await openShellPage(
      session,
      { ...fixture, tasks: [{ title: "Plan trip", notes: "Book early", status: "in_progress", effort: 0 }, { title: "Visa", parentId: "t0", effort: 0 }] },
      { address: "/workspace/lists/L1" },
    );
    await page.click("[data-task-id=t0] [data-row-actions]");
    await page.click("[role=menu] [data-item=saveTemplate]");
    await page.waitForSelector("[data-save-template]");
    expect(await page.inputValue("[data-save-template] [data-field='template-name']")).toBe("Plan trip");
    expect(await page.textContent("[data-included]")).toBe("Included: title, notes, sub-tasks");
    await page.waitForSelector("[data-not-included]");
    expect(await page.textContent("[data-not-included]")).toBe("Not included: status");
    await page.fill("[data-save-template] [data-field='template-name']", "  ");
    await page.click("[data-action='template-save']");
    expect(await page.textContent("[data-error='name']")).toBe("Enter a name.");
    await page.fill("[data-save-template] [data-field='template-name']", "Trip outline");
    await page.click("[data-action='template-save']");
    await page.waitForSelector("[data-toast='tplSave.saved']");
    const saved = await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "template.save").map((c) => c.input));
    expect(saved).toEqual([{ taskId: "t0", name: "Trip outline" }]);
    await page.close();
  });

  it("adds a template to the open list from the list tools, and Manage templates opens the page", async () => {
    // Wide enough for the list tools to show Templates beside the others (narrower, it is in More).
    const page = await openShellPage(session, { ...fixture, tasks: [{ title: "One" }] }, { address: "/workspace/lists/L1", width: 1900 });
    await page.click("[data-action='templates']");
    expect(await page.locator("[role=menu] [role=menuitem]").evaluateAll((items) => items.map((i) => i.getAttribute("data-item")))).toEqual(["template-tpl_a", "template-tpl_b", "manage-templates"]);
    await page.click("[role=menu] [data-item='template-tpl_b']");
    await page.waitForFunction(() => window.__ui.current!.calls.some((c) => c.name === "template.apply"));
    expect(await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "template.apply").map((c) => c.input))).toEqual([{ templateId: "tpl_b", listId: "L1", from: "list" }]);
    await page.click("[data-action='templates']");
    await page.click("[role=menu] [data-item='manage-templates']");
    await page.waitForSelector("[data-page='templates']");
    await page.close();
  });

  it.each(["en", "ar"] as const)("shows a template added at the end of a long list, marked and with its sub-tasks open (%s)", async (language) => {
    const tasks = Array.from({ length: 150 }, (_, i) => ({ title: `Task ${i + 1}` }));
    const page = await openShellPage(session, { ...fixture, tasks }, { address: "/workspace/lists/L1", width: 1900, language });
    await page.waitForSelector(".task-row[data-task-id='t0']");
    await page.click("[data-action='templates']");
    await page.click("[role=menu] [data-item='template-tpl_a']");
    // The root lands after the 150 rows, far below the window's last row.
    const root = page.locator(".task-row[data-task-id='t150']");
    await root.waitFor();
    // The root and its two sub-tasks are all in the window.
    await page.waitForFunction(() =>
      ["t150", "t150s0", "t150s1"].every((id) => {
        const row = document.querySelector(`.task-row[data-task-id='${id}']`)?.getBoundingClientRect();
        return row !== undefined && row.top >= 0 && row.bottom <= window.innerHeight;
      }),
    );
    expect(await root.getAttribute("class")).toContain("task-row--added");
    await page.screenshot({ path: `${SHOTS}/template-added-${language}.png` });
    await page.close();
  });

  it("offers Save as template… in the editor's menu", async () => {
    const page = await openShellPage(session, { ...fixture, tasks: [{ title: "Plan trip", effort: 0 }] }, { address: "/workspace/lists/L1" });
    await page.evaluate(() => window.__ui.current!.router.openTask("t0"));
    await page.click("[data-action='editor-more']");
    await page.click("[role=menu] [data-item='save-template']");
    await page.waitForSelector("[data-save-template]");
    expect(await page.textContent("[data-included]")).toBe("Included: title");
    await page.close();
  });
});
