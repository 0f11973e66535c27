// The sync status as the main window shows it, in Chromium over the application shell (e2e/ui/shell.tsx) whose
// sync status moves by the service's events: the badge and its menu, the banners, the Synced toast and the
// first-sync gate. Screenshots go to e2e/shots/.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SyncEvent, SyncStatus } from "../src/sync/status";
import { startSession, type PageSession } from "./browser";
import { openShellPage } from "./shellPage";

const SHOTS = resolve(import.meta.dirname, "shots");
let session: PageSession;
beforeAll(async () => {
  session = await startSession();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

const TASK = [{ title: "Pay rent" }];
const openSynced = (sync: Record<string, unknown> = {}, language: "en" | "ar" = "en", tasks: unknown[] = TASK) =>
  openShellPage(session, { tasks, sync }, { language, address: "/workspace/all" });
const send = (page: Page, ...events: SyncEvent[]) =>
  page.evaluate((list) => {
    for (const event of list) window.__ui.current!.syncEvent(event);
  }, events);
const badge = (page: Page) => page.locator("[data-action=sync-badge]");
const badgeState = (page: Page) => badge(page).getAttribute("data-sync-state");
const banner = (page: Page) => page.evaluate(() => document.querySelector("[data-banner]")?.getAttribute("data-banner") ?? null);
const syncCalls = (page: Page) => page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "syncNow").length);
const now = Date.now();
const fail = (cause: "network" | "http" | "auth"): SyncEvent => ({ type: "fail", cause, at: now, nextTryAt: now + 15_000 });
const ok: SyncEvent = { type: "ok", at: now, pending: 0, nextTryAt: now + 15_000 };
const start = (manual = false): SyncEvent => ({ type: "start", at: now, manual });

describe("the sync badge", () => {
  it.each<[string, Partial<SyncStatus>, string, string]>([
    ["local", { state: "local" }, "On this device", "Data and sync: On this device"],
    ["synced", {}, "Synced", "Data and sync: Synced"],
    ["pending", { state: "pending", pending: 3 }, "3 changes to sync", "Data and sync: 3 changes to sync"],
    ["offline", { state: "offline", failures: 1, cause: "network" }, "Offline", "Data and sync: Offline"],
    ["error", { state: "error", failures: 1, cause: "http" }, "Sync failed", "Data and sync: Sync failed"],
    ["signin", { state: "signin", cause: "auth" }, "Sign in to sync", "Data and sync: Sign in to sync"],
    ["first-sync", { state: "first-sync", lastSyncedAt: null }, "Syncing…", "Data and sync: Syncing…"],
  ])("%s reads as its state", async (state, status, text, name) => {
    const page = await openSynced({ status });
    expect(await badgeState(page)).toBe(state);
    expect(await badge(page).innerText()).toBe(text);
    expect(await badge(page).getAttribute("aria-label")).toBe(name);
    await page.close();
  });

  it("shows a round only once it has lasted a second, so quick rounds never flash", async () => {
    const page = await openSynced();
    await send(page, start());
    await page.waitForTimeout(300);
    await send(page, ok);
    await page.waitForTimeout(1_000);
    expect(await badgeState(page)).toBe("synced");
    await send(page, start());
    await page.waitForTimeout(500);
    expect(await badgeState(page)).toBe("synced");
    await page.waitForFunction(() => document.querySelector("[data-action=sync-badge]")?.getAttribute("data-sync-state") === "syncing", null, { timeout: 2_000 });
    expect(await badge(page).innerText()).toBe("Syncing…");
    await page.close();
  });

  it("has the editor say a change was saved on this device while offline", async () => {
    const page = await openSynced({ status: { state: "offline", failures: 1, cause: "network" } });
    await page.evaluate(() => window.__ui.current!.router.openTask("t0"));
    await page.fill("[data-editor=t0] [data-field=title]", "Pay the rent");
    await page.locator("[data-editor=t0] [data-field=title]").blur();
    await page.waitForFunction(() => document.querySelector(".editor__indicator")?.getAttribute("data-save-state") === "offline", null, { timeout: 5_000 });
    expect(await page.locator(".editor__indicator").innerText()).toBe("Saved on this device");
    await page.close();
  });

  it("opens Data and sync: the sources, the status line and Sync now by the availability rule", async () => {
    const page = await openSynced({ sources: true, status: { state: "offline", failures: 1, cause: "network" } });
    await badge(page).click();
    const menu = page.locator("[role=menu]");
    await expect(menu.locator("[data-note=status]").innerText()).resolves.toBe("Offline");
    await expect(menu.locator("[data-note=status-detail]").innerText()).resolves.toContain("You can keep working.");
    expect(await menu.locator("[data-item=sync-now]").getAttribute("aria-disabled")).toBe("true");
    await menu.locator("[data-item=source-local]").click();
    expect(await page.evaluate(() => window.__ui.current!.calls.filter((c) => c.name === "chooseSource").map((c) => c.input))).toEqual(["local"]);
    await send(page, start(), ok);
    await badge(page).click();
    await menu.locator("[data-item=sync-now]").click();
    await page.waitForSelector(".toast >> text=Synced");
    expect(await syncCalls(page)).toBe(1);
    await page.screenshot({ path: resolve(SHOTS, "sync-badge-menu.png") });
    await page.close();
  });
});

