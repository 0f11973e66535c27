// Settings → Account in the program's bundle with the fake bridge, in both languages: on This device the account
// page offers signing in and signing up to the online service, and its buttons open the sign-in dialog.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { scriptHost, watchPage } from "./fake-store";

const SHOTS = resolve(import.meta.dirname, "../../../../build/screenshots");
let session: PageSession;
beforeAll(async () => {
  session = await startSession();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

/** The main window on This device (its stored language skips the first-run steps) with an empty keyring, opened on
 * Settings → Account by the user's clicks. */
async function accountSettings(language: "en" | "ar") {
  const page = await session.context.newPage();
  const seen = watchPage(page);
  await scriptHost(page);
  await page.addInitScript((lang) => {
    const fake = (window as unknown as { __fakeBridge: { answer(cmd: string, outcome: unknown): void } }).__fakeBridge;
    fake.answer("plugin:nimbra-secrets|state", { ok: "available" });
    fake.answer("plugin:nimbra-secrets|get", { ok: null });
    fake.answer("plugin:nimbra-secrets|names", { ok: [] });
    if (sessionStorage.getItem("seeded") === "1") return;
    sessionStorage.setItem("seeded", "1");
    localStorage.clear();
    localStorage.setItem("nimbra.pref.language", JSON.stringify(lang));
  }, language);
  const url = new URL("/dist/index.html?label=main", session.base);
  await page.goto(url.toString());
  await page.click("[data-nav='settings']");
  await page.click("[data-section-link='account']");
  await page.waitForSelector("[data-page='settings-account']");
  return { page, seen };
}

describe.each([
  ["en", "Sign in to the online service to use your tasks on all your devices.", "Sign in to Nimbra"],
  ["ar", "سجّل الدخول إلى الخدمة عبر الإنترنت لاستخدام مهامك على كل أجهزتك.", "تسجيل الدخول إلى نمبرا"],
] as const)("Settings → Account (%s)", (language, hint, title) => {
  it("offers signing in on This device, and sign-in and sign-up open the dialog on their steps", async () => {
    const { page, seen } = await accountSettings(language);
    expect(await page.getAttribute("html", "lang")).toBe(language);
    expect(await page.textContent("[data-part='device'] p")).toBe(hint);
    expect(await page.$("[data-placeholder='account']")).toBeNull();
    await page.screenshot({ path: `${SHOTS}/settings-account-device-${language}.png` });

    await page.click("[data-part='device'] [data-action='sign-in']");
    await page.waitForSelector("[data-dialog='signIn'][data-state='password']");
    expect(await page.textContent("[data-dialog='signIn'] h2")).toBe(title);
    await page.screenshot({ path: `${SHOTS}/settings-account-sign-in-${language}.png` });
    await page.click("[data-dialog='signIn'] [data-action='close']");
    await page.waitForSelector("[data-dialog='signIn']", { state: "detached" });

    await page.click("[data-part='device'] [data-action='sign-up']");
    await page.waitForSelector("[data-dialog='signIn'][data-state='sign-up']");
    expect(seen.errors).toEqual([]);
    await page.close();
  });
});
