// Reminders in Chromium: the main window's poller, notification service and pause over the shell's scripted
// workspace (e2e/ui/reminders.ts), the host played by the fake bridge and the time by the page clock.
// Screenshots go to e2e/shots/.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSession, type PageSession } from "./browser";
import { callsOf } from "./fake-store";

const SHOTS = resolve(import.meta.dirname, "shots");
let session: PageSession;
beforeAll(async () => {
  session = await startSession();
  mkdirSync(SHOTS, { recursive: true });
});
afterAll(async () => {
  await session?.close();
});

const LAUNCH = { identity: "e2e", scheme: "nimbra-e2e", hidden: true, opener: null, quit: false, safeMode: false, url: null };

interface Options {
  at: string;
  tasks: Record<string, unknown>[];
  language?: "en" | "ar";
  storage?: Record<string, string>;
  focused?: boolean;
}

/** The shell with the reminder services, at a page time; the fake host keeps the session's focus and pause. */
async function openReminders(options: Options): Promise<Page> {
  const page = await session.context.newPage();
  await page.clock.install({ time: new Date(Date.parse(options.at) - 60_000) });
  await page.setViewportSize({ width: 1200, height: 760 });
  await page.goto(new URL("/e2e/dist-ui/index.html?label=main", session.base).toString());
  await page.waitForFunction(() => document.title === "ui ready");
  await page.clock.pauseAt(new Date(options.at));
  await page.evaluate(
    ({ launch, storage, language }) => {
      localStorage.clear();
      for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
      document.documentElement.lang = language;
      document.documentElement.dir = language === "ar" ? "rtl" : "ltr";
      history.replaceState(null, "", "#/workspace/all");
      const host = { focused: [] as string[], pausedUntil: null as number | null, failPause: 0 };
      (window as unknown as { __host: typeof host }).__host = host;
      const fake = (window as unknown as { __fakeBridge: { answer(cmd: string, outcome: unknown): void } }).__fakeBridge;
      const snapshot = () => ({ unlocked: true, unlockUntil: null, autoLockMin: 15, lastActivity: 0, focusedLabels: host.focused, notificationsPausedUntil: host.pausedUntil });
      fake.answer("launch_args", { ok: launch });
      fake.answer("plugin:nimbra-winos|register_dev_aumid", { ok: false });
      fake.answer("plugin:nimbra-winos|notify_setting", { ok: "enabled" });
      fake.answer("plugin:nimbra-winos|notify_with_actions", { ok: null });
      fake.answer("plugin:nimbra-winos|notify_clear", { ok: null });
      fake.answer("plugin:nimbra-session|session_state", () => ({ ok: snapshot() }));
      fake.answer("plugin:nimbra-session|session_focus_changed", (args: { label: string; focused: boolean }) => {
        host.focused = host.focused.filter((label) => label !== args.label).concat(args.focused ? [args.label] : []);
        return { ok: snapshot() };
      });
      fake.answer("plugin:nimbra-session|session_pause_notifications", (args: { until: number | null }) => {
        if (host.failPause > 0) {
          host.failPause--;
          return { err: { code: "internal", message: "session unavailable" } };
        }
        host.pausedUntil = args.until !== null && args.until > Date.now() ? args.until : null;
        return { ok: snapshot() };
      });
    },
    { launch: LAUNCH, storage: options.storage ?? {}, language: options.language ?? "en" },
  );
  await page.evaluate((tasks) => window.__ui.reminders({ tasks }), options.tasks);
  await settle(page);
  if (options.focused) await setFocus(page, true);
  return page;
}

const setFocus = (page: Page, focused: boolean) => page.evaluate((f) => window.dispatchEvent(new Event(f ? "focus" : "blur")), focused);
const settle = (page: Page) => page.clock.runFor(50);
const toasts = async (page: Page) =>
  (await callsOf(page)).filter((call) => call.cmd === "plugin:nimbra-winos|notify_with_actions").map((call) => call.args.model as { tag: string; title: string; body: string; actions: { label: string; uri: string }[] });
