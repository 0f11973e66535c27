// The account page and the sign-in dialog in Chromium, in both languages, against the fixture server's accounts:
// the profile, two-step set-up with a QR code read back by zbarimg, and the dialog's steps, errors and checks.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { totpCode } from "../../../../tools/fixture-server/lib/totp.mjs";
import { requestJson } from "../src/account/http";
import { startFixtureServer, type FixtureServer } from "../src/sync/testing/fixtureServer";
import { openUiPage, startSession, type PageSession } from "./browser";

const SHOTS = resolve(import.meta.dirname, "../../../../build/screenshots");
const PASSWORD = "correct horse 1";
const zbar = spawnSync("zbarimg", ["--version"]).status === 0;

let session: PageSession;
let fixture: FixtureServer;
beforeAll(async () => {
  [session, fixture] = await Promise.all([startSession(), startFixtureServer(["--auth", "accounts"])]);
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await Promise.all([session?.close(), fixture?.stop()]);
});

type Ui = {
  accountPage(origin: string, tokens: unknown, keyring?: string, rounds?: boolean[], shares?: { role: string; status: string }[]): Promise<void>;
  signInDialog(origin: string, step?: string, keyring?: string): void;
  accountEvents: { name: string; params?: unknown }[];
};
const ui = (page: Page) => page.evaluate(() => (window as unknown as { __ui: Ui }).__ui.accountEvents.map((e) => ({ ...e })));

const openUi = (language: "en" | "ar" = "en") => openUiPage(session, language);

async function newUser(email: string, name: string) {
  await requestJson(fetch, `${fixture.url}/__fixture/users`, "POST", { email, password: PASSWORD });
  const signedIn = (await requestJson(fetch, `${fixture.url}/api/auth/login`, "POST", { identifier: email, password: PASSWORD })).body as { access_token: string; refresh_token: string };
  await requestJson(fetch, `${fixture.url}/api/auth/profile`, "PATCH", { displayName: name, grammaticalGender: "unspecified" }, { bearer: signedIn.access_token });
  return signedIn;
}

