// Quitting with an edit typed in another window, on two pages of one origin with the fake bridge: the tray's "Quit"
// asks every window to save first, and the program ends only after the task window's edit was written. A window
// that cannot save keeps the program running. The tray and the quit service start only after main's first view.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openHarness, startSession, type PageSession } from "./browser";

let session: PageSession;
let main: Page;
let task: Page;

type Call = { cmd: string; args: Record<string, unknown>; at: number };

/**
 * The window's services over the harness's platform and preferences; its flusher writes what was typed. With
 * `holdStart` the main window's services wait for `window.showFirstView()`, as they wait for its first view.
 */
const mount = (page: Page, typed: "saves" | "fails", holdStart = false) =>
  page.evaluate(([mode, hold]) => {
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
    const firstFrame = hold ? new Promise<void>((resolve) => ((window as unknown as { showFirstView: () => void }).showFirstView = resolve)) : undefined;
    const services = h.createWindowServices({
      platform,
      mainRole: platform.lifecycle.windowLabel === "main",
      log: h.log,
      genericError: () => undefined,
      settings,
      ...(firstFrame ? { firstFrame } : {}),
    });
    // The editor's typed title: written through the bridge when asked to save.
    services.flush.addFlusher(async () => {
      if (mode === "fails") throw new Error("the store is locked");
      await platform.invoke("task_write", { title: "Water the fern" }).catch(() => undefined);
    });
    (window as unknown as { services: unknown }).services = services;
    (window as unknown as { platform: unknown }).platform = platform;
    (window as unknown as { started: Promise<void> }).started = services.ready;
    return hold ? undefined : services.ready;
  }, [typed, holdStart] as const);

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
    for (const cmd of ["tray_set_model", "plugin:nimbra-winos|jump_list_set", "plugin:nimbra-winos|system_menu_set", "plugin:global-shortcut|is_registered", "plugin:global-shortcut|register", "plugin:global-shortcut|unregister", "app_quit", "app_relaunch", "task_write", "plugin:window|unminimize", "plugin:window|show", "plugin:window|set_focus", "plugin:event|emit_to"]) {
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

describe("the main window's services", () => {
  it("start the tray and the hot key only after the first view is painted", async () => {
    main = await openHarness(session, "main");
    await scriptHost(main);
    await mount(main, "saves", true);
    // Before the first view: a few turns of the page's event loop go by with no tray and no service call.
    await main.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    const early = (await calls(main)).map((c) => c.cmd);
    expect(early.filter((cmd) => cmd === "tray_set_model" || cmd.startsWith("plugin:global-shortcut"))).toEqual([]);
    await main.evaluate(() => {
      (window as unknown as { showFirstView: () => void }).showFirstView();
      return (window as unknown as { started: Promise<void> }).started;
    });
    expect((await calls(main)).map((c) => c.cmd)).toContain("tray_set_model");
    await main.close();
  });

  it.each([
    ["a quit (a notification's action with closing set to quit)", "quit", "app_quit"],
    ["a relaunch (setup's switch to a server)", "relaunch", "app_relaunch"],
  ])("act once on %s asked twice before they start", async (_name, ask, command) => {
    main = await openHarness(session, "main");
    await scriptHost(main);
    await main.evaluate(() => {
      const fake = (window as unknown as { __fakeBridge: { answer(cmd: string, outcome: unknown): void } }).__fakeBridge;
      fake.answer("plugin:window|list", { ok: [{ label: "main", visible: false, minimized: false }] });
    });
    await mount(main, "saves", true);
    await main.evaluate((how) => {
      const { lifecycle } = (window as unknown as { platform: { lifecycle: { quit(): void; relaunch(): void } } }).platform;
      for (let i = 0; i < 2; i++) (how === "quit" ? lifecycle.quit() : lifecycle.relaunch());
      return new Promise((resolve) => setTimeout(resolve, 100));
    }, ask);
    expect((await calls(main)).filter((c) => c.cmd === "app_quit" || c.cmd === "app_relaunch")).toEqual([]);
    await main.evaluate(() => {
      (window as unknown as { showFirstView: () => void }).showFirstView();
      return (window as unknown as { started: Promise<void> }).started;
    });
    await main.waitForFunction((cmd) => (window as unknown as { __fakeBridge: { calls: Call[] } }).__fakeBridge.calls.some((c) => c.cmd === cmd), command);
    await main.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect((await calls(main)).filter((c) => c.cmd === "app_quit" || c.cmd === "app_relaunch").map((c) => c.cmd)).toEqual([command]);
    await main.close();
  });
});