describe("the sync banners", () => {
  it("one error after a success shows nothing; a second raises Sync failed with Retry; synced clears it with a toast", async () => {
    const page = await openSynced();
    await send(page, start(), fail("http"));
    expect(await banner(page)).toBeNull();
    await send(page, start(), fail("http"));
    expect(await banner(page)).toBe("syncFailed");
    await expect(page.locator("[data-banner=syncFailed] .banner__text").innerText()).resolves.toBe("Sync failed: Home didn’t respond. Nothing is lost.".replace("Home", "Server “Home”"));
    await page.screenshot({ path: resolve(SHOTS, "sync-failed-banner.png") });
    await page.locator("[data-banner=syncFailed] [data-action=banner-action]").click();
    expect(await syncCalls(page)).toBe(1);
    await send(page, start(true));
    expect(await banner(page)).toBe("syncFailed");
    await send(page, ok);
    expect(await banner(page)).toBeNull();
    await page.waitForSelector(".toast >> text=Synced");
    await page.close();
  });

  it("offline shows its banner and announces the change, in English and Arabic", async () => {
    for (const [language, text, said] of [
      ["en", "You’re offline.", "Sync status: Offline"],
      ["ar", "أنت غير متصل.", "حالة المزامنة: غير متصل"],
    ] as const) {
      const page = await openSynced({}, language);
      await send(page, start(), fail("network"));
      expect(await banner(page)).toBe("offline");
      await expect(page.locator("[data-banner=offline] .banner__text").innerText()).resolves.toContain(text);
      await expect(page.locator("[data-announce=polite]").innerText()).resolves.toBe(said);
      expect(await badgeState(page)).toBe("offline");
      await page.screenshot({ path: resolve(SHOTS, `sync-offline-${language}.png`) });
      await send(page, start(), ok);
      expect(await banner(page)).toBeNull();
      await page.close();
    }
  });
});

