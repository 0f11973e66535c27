// Quitting with an edit typed in another window, on two pages of one origin with the fake bridge: the tray's "Quit"
// asks every window to save first, and the program ends only after the task window's edit was written. A window
// that cannot save keeps the program running.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openHarness, startSession, type PageSession } from "./browser";

let session: PageSession;
let main: Page;
let task: Page;

type Call = { cmd: string; args: Record<string, unknown>; at: number };

/** The window's services over the harness's platform and preferences; its flusher writes what was typed. */
const mount = (page: Page, typed: "saves" | "fails") =>
  page.evaluate((mode) => {
    const h = window.__harness;
    const platform = h.create();
    const settings = h.createPreferencesService({
      storage: platform.storage,
      bus: platform.bus,
      themes: [{ id: "simple", accents: ["blue"], default: true }],
      osLocales: ["en-GB"],
      autostartDefault: true,
      log: h.log,
    });
    const services = h.createWindowServices({
      platform,
      mainRole: platform.lifecycle.windowLabel === "main",
      log: h.log,
      genericError: () => undefined,
      settings,
    });
    // The editor's typed title: written through the bridge when asked to save.
    services.flush.addFlusher(async () => {
      if (mode === "fails") throw new Error("the store is locked");
      await platform.invoke("task_write", { title: "Water the fern" }).catch(() => undefined);
    });
    (window as unknown as { services: unknown }).services = services;
    return services.ready;
  }, typed);

const calls = (page: Page) => page.evaluate(() => (window as unknown as { __fakeBridge: { calls: Call[] } }).__fakeBridge.calls.map((c) => ({ cmd: c.cmd, args: c.args, at: c.at })));

async function scriptHost(page: Page) {
  await page.evaluate(() => {
    const fake = (window as unknown as { __fakeBridge: { answer(cmd: string, outcome: unknown): void } }).__fakeBridge;
    const launch = { identity: "e2e", scheme: "nimbra-e2e", hidden: false, opener: null, quit: false, safeMode: false, url: null };
    fake.answer("launch_args", { ok: launch });
    fake.answer("plugin:window|list", {
      ok: [
        { label: "main", visible: true, minimized: false },
        { label: "task-t1", visible: true, minimized: false },
        { label: "popup-surface", visible: false, minimized: false },
      ],
    });
    for (const cmd of ["tray_set_model", "plugin:nimbra-winos|jump_list_set", "plugin:nimbra-winos|system_menu_set", "plugin:global-shortcut|is_registered", "plugin:global-shortcut|register", "plugin:global-shortcut|unregister", "app_quit", "task_write", "plugin:window|unminimize", "plugin:window|show", "plugin:window|set_focus", "plugin:event|emit_to"]) {
      fake.answer(cmd, { ok: cmd === "plugin:global-shortcut|is_registered" ? false : null });
    }
  });
}

/** A main window and a task window whose typed edit saves or fails; then "Quit" chosen in the tray. */
async function quitFromTray(taskEdit: "saves" | "fails") {
  main = await openHarness(session, "main");
  task = await openHarness(session, "task-t1");
  await scriptHost(main);
  await scriptHost(task);
  await mount(task, taskEdit);
  await mount(main, "saves");
  await main.evaluate(() => (window as unknown as { __fakeBridge: { emit(e: string, p: unknown): void } }).__fakeBridge.emit("tray:action", { id: "quit" }));
}

beforeAll(async () => {
  session = await startSession();
});
afterAll(async () => {
  await session?.close();
});

describe("quitting from the tray", () => {
  it("writes the task window's typed edit before the program ends", async () => {
    await quitFromTray("saves");
    await main.waitForFunction(() => (window as unknown as { __fakeBridge: { calls: { cmd: string }[] } }).__fakeBridge.calls.some((c) => c.cmd === "app_quit"));
    const quitAt = (await calls(main)).find((c) => c.cmd === "app_quit")!.at;
    const written = (await calls(task)).filter((c) => c.cmd === "task_write");
    // Two rounds of saving: before counting and again before the end; both before the program ends.
    expect(written.length).toBe(2);
    expect(written.every((c) => c.at <= quitAt)).toBe(true);
    expect(written[0]!.args).toEqual({ title: "Water the fern" });
    await main.close();
    await task.close();
  });

  it("keeps the program running when a window cannot save its edit", async () => {
    await quitFromTray("fails");
    await main.waitForFunction(() => window.__harness.logLines.some((line) => line.includes("quit preparation failed")));
    expect((await calls(main)).some((c) => c.cmd === "app_quit")).toBe(false);
  });
});
