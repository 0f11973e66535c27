// A row's running timer in Chromium, in both languages: the row of the timed task shows "Stop timer for “{title}”"
// with the clock's minutes, stops it from there, and the row menu's "Start timer" brings the control to another row.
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

const text = (page: Page, language: string, key: string, params?: Record<string, unknown>) =>
  page.evaluate(([l, k, p]) => window.__ui.text(l as "en", k!, p as never), [language, key, params] as const);
const timerCalls = (page: Page) => page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name.startsWith("timer.")).map((c) => [c.name, c.input]));

describe.each(["en", "ar"] as const)("a row's timer (%s)", (language) => {
  it("shows the running timer's minutes on its row only, stops it there, and follows a start from another row's menu", async () => {
    const fixture = { tasks: [{ title: "Write report" }, { title: "Call Sam" }], timer: { taskId: "t0", bankedS: 7 * 60 + 30 } };
    const page = await openShellPage(session, fixture, { language, address: "/workspace/lists/L1" });
    const control = (id: string) => page.locator(`.task-row[data-task-id='${id}'] [data-action=row-timer]`);
    await control("t0").waitFor();
    expect(await control("t1").count()).toBe(0);
    expect(await control("t0").getAttribute("aria-label")).toBe(await text(page, language, "row.stopTimerFor", { title: { user: "Write report" } }));
    expect(await control("t0").locator("[data-timer-minutes]").textContent()).toBe(await text(page, language, "row.timerMinutes", { n: 7 }));
    await page.screenshot({ path: `${SHOTS}/row-timer-${language}.png` });
    // Stopping from the row leaves the editor closed.
    await control("t0").click();
    await expect.poll(() => control("t0").count()).toBe(0);
    expect((await page.evaluate(() => window.__ui.current!.router.route())) as unknown).not.toHaveProperty("panel");
    await page.locator(".task-row[data-task-id='t1'] [data-row-actions]").click();
    await page.click("[role=menu] [data-item=timer]");
    await control("t1").waitFor();
    expect(await control("t1").locator("[data-timer-minutes]").textContent()).toBe(await text(page, language, "row.timerMinutes", { n: 0 }));
    expect(await timerCalls(page)).toEqual([["timer.stop", "t0"], ["timer.start", "t1"]]);
    await page.close();
  });
});
