// The settings view in Chromium: search in both languages, "#row" targets, writes with "Saved" and "Couldn't
// save", recording the global shortcut, the update check, and every section in English and Arabic.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { openSettingsPage } from "./settingsPage";
import type { SettingsFixture } from "./ui/settings";

const SHOTS = resolve(import.meta.dirname, "../../../../build/screenshots/settings");
let session: PageSession;
beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

const settings = (fixture: SettingsFixture = {}, language: "en" | "ar" = "en"): Promise<Page> => openSettingsPage(session, fixture, language);

describe("search", () => {
  it.each([
    ["licence", "about#licences", "Open-source licenses"],
    // The Arabic label "الإصدار" typed with its marks.
    ["الإِصْدَار", "about#version", "Version"],
  ])("“%s” finds %s, and choosing it opens the row, marked", async (query, result, label) => {
    const page = await settings();
    await page.fill("[data-settings-search]", query);
    const link = page.locator(`[data-result='${result}']`);
    await expect(link.textContent()).resolves.toBe(label);
    await expect(page.textContent("[data-section-link=about] .settings__count")).resolves.toBe("1 match");
    await link.click();
    await page.waitForSelector("[data-page=about] [data-row][data-highlight]");
    await expect(page.getAttribute("[data-highlight]", "data-row")).resolves.toBe(result.split("#")[1]);
    await page.close();
  });

  it("says when nothing matches and clears", async () => {
    const page = await settings();
    await page.fill("[data-settings-search]", "zzzz");
    await expect(page.textContent(".set-empty h1")).resolves.toBe("No settings match “\u2068zzzz\u2069”");
    await page.click("[data-action=clear-search]");
    await page.waitForSelector("[data-page=appearance]");
    await page.close();
  });
});

describe("writing settings", () => {
  it("stores a change with the Saved mark, and a refused store says so and shows the stored value again", async () => {
    const page = await settings({ section: "appearance" });
    await page.click("[data-choice=compact] input");
    await page.waitForSelector("[data-saved]");
    expect(await page.evaluate(() => localStorage.getItem("nimbra.pref.density"))).toBe('"compact"');
    await page.close();

    const full = await settings({ section: "appearance", storageFull: true });
    await full.click("[data-choice=compact] input");
    await full.waitForSelector("[data-toast='set.saveFailed']");
    await expect(full.isChecked("[data-choice=comfortable] input")).resolves.toBe(true);
    await expect(full.isChecked("[data-choice=compact] input")).resolves.toBe(false);
    expect(await full.$("[data-saved]")).toBeNull();
    await full.close();
  });

  it("keeps a choice's radios while a dark-only theme turns two of them off and back on, so a click landing then is kept", async () => {
    const page = await settings({ section: "appearance" });
    const light = await page.waitForSelector("[data-choice=light] input");
    await page.click("[data-choice=night] input");
    await page.waitForSelector("[data-choice=light] input:disabled");
    expect(await light.evaluate((radio) => radio.isConnected && (radio as HTMLInputElement).disabled)).toBe(true);
    await page.click("[data-choice=simple] input");
    await page.waitForSelector("[data-choice=light] input:enabled");
    await light.click();
    await expect.poll(() => page.evaluate(() => localStorage.getItem("nimbra.pref.mode"))).toBe('"light"');
    await page.close();
  });

  it("refuses a focus length out of range with the range", async () => {
    const page = await settings({ section: "focus" });
    await page.fill("[data-number=focusLen]", "500");
    await page.locator("[data-number=focusLen]").blur();
    await expect(page.textContent("[data-row=focusLen] .field-error")).resolves.toBe("Enter a number from 5 to 120.");
    expect(await page.evaluate(() => localStorage.getItem("nimbra.pref.focusLen"))).toBeNull();
    await page.close();
  });
});

describe("the global shortcut", () => {
  it("keeps listening for a key without a modifier, stores a chord with one, and Escape cancels", async () => {
    const page = await settings({ section: "keyboard" });
    await expect(page.textContent("[data-chord]")).resolves.toBe("Ctrl+Shift+Space");
    await page.click("[data-action=change-hotkey]");
    await page.keyboard.press("k");
    await expect(page.textContent("[data-recording]")).resolves.toBe("Press the new shortcut… (Esc cancels)");
    await page.keyboard.press("Control+Alt+KeyK");
    await page.waitForFunction(() => document.querySelector("[data-chord]")?.textContent === "Ctrl+Alt+K");
    expect(await page.evaluate(() => localStorage.getItem("nimbra.pref.hotkey"))).toBe('"Ctrl+Alt+K"');
    await page.click("[data-action=change-hotkey]");
    await page.keyboard.press("Escape");
    await expect(page.textContent("[data-chord]")).resolves.toBe("Ctrl+Alt+K");
    await page.click("[data-action=reset-hotkey]");
    await page.waitForFunction(() => document.querySelector("[data-chord]")?.textContent === "Ctrl+Shift+Space");
    await page.close();
  });

  it("hands a recorded chord to the hot-key service, shows Not working when the desktop refuses it, and resets", async () => {
    const page = await settings({ section: "keyboard", hotkeyService: true });
    await page.click("[data-action=change-hotkey]");
    await page.keyboard.press("Control+Alt+KeyC");
    await page.waitForSelector("[data-hotkey-conflict]");
    await expect(page.textContent("[data-chord]")).resolves.toBe("Ctrl+Alt+C");
    await page.click("[data-action=reset-hotkey]");
    await page.waitForFunction(() => document.querySelector("[data-hotkey-conflict]") === null);
    expect(await page.evaluate(() => window.__ui.opened)).toEqual(["hotkey Ctrl+Alt+C", "hotkey Ctrl+Shift+Space"]);
    await page.close();
  });
});

