// Opens the settings view of e2e/ui/settings.tsx in a new page of the session: a clean local storage, the
// language and direction on the root, then the fixture's section.
import type { Page } from "playwright-core";
import type { PageSession } from "./browser";
import type { SettingsFixture } from "./ui/settings";

export async function openSettingsPage(session: PageSession, fixture: SettingsFixture = {}, language: "en" | "ar" = "en"): Promise<Page> {
  const page = await session.context.newPage();
  await page.setViewportSize({ width: 1000, height: 760 });
  await page.goto(new URL("/e2e/dist-ui/index.html?label=main", session.base).toString());
  await page.waitForFunction(() => document.title === "ui ready");
  await page.evaluate((lang) => {
    localStorage.clear();
    document.documentElement.lang = lang;
    document.documentElement.dir = lang === "ar" ? "rtl" : "ltr";
  }, language);
  await page.evaluate((f) => window.__ui.settings(f as never), JSON.parse(JSON.stringify(fixture)) as Record<string, unknown>);
  await page.waitForSelector(".set-page");
  return page;
}