const commands = (page: Page) => page.evaluate(() => window.__ui.current!.calls.map((call) => [call.name, call.input]));
const link = async (page: Page, url: string) => {
  await page.evaluate((u) => (window as unknown as { __fakeBridge: { emit(e: string, p: unknown): void } }).__fakeBridge.emit("deep-link://new-url", [u]), url);
  await settle(page);
};

const due = (id: string, dueTime: string, fields: Record<string, unknown> = {}) => ({ id, title: `Call ${id}`, dueDate: "2026-05-04", dueTime, reminderOffsetMin: 0, ...fields });

describe("the ledger's changes", () => {
  it("are told to the other windows when a reminder fires and when it is snoozed", async () => {
    const page = await openReminders({ at: "2026-05-04T09:59:00Z", tasks: [due("t1", "10:00")], focused: true });
    // Another window's end of the bus: a channel of its own hears what this window's bus posts.
    await page.evaluate(() => {
      const heard: string[][] = [];
      const channel = new BroadcastChannel("nimbra");
      Object.assign(window, { __heard: heard, __channel: channel });
      channel.onmessage = (message) => {
        const data = message.data as { event: string; payload: { entities?: string[] } };
        if (data.event === "data:changed") heard.push(data.payload.entities ?? []);
      };
    });
    const heard = () => page.evaluate(() => (window as unknown as { __heard: string[][] }).__heard);
    await page.clock.runFor(61_000);
    await settle(page);
    await page.waitForFunction(() => (window as unknown as { __heard: unknown[] }).__heard.length === 1, undefined, { polling: 100, timeout: 10_000 });
    await page.locator('.toast[data-toast="os.dueSoon"] .toast__action').nth(1).click();
    await settle(page);
    await page.waitForFunction(() => (window as unknown as { __heard: unknown[] }).__heard.length === 2, undefined, { polling: 100, timeout: 10_000 });
    expect(await heard()).toEqual([["reminder"], ["reminder"]]);
    await page.close();
  });
});

