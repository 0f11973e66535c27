import { describe, expect, it } from "vitest";
import { createWindowBus } from "../platform/bus";
import { safeModeError } from "../crash/safeMode";
import { channelHub } from "../platform/testing/channels";
import { createLaunchRouter } from "./launchRouter";
import { createShellSlot, type ShellPorts } from "./shellPorts";
import type { DesktopPlatform, PreferencesService } from "../platform";

/** A platform whose window openings, focus and menus are recorded; `safeMode` refuses extra windows. */
function setup(opts: { safeMode?: boolean; failOpen?: boolean } = {}) {
  const done: string[] = [];
  let argsListener: ((args: string[]) => void) | null = null;
  let trayListener: ((id: string) => void) | null = null;
  const prefs: Record<string, unknown> = { language: "en", notifPausedUntil: null };
  const platform = {
    bus: createWindowBus("main", channelHub().open, () => undefined),
    clock: { now: () => Date.UTC(2026, 5, 1, 9) },
    windows: {
      async open(role: string) {
        if (opts.safeMode) throw safeModeError();
        if (opts.failOpen) throw new Error("no window");
        done.push(`open:${role}`);
        return { label: role, created: true };
      },
      focus: async (label: string) => void done.push(`focus:${label}`),
    },
    tray: { setModel: async () => void done.push("tray"), onAction: (cb: (id: string) => void) => ((trayListener = cb), () => undefined) },
    jumpList: { set: async () => void done.push("jumpList") },
    systemMenu: null,
    singleInstance: { onArgs: (cb: (args: string[]) => void) => ((argsListener = cb), () => undefined) },
    launchArgs: async () => ({ opener: null }),
  } as unknown as DesktopPlatform;
  const settings = {
    get: () => prefs,
    set: (name: string, value: unknown) => ((prefs[name] = value), { ok: true, persisted: true }),
    subscribe: () => () => undefined,
  } as unknown as PreferencesService;
  const slot = createShellSlot();
  slot.attach({ navigate: (route: { view: string }) => done.push(`navigate:${route.view}`) } as unknown as ShellPorts);
  const reports: string[] = [];
  const router = createLaunchRouter({
    platform,
    settings,
    slot,
    safeMode: opts.safeMode ?? false,
    log: () => undefined,
    report: (group) => reports.push(group),
    hotkeyHint: () => "Ctrl+Shift+Space",
    onHotkeyChange: () => () => undefined,
    showCapture: async () => void done.push("capture"),
    requestQuit: () => void done.push("quit"),
  });
  return { router, done, reports, prefs, second: (args: string[]) => argsListener!(args), tray: (id: string) => trayListener!(id) };
}

describe("launch switches", () => {
  it.each([
    ["--timer then --quit", ["--timer", "--quit"], {}, ["open:timer", "quit"]],
    ["--capture", ["--hidden", "--capture", "nimbra://lists/x"], {}, ["capture"]],
    ["--compact in safe mode brings main forward", ["--compact"], { safeMode: true }, ["focus:main"]],
  ])("%s", async (_name, switches, opts, expected) => {
    const { router, done } = setup(opts);
    await router.start();
    done.length = 0;
    await router.route(switches);
    expect(done).toEqual(expected);
  });

  it("routes a second start's switches, and nothing after the router stopped", async () => {
    const { router, done, second } = setup();
    await router.start();
    done.length = 0;
    second(["--compact"]);
    await new Promise((r) => setTimeout(r, 0));
    router.stop();
    await router.route(["--timer"]);
    expect(done).toEqual(["open:compact"]);
  });

  it("reports a window that cannot open in the group os:launch", async () => {
    const { router, reports } = setup({ failOpen: true });
    await router.route(["--compact"]);
    expect(reports).toEqual(["os:launch"]);
  });
});

describe("tray actions", () => {
  it.each([
    ["addTask", ["capture"]],
    ["show", ["focus:main"]],
    ["about", ["focus:main", "navigate:about"]],
    ["quit", ["quit"]],
    ["no-such-item", []],
  ])("%s", async (id, expected) => {
    const { router, done } = setup();
    await router.trayAction(id);
    expect(done).toEqual(expected);
  });

  it("toggles the notification pause for an hour and back", async () => {
    const { router, prefs } = setup();
    await router.trayAction("pauseNotifications");
    expect(prefs.notifPausedUntil).toBe(new Date(Date.UTC(2026, 5, 1, 10)).toISOString());
    await router.trayAction("pauseNotifications");
    expect(prefs.notifPausedUntil).toBeNull();
  });

  it("reports a failed timer window in its own group, and sync as unavailable", async () => {
    const { router, reports } = setup({ failOpen: true });
    await router.trayAction("timer");
    await router.trayAction("syncNow");
    expect(reports).toEqual(["timer:window", "tray:action"]);
  });

  it("sets the tray model once while it does not change", async () => {
    const { router, done } = setup();
    await router.refreshTray();
    await router.refreshTray();
    expect(done.filter((d) => d === "tray")).toEqual(["tray"]);
  });
});
