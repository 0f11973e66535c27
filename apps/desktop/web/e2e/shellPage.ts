// Opens the application shell of e2e/ui/shell.tsx in a new page of the session: a clean local storage (with
// the given entries), the language and direction on the root, an optional starting address.
import type { Page } from "playwright-core";
import type { PageSession } from "./browser";

export interface ShellPageOptions {
  address?: string;
  language?: "en" | "ar";
  mode?: "light" | "dark";
  storage?: Record<string, string>;
  width?: number;
}

export async function openShellPage(session: PageSession, fixture: Record<string, unknown> = {}, options: ShellPageOptions = {}): Promise<Page> {
  const page = await session.context.newPage();
  await page.setViewportSize({ width: options.width ?? 1400, height: 860 });
  await page.goto(new URL("/e2e/dist-ui/index.html?label=main", session.base).toString());
  await page.waitForFunction(() => document.title === "ui ready");
  await page.evaluate(
    ({ storage, language, mode }) => {
      localStorage.clear();
      for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
      document.documentElement.lang = language;
      document.documentElement.dir = language === "ar" ? "rtl" : "ltr";
      document.documentElement.dataset.mode = mode;
    },
    { storage: options.storage ?? {}, language: options.language ?? "en", mode: options.mode ?? "light" },
  );
  if (options.address) await page.evaluate((address) => history.replaceState(null, "", `#${address}`), options.address);
  await page.evaluate((f) => window.__ui.shell(f), fixture);
  return page;
}