describe("delivery", () => {
  it("a reminder while main has focus is an in-app notice with Mark done, Snooze 5 min and Open, and no toast", async () => {
    for (const language of ["en", "ar"] as const) {
      const page = await openReminders({ at: "2026-05-04T09:59:00Z", tasks: [due("t1", "10:00")], focused: true, language });
      await page.clock.runFor(61_000);
      await settle(page);
      expect(await toasts(page)).toEqual([]);
      const notice = page.locator('.toast[data-toast="os.dueSoon"]');
      await expect(notice.count()).resolves.toBe(1);
      const labels = await notice.locator(".toast__action").allTextContents();
      expect(labels).toEqual(language === "en" ? ["Mark done", "Snooze 5 min", "Open"] : ["تعليم كمنجزة", "تأجيل 5 دقائق", "فتح"]);
      await expect(notice.locator(".toast__detail").textContent()).resolves.toContain("Call t1");
      await page.screenshot({ path: resolve(SHOTS, `reminder-notice-${language}.png`) });
      await notice.locator(".toast__action").first().click();
      await settle(page);
      expect(await commands(page)).toEqual([["view.toggleDone", { taskId: "t1" }]]);
      await page.close();
    }
  });

  it("the clock moved 10 hours ahead fires the missed reminders once each, in fire-time order", async () => {
    const page = await openReminders({ at: "2026-05-04T08:00:00Z", tasks: [due("t1", "15:00"), due("t2", "09:00"), due("t3", "12:30"), due("t4", "20:00")] });
    expect(await toasts(page)).toEqual([]);
    await page.clock.fastForward("10:00:00");
    await settle(page);
    const shown = await toasts(page);
    expect(shown.map((model) => model.tag)).toEqual(["t2", "t3", "t1"]);
    expect(shown[0]!.actions.map((action) => action.label)).toEqual(["Mark done", "Snooze 5 min"]);
    await page.clock.runFor(180_000);
    expect((await toasts(page)).length).toBe(3);
    await page.close();
  });

  it("another device's token and a replaced toast's link do nothing; the current toast's button works once", async () => {
    const page = await openReminders({ at: "2026-05-04T10:00:30Z", tasks: [due("t1", "10:00")] });
    const [first] = await toasts(page);
    const [done, snooze] = first!.actions.map((action) => action.uri);
    await link(page, done!.replace(/k=[^&]+$/, "k=0b2c3d4e-another-device"));
    expect(await commands(page)).toEqual([]);
    const lines = await page.evaluate(() => window.__ui.logLines);
    expect(lines).toContain("[links] rejected action link");
    expect(lines.join("\n")).not.toContain("k=");
    // Snooze: the reminder comes back 5 minutes later as a new toast that replaces the first one.
    await link(page, snooze!);
    await page.clock.runFor(6 * 60_000);
    await settle(page);
    const all = await toasts(page);
    expect(all).toHaveLength(2);
    await link(page, done!);
    expect(await commands(page)).toEqual([]);
    const newDone = all[1]!.actions[0]!.uri;
    await link(page, newDone);
    await link(page, newDone);
    expect(await commands(page)).toEqual([["view.toggleDone", { taskId: "t1" }]]);
    await page.close();
  });

  it("during a pause with every window hidden no toast is shown; the notice appears when a window gains focus", async () => {
    const page = await openReminders({ at: "2026-05-04T09:30:00Z", tasks: [due("t1", "10:00", { reminderOffsetMin: 15 })], storage: { "nimbra.pref.notifPausedUntil": JSON.stringify("2026-05-04T10:30:00.000Z") } });
    await page.clock.fastForward("00:16:00");
    await settle(page);
    expect(await toasts(page)).toEqual([]);
    await expect(page.locator('.toast[data-toast="os.dueSoon"]').count()).resolves.toBe(0);
    await setFocus(page, true);
    await settle(page);
    await expect(page.locator('.toast[data-toast="os.dueSoon"]').count()).resolves.toBe(1);
    await page.close();
  });
});

describe("pausing", () => {
  const tray = (page: Page) => page.evaluate(() => (window as unknown as { __fakeBridge: { emit(e: string, p: unknown): void } }).__fakeBridge.emit("tray:action", { id: "pauseNotifications" }));
  const pauses = async (page: Page) => (await callsOf(page)).filter((call) => call.cmd === "plugin:nimbra-session|session_pause_notifications").map((call) => call.args.until);
  const stored = (page: Page) => page.evaluate(() => localStorage.getItem("nimbra.pref.notifPausedUntil"));

  it("the tray action at 14:20 pauses until 15:20 and mirrors it; again ends it at once; a failed mirror is retried at the next change", async () => {
    const page = await openReminders({ at: "2026-05-04T14:20:00Z", tasks: [] });
    const end = (await page.evaluate(() => Date.now())) + 60 * 60_000;
    await tray(page);
    await settle(page);
    expect(await stored(page)).toBe(JSON.stringify(new Date(end).toISOString()));
    expect(new Date(end).toISOString().slice(11, 16)).toBe("15:20");
    expect(await pauses(page)).toEqual([end]);
    await tray(page);
    await settle(page);
    expect(await stored(page)).toBe("null");
    expect((await pauses(page)).at(-1)).toBeNull();

    await page.evaluate(() => ((window as unknown as { __host: { failPause: number } }).__host.failPause = 1));
    await tray(page);
    await settle(page);
    await expect(page.locator('.toast[data-toast="admin.err.generic"]').count()).resolves.toBe(1);
    await page.evaluate(() => window.__ui.reminderServices!.settings.set("dueReminders", false));
    await settle(page);
    const calls = await pauses(page);
    expect(calls).toHaveLength(4);
    expect(calls[3]).toBe(calls[2]);
    expect(await page.evaluate(() => (window as unknown as { __host: { pausedUntil: number } }).__host.pausedUntil)).toBe(calls[3]);
    await page.close();
  });
});
