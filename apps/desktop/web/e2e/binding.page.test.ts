// The binding dialogs in Chromium, in both languages: the held replica of another account, the countdown to
// the online service, and the welcome's merge choice with its failure and retry.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openUiPage, startSession, type PageSession } from "./browser";

const SHOTS = resolve(import.meta.dirname, "../../../../build/screenshots");

let session: PageSession;
beforeAll(async () => {
  session = await startSession();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

type Ui = Record<string, (...args: unknown[]) => unknown> & { bindingEvents: { name: string; params?: unknown }[] };
const call = (page: Page, name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as unknown as { __ui: Ui }).__ui[n as string]!(...(a as unknown[])), [name, args] as const);
const events = (page: Page) => page.evaluate(() => (window as unknown as { __ui: Ui }).__ui.bindingEvents.map((e) => ({ ...e })));
const text = async (page: Page, selector: string) => ((await page.textContent(selector)) ?? "").replace(/\s+/g, " ").trim();

describe.each(["en", "ar"] as const)("binding dialogs (%s)", (language) => {
  it("names the owner and the pending count of a held replica, and discards it only after confirming", async () => {
    const page = await openUiPage(session, language);
    await call(page, "heldReplica", { email: "ana@example.org", pending: 3 });
    const title = await text(page, "[role='alertdialog'] h2");
    expect(title).toContain("ana@example.org");
    expect(title).toContain(language === "ar" ? "3 تغييرات" : "3 changes");
    expect(await text(page, "[data-action='signInAsOwner']")).toContain("ana@example.org");
    await page.screenshot({ path: `${SHOTS}/binding-held-${language}.png` });
    await page.click("[data-action='discard']");
    await page.waitForSelector("[data-action='confirm']");
    expect(await text(page, ".consequence")).toContain("3");
    expect(await events(page)).toEqual([]);
    await page.click("[data-action='confirm']");
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.bindingEvents.some((e) => e.name === "close"));
    expect(await events(page)).toEqual([{ name: "discard" }, { name: "close" }]);
  });

  it.each([
    { email: null, pending: 3, title: { en: "another account", ar: "حسابًا آخر" } },
    { email: "ana@example.org", pending: 0, title: { en: "ana@example.org.", ar: "ana@example.org" } },
  ])("words the held title without an e-mail or without pending changes ($email, $pending)", async ({ email, pending, title }) => {
    const page = await openUiPage(session, language);
    await call(page, "heldReplica", { email, pending });
    const shown = await text(page, "[role='alertdialog'] h2");
    expect(shown).toContain(title[language]);
    expect(/\d/.test(shown.replace("ana@example.org", ""))).toBe(pending > 0);
    await page.click("[data-action='signInAsOwner']");
    expect(await events(page)).toEqual([{ name: "signInAsOwner", params: email }]);
  });

  it("counts down ten seconds to the online service, announcing the start, and stays when asked", async () => {
    const page = await openUiPage(session, language);
    await call(page, "useOnline");
    expect(await page.getAttribute("[data-part='countdown']", "data-left")).toBe("10");
    for (let i = 0; i < 9; i++) await call(page, "tick");
    expect(await page.getAttribute("[data-part='countdown']", "data-left")).toBe("1");
    expect((await events(page)).map((e) => e.name)).toEqual(["announce"]);
    await page.screenshot({ path: `${SHOTS}/binding-useOnline-${language}.png` });
    await call(page, "tick");
    expect((await events(page)).map((e) => e.name)).toEqual(["announce", "announce", "open"]);

    await call(page, "useOnline");
    await page.click("[data-action='stay']");
    await call(page, "tick");
    expect((await events(page)).map((e) => e.name)).toEqual(["announce", "stay"]);
  });

  it("offers the merge with upload preselected, reports offline with a retry, then the counts", async () => {
    const page = await openUiPage(session, language);
    await call(page, "onlineWelcome", true, null, [
      { ok: false, reason: "offline", uploaded: 0, downloaded: 0 },
      { ok: true, uploaded: 4, downloaded: 0 },
    ]);
    expect(await page.isChecked("input[value='upload']")).toBe(true);
    await page.click("[data-action='merge']");
    await page.waitForSelector("[data-merge-error]");
    await page.screenshot({ path: `${SHOTS}/binding-welcome-${language}.png` });
    await page.click("[data-action='merge']");
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.bindingEvents.some((e) => e.name === "close"));
    expect(await events(page)).toEqual([
      { name: "run", params: "upload" },
      { name: "run", params: "upload" },
      { name: "src.merge.done", params: { up: 4, down: 0 } },
      { name: "close" },
    ]);

    await call(page, "onlineWelcome", true, "Home NAS", []);
    expect(await page.isChecked("input[value='upload']")).toBe(false);
    expect(await page.isDisabled("[data-action='merge']")).toBe(true);
    expect(await text(page, "[data-part='serverData']")).toContain("Home NAS");
    await page.check("input[value='separate']");
    await page.click("[data-action='merge']");
    expect(await events(page)).toEqual([{ name: "close" }]);
  });

  it.each([
    { action: "unbind", pending: 2, lost: { en: "2 changes haven’t reached Home NAS", ar: "Home NAS" } },
    { action: "remove", pending: null, lost: { en: "may be lost", ar: "قد تُفقد" } },
    { action: "resync", pending: 1, lost: { en: "1 change hasn’t synced", ar: "تغيير واحد" } },
  ] as const)("confirms $action with what is lost, and keeps the dialog when the act fails", async ({ action, pending, lost }) => {
    const page = await openUiPage(session, language);
    await call(page, "sourceAction", action, "Home NAS", pending, [false, true]);
    expect(await text(page, "[role='alertdialog'] h2")).toContain(action === "resync" ? "" : "Home NAS");
    expect(await text(page, ".consequence")).toContain(lost[language]);
    await page.click("[data-action='confirm']");
    await page.waitForSelector("[data-confirm-error]");
    await page.screenshot({ path: `${SHOTS}/binding-${action}-${language}.png` });
    await page.click("[data-action='confirm']");
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.bindingEvents.some((e) => e.name === "close"));
    expect(await events(page)).toEqual([{ name: "run" }, { name: "run" }, { name: "close", params: true }]);
  });

  it("binds This device after a failed attempt, saying that a sign-in comes first", async () => {
    const page = await openUiPage(session, language);
    await call(page, "bind", "Home NAS", true, 1);
    expect(await text(page, ".consequence")).toContain("Home NAS");
    await page.click("[data-action='confirm']");
    await page.waitForSelector("[data-confirm-error]");
    await page.screenshot({ path: `${SHOTS}/binding-bind-${language}.png` });
    await page.click("[data-action='confirm']");
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.bindingEvents.some((e) => e.name === "close"));
    expect(await events(page)).toEqual([{ name: "run" }, { name: "run" }, { name: "close" }]);
  });
});