describe("the first-sync gate", () => {
  const firstSync = { state: "first-sync", lastSyncedAt: null } as const;
  const progress = (phase: "pull" | "apply", done: number, total: number): SyncEvent => ({ type: "progress", phase, done, total });

  it("blocks an empty store with the sync panel; its progress stays at 99 % until every task is in", async () => {
    const page = await openSynced({ status: firstSync }, "en", []);
    await page.waitForSelector("[data-panel=first-sync]");
    expect(await page.locator(".app.shell").isHidden()).toBe(true);
    await expect(page.locator("[data-panel=first-sync] .panel__hint").first().innerText()).resolves.toBe("Counting your tasks…");
    await send(page, progress("pull", 0, 200), progress("apply", 199, 200));
    expect(await page.locator("[data-progress]").getAttribute("data-progress")).toBe("99");
    await send(page, progress("apply", 200, 200));
    expect(await page.locator("[data-progress]").getAttribute("data-progress")).toBe("100");
    await page.screenshot({ path: resolve(SHOTS, "first-sync-panel.png") });
    await send(page, ok);
    await page.waitForSelector("[data-panel=first-sync]", { state: "detached" });
    expect(await page.locator(".app.shell").isVisible()).toBe(true);
    await page.close();
  });

  it("once slow, continuing shows the shell with the streaming banner until the first sync ends", async () => {
    const page = await openSynced({ status: firstSync }, "en", []);
    await page.waitForSelector("[data-panel=first-sync]");
    expect(await page.locator("[data-panel=first-sync] [data-action=continue]").count()).toBe(0);
    await send(page, { type: "slow" });
    await page.locator("[data-panel=first-sync] [data-action=continue]").click();
    await page.waitForSelector("[data-panel=first-sync]", { state: "detached" });
    expect(await banner(page)).toBe("firstSync");
    await expect(page.locator("[data-banner=firstSync] .banner__text").innerText()).resolves.toBe("Counting your tasks…");
    await send(page, progress("pull", 0, 10), progress("apply", 3, 10));
    await expect(page.locator("[data-banner=firstSync] .banner__text").innerText()).resolves.toBe("Downloading your data: 3 of 10 tasks. You can keep working.");
    // The empty store draws placeholder rows where the tasks will come, in the lists and in the other views.
    const placeholders = () => page.locator("[data-first-sync-placeholders]").count();
    expect(await placeholders()).toBe(1);
    expect(await page.locator("[data-empty], .empty-note").count()).toBe(0);
    await page.screenshot({ path: resolve(SHOTS, "first-sync-streaming.png") });
    await page.evaluate(() => (location.hash = "#/upcoming"));
    await page.waitForSelector(".view-frame [data-first-sync-placeholders]");
    await send(page, ok);
    expect(await banner(page)).toBeNull();
    expect(await placeholders()).toBe(0);
    await page.close();
  });

  it("shows over the data page a switch restarted onto; the panel's own link to that page then hides it", async () => {
    const page = await openShellPage(
      session,
      { tasks: [], sync: { status: firstSync } },
      { storage: { "nimbra.windowState.main/main": JSON.stringify({ lastRoute: "/settings/data" }) } },
    );
    await page.waitForSelector("[data-panel=first-sync]");
    expect(await page.evaluate(() => location.hash)).toBe("#/settings/data");
    await page.locator("[data-panel=first-sync] [data-action=switch-source]").click();
    await page.waitForSelector("[data-panel=first-sync]", { state: "detached" });
    expect(await page.locator(".app.shell").isVisible()).toBe(true);
    // Leaving the settings brings the panel back while the first sync still blocks.
    await page.evaluate(() => (location.hash = "#/workspace/all"));
    await page.waitForSelector("[data-panel=first-sync]");
    await page.close();
  });

  it("offline before the first sync shows the offline panel; continuing there only hides it", async () => {
    const page = await openSynced({ status: firstSync }, "ar", []);
    await send(page, fail("network"));
    await page.waitForSelector("[data-panel=first-sync-offline]");
    await page.screenshot({ path: resolve(SHOTS, "first-sync-offline-ar.png") });
    await page.locator("[data-panel=first-sync-offline] [data-action=continue]").click();
    await page.waitForSelector("[data-panel=first-sync-offline]", { state: "detached" });
    expect(await page.evaluate(() => window.__ui.current!.calls.some((c) => c.name === "continueWithoutWaiting"))).toBe(false);
    expect(await banner(page)).toBe("offline");
    await page.close();
  });
});