describe("security", () => {
  const pinDialog = async (page: Page, fields: Record<string, string>) => {
    for (const [field, value] of Object.entries(fields)) await page.fill(`[data-pin-field=${field}]`, value);
    await page.click("[data-action=pin-submit]");
  };

  it("sets a PIN, locks now, changes the PIN after a wrong current one, and removes it", async () => {
    const page = await settings({ section: "security", security: true });
    await expect(page.textContent("[data-row=pin] .set-row__description")).resolves.toBe("No PIN is set on this device.");
    await expect(page.isDisabled("[data-action=lock-now]")).resolves.toBe(true);

    await page.click("[data-action=pin-set]");
    await pinDialog(page, { "pin-first": "4826", "pin-again": "4826" });
    await page.waitForSelector("[data-toast='lock.pinSet']");
    await expect(page.textContent("[data-row=pin] .set-row__description")).resolves.toBe("A PIN is set on this device.");

    await page.click("[data-action=lock-now]");
    await page.waitForSelector("[data-toast='pin.toast.locked']");
    await page.waitForSelector("[data-action=lock-now]:disabled");
    await expect(page.textContent("[data-row=lockNow] .set-row__description")).resolves.toBe("Locked lists are hidden now.");

    await page.click("[data-action=pin-change]");
    await pinDialog(page, { "pin-current": "1111", "pin-first": "5937", "pin-again": "5937" });
    await expect(page.textContent("[data-pin-error]")).resolves.toBe("Wrong PIN. 4 tries left before a short wait.");
    await expect(page.inputValue("[data-pin-field=pin-current]")).resolves.toBe("");
    await pinDialog(page, { "pin-current": "4826" });
    await page.waitForSelector("[data-toast='lock.pinChanged']");

    await page.click("[data-action=pin-remove]");
    // The right PIN of the change cleared the count of wrong ones.
    await pinDialog(page, { "pin-first": "4826" });
    await expect(page.textContent("[data-pin-error]")).resolves.toBe("Wrong PIN. 4 tries left before a short wait.");
    await pinDialog(page, { "pin-first": "5937" });
    await page.waitForSelector("[data-toast='lock.pinRemoved']");
    await page.waitForSelector("[data-action=pin-set]");
    expect(await page.evaluate(() => localStorage.getItem("nimbra.pin.record"))).toBeNull();
    await page.close();
  });

  it("refuses new PINs that break the rule or differ, keeping the current one", async () => {
    const page = await settings({ section: "security", security: true });
    await page.click("[data-action=pin-set]");
    await pinDialog(page, { "pin-first": "4826", "pin-again": "4826" });
    await page.waitForSelector("[data-action=pin-change]");
    await page.click("[data-action=pin-change]");
    for (const [pin, again, message] of [
      ["12", "12", "Use 4 to 8 digits."],
      ["5937", "5938", "The two PINs don’t match."],
    ]) {
      await pinDialog(page, { "pin-current": "4826", "pin-first": pin!, "pin-again": again! });
      await expect(page.textContent("[data-pin-error]")).resolves.toBe(message);
    }
    const stored = await page.evaluate(() => localStorage.getItem("nimbra.pin.record"));
    expect(stored).not.toBeNull();
    await page.close();
  });
});

describe("about", () => {
  it.each([
    [{ state: "upToDate" }, "[data-update=upToDate]", "You’re up to date."],
    [{ state: "available", version: "2.1.0", url: "https://example.test/get" }, "[data-action=download-update]", "Download update"],
    [{ state: "failed" }, "[data-update=failed]", "Couldn’t check for updates."],
  ])("the update check answering %j shows %s", async (update, selector, text) => {
    const page = await settings({ section: "about", update: update as SettingsFixture["update"] });
    await page.click("[data-action=check-updates]");
    await expect(page.textContent(selector)).resolves.toBe(text);
    if (update.state === "available") {
      await page.click(selector);
      expect(await page.evaluate(() => window.__ui.opened)).toEqual(["https://example.test/get"]);
    }
    await page.close();
  });
});

describe("every section", () => {
  it.each(["en", "ar"] as const)("opens in %s", async (language) => {
    mkdirSync(SHOTS, { recursive: true });
    const page = await settings({}, language);
    const sections = await page.$$eval("[data-section-link]", (links) => links.map((l) => l.getAttribute("data-section-link")!));
    expect(sections).toEqual(["appearance", "language", "notifications", "focus", "keyboard", "desktop", "ai", "account", "data", "backup", "security", "about"]);
    for (const section of sections) {
      await page.click(`[data-section-link=${section}]`);
      await page.waitForSelector(`[data-page=${section}]`);
      await expect(page.getAttribute(`[data-section-link=${section}]`, "aria-current")).resolves.toBe("page");
      await page.screenshot({ path: resolve(SHOTS, `${section}-${language}.png`) });
    }
    await page.close();
  });
});
