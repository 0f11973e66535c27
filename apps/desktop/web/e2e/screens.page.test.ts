// The main window's finished screens in Chromium: menus and submenus inside the window, the shell's panel and
// side bar, the editor's focus and cards, and the view frame's options, over the scripted workspace of
// e2e/ui/shell.tsx. Screenshots go to e2e/shots/.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";

const SHOTS = resolve(import.meta.dirname, "shots");
let session: PageSession;
beforeAll(async () => {
  session = await startSession();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

async function openShell(fixture: Record<string, unknown> = {}, options: { language?: "en" | "ar"; width?: number; storage?: Record<string, string>; address?: string } = {}): Promise<Page> {
  const page = await session.context.newPage();
  await page.setViewportSize({ width: options.width ?? 1400, height: 860 });
  await page.goto(new URL("/e2e/dist-ui/index.html?label=main", session.base).toString());
  await page.waitForFunction(() => document.title === "ui ready");
  await page.evaluate(
    ({ storage, language }) => {
      localStorage.clear();
      for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
      document.documentElement.lang = language;
      document.documentElement.dir = language === "ar" ? "rtl" : "ltr";
    },
    { storage: options.storage ?? {}, language: options.language ?? "en" },
  );
  if (options.address) await page.evaluate((address) => history.replaceState(null, "", `#${address}`), options.address);
  await page.evaluate((f) => window.__ui.shell(f), fixture);
  return page;
}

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