describe.each(["en", "ar"] as const)("the account page (%s)", (language) => {
  it("shows the profile and turns two-step on with a code from the shown key", async () => {
    const tokens = await newUser(`page-${language}@example.org`, language === "ar" ? "سارة" : "Sam");
    const page = await openUi(language);
    await page.evaluate(([origin, t]) => (window as unknown as { __ui: Ui }).__ui.accountPage(origin as string, t), [fixture.url, tokens] as const);
    await page.waitForSelector("[data-part='profile']");
    expect(await page.textContent("[data-field='name']")).toBe(language === "ar" ? "سارة" : "Sam");
    await page.waitForSelector("[data-field='sessions'] li");
    expect(await page.textContent("[data-field='keyring']")).toBe(
      language === "ar" ? "يُحفظ تسجيل دخولك في سلسلة مفاتيح النظام." : "Your sign-in is kept in the system keyring.",
    );

    await page.click("[data-action='two-step-on']");
    await page.waitForSelector("[data-state='enrolling'] svg.qr-code");
    const secret = (await page.textContent("[data-field='secret']"))!;
    const qr = page.locator("svg.qr-code");
    const version = Number(await qr.getAttribute("data-version"));
    expect(Number(await qr.getAttribute("data-modules"))).toBe(17 + 4 * version);
    const shot = `${SHOTS}/account-two-step-${language}.png`;
    await page.screenshot({ path: shot });
    if (zbar) {
      const file = `${SHOTS}/account-qr-${language}.png`;
      await qr.screenshot({ path: file });
      const decoded = execFileSync("zbarimg", ["--quiet", "--raw", "-Sbinary", file], { stdio: ["ignore", "pipe", "ignore"] }).toString("utf8");
      expect(decoded).toBe(`otpauth://totp/${encodeURIComponent(`Nimbra:page-${language}@example.org`)}?secret=${secret}&issuer=Nimbra`);
    }
    await page.fill("[data-field='activate-code']", "000000");
    await page.click("[data-action='activate']");
    await page.waitForSelector("[data-error='two-step']");
    await page.fill("[data-field='activate-code']", totpCode(secret, Math.floor(Date.now() / 30_000)));
    await page.click("[data-action='activate']");
    await page.waitForSelector("[data-state='codes']");
    expect(await page.locator("[data-field='recovery-codes'] li").count()).toBe(10);
    await page.screenshot({ path: `${SHOTS}/account-recovery-codes-${language}.png` });
    await page.click("[data-action='save-codes']");
    await page.click("[data-action='codes-done']");
    expect(await page.textContent("[data-field='two-step-state']")).toContain(language === "ar" ? "مفعّل" : "On");
    expect((await ui(page)).map((e) => e.name)).toEqual(["save", "acct.x.twoStepDone"]);
    await page.close();
  });

  it("sums up the shares joined and owned from the shares cache, ended ones left out, and opens the sharing page", async () => {
    const tokens = await newUser(`shares-${language}@example.org`, "Sam");
    const page = await openUi(language);
    const shares = [
      { role: "owner", status: "active" },
      { role: "editor", status: "active" },
      { role: "viewer", status: "active" },
      { role: "viewer", status: "ended" },
    ];
    await page.evaluate(([origin, t, s]) => (window as unknown as { __ui: Ui }).__ui.accountPage(origin as string, t, "available", [], s as never), [fixture.url, tokens, shares] as const);
    await page.waitForSelector("[data-part='sharing']");
    expect(await page.textContent("[data-part='sharing'] p")).toBe(
      language === "ar" ? "قوائم مشتركة معك: 2. قوائم تشاركها: 1." : "Lists shared with you: 2. Lists you share: 1.",
    );
    await page.locator("[data-part='sharing']").scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${SHOTS}/account-sharing-${language}.png` });
    await page.click("[data-action='open-sharing']");
    expect((await ui(page)).map((e) => e.name)).toEqual(["openSharing"]);
    await page.close();
  });

  it("shows the memory-only state without a keyring, and offers signing in when signed out", async () => {
    const page = await openUi(language);
    await page.evaluate((origin) => (window as unknown as { __ui: Ui }).__ui.accountPage(origin, null, "unavailable"), fixture.url);
    await page.waitForSelector("[data-part='signed-out']");
    expect(await page.getAttribute("[data-field='keyring']", "data-state")).toBe("unavailable");
    await page.screenshot({ path: `${SHOTS}/account-memory-only-${language}.png` });
    await page.click("[data-part='signed-out'] [data-action='sign-in']");
    expect(await ui(page)).toEqual([{ name: "signIn", params: { signUp: false } }]);
    await page.close();
  });
  it("signs out after syncing first, and stays signed in when that round fails", async () => {
    const tokens = await newUser(`sync-first-${language}@example.org`, "Sam");
    const page = await openUi(language);
    await page.evaluate(([origin, t]) => (window as unknown as { __ui: Ui }).__ui.accountPage(origin as string, t, "available", [false]), [fixture.url, tokens] as const);
    await page.click("[data-action='sign-out']");
    await page.click("[data-dialog='signOut'] [data-action='sync-first']");
    await page.waitForSelector("[data-error='sign-out']");
    expect(await page.textContent("[data-error='sign-out']")).toContain("Team server");
    expect(await page.textContent("[data-error='sign-out']")).toContain(language === "ar" ? "لم يستجب" : "didn’t respond");
    await page.screenshot({ path: `${SHOTS}/sign-out-sync-failed-${language}.png` });
    expect((await ui(page)).map((e) => e.name)).toEqual(["syncNow"]);
    await page.click("[data-dialog='signOut'] [data-action='sync-first']");
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.accountEvents.some((e) => e.name === "signOut"));
    expect(await ui(page)).toEqual([{ name: "syncNow" }, { name: "syncNow" }, { name: "signOut", params: { choice: "keep", deleted: false } }]);
    await page.close();
  });
});

describe.each(["en", "ar"] as const)("the sign-in dialog (%s)", (language) => {
  const open = async (step?: string, keyring?: string) => {
    const page = await openUi(language);
    await page.evaluate(([origin, s, k]) => (window as unknown as { __ui: Ui }).__ui.signInDialog(origin!, s, k), [fixture.url, step, keyring] as const);
    await page.waitForSelector("[data-dialog='signIn']");
    return page;
  };

  it("refuses a wrong password, focuses an empty one, and signs in, warning when the keyring keeps nothing", async () => {
    const email = `dialog-${language}@example.org`;
    await requestJson(fetch, `${fixture.url}/__fixture/users`, "POST", { email, password: PASSWORD });
    const page = await open(undefined, "unavailable");
    await page.fill("[data-field='email']", email);
    await page.click("[data-action='submit']");
    await page.waitForSelector("[data-error='requiredPassword']");
    expect(await page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.field)).toBe("password");
    await page.fill("[data-field='password']", "wrong password");
    await page.click("[data-action='submit']");
    await page.waitForSelector("[data-error='credentials']");
    expect(await page.inputValue("[data-field='password']")).toBe("");
    await page.screenshot({ path: `${SHOTS}/sign-in-error-${language}.png` });
    await page.fill("[data-field='password']", PASSWORD);
    await page.click("[data-action='submit']");
    await page.waitForFunction(() => (window as unknown as { __ui: Ui }).__ui.accountEvents.some((e) => e.name === "signedIn"));
    expect(await ui(page)).toEqual([{ name: "signedIn", params: { memoryOnly: true } }]);
    await page.close();
  });

  it("checks the sign-up form before sending it", async () => {
    const page = await open("signUp");
    await page.fill("[data-field='email']", "not an address");
    await page.fill("[data-field='password']", "short");
    await page.fill("[data-field='confirm']", "other");
    const before = (await fixture.requests()).length;
    await page.click("[data-action='sign-up']");
    const problems = await page.$$eval("[data-problem]", (nodes) => nodes.map((n) => [(n as HTMLElement).dataset.problem, n.textContent]));
    expect(problems.map(([field]) => field)).toEqual(["email", "password", "confirm"]);
    if (language === "en")
      expect(problems.map(([, text]) => text)).toEqual(["Enter an email address like name@example.com.", "Use at least 8 characters.", "The passwords don’t match."]);
    expect((await fixture.requests()).length).toBe(before);
    await page.screenshot({ path: `${SHOTS}/sign-up-checks-${language}.png` });
    await page.close();
  });

  it("locks the form for the time a throttled answer gives, in minutes", async () => {
    const email = `throttle-${language}@example.org`;
    await requestJson(fetch, `${fixture.url}/__fixture/users`, "POST", { email, password: PASSWORD });
    const page = await open();
    await page.fill("[data-field='email']", email);
    for (let i = 0; i < 5; i++) {
      await page.fill("[data-field='password']", `wrong ${i}`);
      await page.click("[data-action='submit']");
      await page.waitForSelector(`[data-error='${i < 4 ? "credentials" : "throttled"}']`);
    }
    expect(await page.textContent("[data-error='throttled']")).toContain(language === "ar" ? "دقيقتين" : "2 minutes");
    expect(await page.isDisabled("[data-action='submit']")).toBe(true);
    await page.close();
    // Five sign-ins against the fixture's password hashing take their time on a loaded machine.
  }, 90_000);

  it("floats over the page as a modal: the title names the source, Tab stays inside, Escape dismisses it", async () => {
    const page = await open();
    expect(await page.$eval("[data-dialog='signIn']", (dialog) => dialog.parentElement?.classList.contains("scrim") && dialog.getAttribute("aria-modal"))).toBe("true");
    expect(await page.textContent("[data-dialog='signIn'] h2")).toBe(language === "ar" ? "تسجيل الدخول إلى Team server" : "Sign in to Team server");
    expect(await page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.field)).toBe("email");
    await page.screenshot({ path: `${SHOTS}/sign-in-overlay-${language}.png` });
    const focusedInside = async () => page.evaluate(() => document.activeElement?.closest("[data-dialog='signIn']") !== null);
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
      expect(await focusedInside()).toBe(true);
    }
    await page.keyboard.press("Escape");
    await page.waitForSelector("[data-dialog='signIn'][data-state='closed']");
    expect(await ui(page)).toEqual([{ name: "dismissed" }]);
    await page.close();
  });
});
