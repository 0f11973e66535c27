import { describe, expect, it } from "vitest";
import { createDeviceStorage } from "../platform";
import { memoryDevice } from "../platform/testing/storage";
import type { WindowsMember } from "../platform/windows";
import { safeModeWindows } from "../crash/safeMode";
import { openRoleWindow, openTask, setKeepOnTop } from "./windowOpening";

function fakePlatform(safeMode: boolean, stored: Record<string, string> = {}) {
  const device = memoryDevice(stored);
  const opened: { role: string; options: unknown; focus: unknown }[] = [];
  const emitted: unknown[] = [];
  let release: (() => void) | null = null;
  const raw = {
    open: (role: string, options: unknown, flags: { focus?: boolean }) => {
      opened.push({ role, options, focus: flags.focus });
      return new Promise((resolve) => (release = () => resolve({ label: role, created: true })));
    },
    setAlwaysOnTop: async () => undefined,
  } as unknown as WindowsMember;
  const platform = {
    capabilities: { windows: true } as never,
    storage: createDeviceStorage(() => device.backend, () => undefined),
    windows: safeMode ? safeModeWindows(raw) : raw,
    bus: { emit: (event: string, payload: unknown) => emitted.push([event, payload]) } as never,
  };
  return { platform, opened, emitted, device, release: () => release?.() };
}

describe("opening windows", () => {
  it("shares one pending call per role and instance and uses the remembered keep-on-top", async () => {
    const { platform, opened, release } = fakePlatform(false, { "nimbra.windowState.compact/main": '{"keepOnTop":false}' });
    const first = openRoleWindow({ platform }, "compact", null, { keyboard: false, safeMode: false });
    const second = openRoleWindow({ platform }, "compact", null, { keyboard: false, safeMode: false });
    release();
    expect(await first).toEqual(await second);
    expect(opened).toEqual([{ role: "compact", options: { keepOnTop: false }, focus: true }]);
  });

  it("ignores remembered values in safe mode and does not remember new ones", async () => {
    const { platform, opened, device } = fakePlatform(false, { "nimbra.windowState.timer/main": '{"keepOnTop":false}' });
    void openRoleWindow({ platform }, "timer", null, { keyboard: false, safeMode: true });
    expect(opened[0]).toEqual({ role: "timer", options: { keepOnTop: true }, focus: false });
    await setKeepOnTop(platform, "timer", null, true, true);
    expect(device.map.get("nimbra.windowState.timer/main")).toBe('{"keepOnTop":false}');
    await setKeepOnTop(platform, "timer", null, true, false);
    expect(device.map.get("nimbra.windowState.timer/main")).toBe('{"keepOnTop":true}');
  });

  it("opens a task in the side panel in safe mode, from main and from another window", async () => {
    const panel: string[] = [];
    const main = fakePlatform(true);
    expect(await openTask({ platform: main.platform, role: "main", openInPanel: (id) => panel.push(id) }, "task_1", { safeMode: true })).toBe("panel");
    expect(panel).toEqual(["task_1"]);
    const compact = fakePlatform(true);
    expect(await openTask({ platform: compact.platform, role: "compact" }, "task_2", { safeMode: true })).toBe("panel");
    expect(compact.emitted).toEqual([["nav:open", { path: "/tasks/task_2" }]]);
  });
});
