// The title bar's account menu in Chromium, in both languages: signed in, not signed in and on a server without
// accounts, its help group (shortcuts, the tour's wording, daily tips, About, Quit) and where each entry leads.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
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

const ANA = { kind: "signedIn", userId: "u1", name: "Ana Lopez", email: "ana@example.org" };
const text = (page: Page, language: string, key: string, params?: Record<string, unknown>) =>
  page.evaluate(([l, k, p]) => window.__ui.text(l as "en", k!, p as never), [language, key, params] as const);
const entries = (page: Page) => page.locator(".menu [role^=menuitem]").evaluateAll((items) => items.map((item) => item.getAttribute("data-item")));
const calls = (page: Page) => page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name.startsWith("account.")).map((c) => [c.name, c.input]));
const openByKey = async (page: Page) => {
  await page.focus("[data-action=account]");
  await page.keyboard.press("ArrowDown");
  await page.waitForSelector(".menu [data-account-header]");
};
const pick = async (page: Page, item: string) => {
  await page.click("[data-action=account]");
  await page.click(`.menu [data-item=${item}]`);
};

describe.each(["en", "ar"] as const)("the account menu (%s)", (language) => {
  it.each([
    {
      name: "signed in",
      account: { state: ANA, quit: true },
      label: ["acctMenu.label", { name: "Ana Lopez" }],
      items: ["account", "data-source", "help", "tour", "about", "quit", "sign-out"],
      header: ["Ana Lopez", "ana@example.org"],
    },
    {
      name: "not signed in",
      account: { state: { kind: "signedOut" } },
      label: ["account.label"],
      items: ["sign-in", "sign-up", "help", "tour", "about"],
      header: ["account.notSignedIn", "account.deviceOnly"],
    },
    {
      name: "on a server without accounts",
      account: { state: { kind: "noAccounts" }, quit: true },
      label: ["account.label"],
      items: ["data-source", "help", "tour", "about", "quit"],
      header: ["acctMenu.noAccounts", "acctMenu.noAccountsBody"],
    },
  ] as const)("$name: names the button, opens by Down arrow and lists its entries in order", async ({ name, account, label, items, header }) => {
    const page = await openShellPage(session, { account, onboarding: {} }, { language });
    const named = await text(page, language, label[0], label[1] ? { name: { user: label[1].name } } : undefined);
    expect(await page.getAttribute("[data-action=account]", "aria-label")).toBe(named);
    await openByKey(page);
    expect(await page.getAttribute(".menu", "aria-label")).toBe(named);
    expect(await entries(page)).toEqual(items);
    // The first entry has the focus; the header is not an item.
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-item"))).toBe(items[0]);
    const [first, second] = header[0].includes(".") ? [await text(page, language, header[0]), await text(page, language, header[1])] : header;
    expect(await page.textContent(".account-header__name")).toBe(first);
    expect(await page.textContent(".account-header__email")).toBe(second);
    if (account.state.kind === "signedIn") expect(await page.textContent(".account-header .avatar")).toBe("AL");
    if (items.includes("data-source" as never)) expect(await page.textContent(".menu [data-item=data-source] .menu__hint")).toBe(await text(page, language, "source.server", { name: "Home" }));
    await page.screenshot({ path: `${SHOTS}/account-menu-${name.replace(/ /g, "-")}-${language}.png` });
    await page.close();
  });

  it("leads each entry where it belongs: settings, the sign-in and sign-out dialogs, About, the shortcuts and quitting", async () => {
    const page = await openShellPage(session, { account: { state: ANA, quit: true }, onboarding: {} }, { language });
    const route = () => page.evaluate(() => window.__ui.current!.router.route());
    await pick(page, "account");
    expect(await route()).toMatchObject({ view: "settings", section: "account" });
    await pick(page, "data-source");
    expect(await route()).toMatchObject({ view: "settings", section: "data" });
    await pick(page, "about");
    expect(await route()).toMatchObject({ view: "about" });
    await pick(page, "help");
    await page.waitForSelector("[role=dialog]");
    await page.keyboard.press("Escape");
    await pick(page, "sign-out");
    await pick(page, "quit");
    expect(await calls(page)).toEqual([["account.signOut", null], ["account.quit", null]]);
    await page.close();

    const out = await openShellPage(session, { account: { state: { kind: "signedOut" } } }, { language });
    await pick(out, "sign-in");
    await pick(out, "sign-up");
    expect(await calls(out)).toEqual([["account.signIn", false], ["account.signIn", true]]);
    await out.close();
  });

  it("words the tour entry by its progress and offers daily tips only while they are off", async () => {
    const cases = [
      { prefs: {}, tour: ["onb.next.tour"], tips: false },
      { prefs: { "tour.progress": { guide: 3 }, "tour.dailyTips": false }, tour: ["tour.resume", { n: 3, total: 10 }], tips: true },
      { prefs: { "tour.progress": { guide: 0 } }, tour: ["tour.restart"], tips: false },
    ] as const;
    for (const { prefs, tour, tips } of cases) {
      const page = await openShellPage(session, { account: { state: { kind: "signedOut" } }, onboarding: { prefs } }, { language });
      await page.click("[data-action=account]");
      expect(await page.textContent(".menu [data-item=tour] .menu__label")).toBe(await text(page, language, tour[0], tour[1]));
      expect(await page.locator(".menu [data-item=daily-tips]").count()).toBe(tips ? 1 : 0);
      if (tips) {
        await page.click(".menu [data-item=daily-tips]");
        expect(await page.evaluate(() => window.__ui.current!.onboarding!.settings.get()["tour.dailyTips"])).toBe(true);
        await page.click("[data-action=account]");
        expect(await page.locator(".menu [data-item=daily-tips]").count()).toBe(0);
        await page.keyboard.press("Escape");
      }
      await page.close();
    }
    // Choosing the tour starts it where it stopped.
    const page = await openShellPage(session, { account: { state: { kind: "signedOut" } }, onboarding: { prefs: { "tour.progress": { guide: 3 } } } }, { language });
    await pick(page, "tour");
    expect(await page.evaluate(() => window.__ui.current!.onboarding!.onboarding.tour.step())).toBe(3);
    await page.close();
  });
});

it("shows only the not-signed-in header, the help group and About where the window lends no account", async () => {
  const page = await openShellPage(session, {});
  await page.click("[data-action=account]");
  expect(await entries(page)).toEqual(["help", "about"]);
  expect(await page.getAttribute("[data-action=account]", "aria-label")).toBe("Account: not signed in");
  await page.close();
});
