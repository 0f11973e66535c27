import { describe, expect, it } from "vitest";
import { createWindowBus } from "../platform/bus";
import { channelHub } from "../platform/testing/channels";
import type { DesktopPlatform } from "../platform";
import { createHotkeyService } from "./hotkeyService";
import { createShellSlot, type ShellPorts } from "./shellPorts";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A platform whose hot key registration answers `outcome`; the main window shown or not; focus sent by hand. */
function setup(opts: { conflict?: boolean; visible?: boolean; captureAnswer?: "main" | "capture"; shellLater?: boolean } = {}) {
  const hub = channelHub();
  const heard: unknown[] = [];
  createWindowBus("capture", hub.open, () => undefined).on("hotkey:status", (p) => void heard.push({ ...p, from: undefined, v: undefined }));
  let focus: ((focused: boolean) => void) | null = null;
  const shown: string[] = [];
  const registered: string[] = [];
  const platform = {
    bus: createWindowBus("main", hub.open, () => undefined),
    hotkey: {
      register: async (binding: string) => (registered.push(binding), opts.conflict ? { status: "conflict", reason: "held by another program" } : { status: "ok" }),
      unregister: async () => void registered.push("released"),
      onPressed: () => () => undefined,
    },
    lifecycle: { windowShown: async () => opts.visible ?? true, onVisibility: () => () => undefined },
    windows: { onFocusChanged: (cb: (f: boolean) => void) => ((focus = cb), () => undefined), focus: async () => void shown.push("focus:main") },
    invoke: async (cmd: string) => (shown.push(cmd), opts.captureAnswer ?? "capture"),
  } as unknown as DesktopPlatform;
  const slot = createShellSlot();
  const notices: string[] = [];
  const attach = () => slot.attach({
    notices: {
      raiseBanner: (kind: string, input: { key: string; params?: { shortcut?: string } }) => notices.push(`banner:${kind}:${input.key}:${input.params?.shortcut}`),
      clearBanner: (kind: string) => notices.push(`clear:${kind}`),
      dismissGroup: (group: string) => notices.push(`dismiss:${group}`),
      notice: ({ key, group }: { key: string; group: string }) => notices.push(`notice:${key}:${group}`),
      genericError: (group: string) => notices.push(`generic:${group}`),
    },
    captureOverlay: { isOpen: () => false, open: () => void shown.push("overlay") },
  } as unknown as ShellPorts);
  if (!opts.shellLater) attach();
  let stored = "Ctrl+Shift+Space";
  const service = createHotkeyService({ platform, binding: () => stored, store: (chord) => ((stored = chord), true), slot, log: () => undefined, report: () => undefined });
  return { service, notices, heard, shown, registered, attach, focus: (f: boolean) => focus?.(f), stored: () => stored };
}

describe("the capture hot key", () => {
  it("registers the stored chord and publishes its state", async () => {
    const { service, heard, notices } = setup();
    await service.start();
    await settle();
    expect(service.hint()).toBe("Ctrl+Shift+Space");
    expect(heard).toEqual([{ binding: "Ctrl+Shift+Space", status: "ok", from: undefined, v: undefined }]);
    expect(notices).toEqual(["clear:hotkeyConflict", "dismiss:hotkey:conflict"]);
  });

  it("in conflict with main shown: the banner names the chord, and the hint goes", async () => {
    const { service, notices } = setup({ conflict: true });
    await service.start();
    await settle();
    expect(service.hint()).toBeNull();
    expect(service.state()).toMatchObject({ status: "conflict", reason: "held by another program" });
    expect(notices).toEqual(["banner:hotkeyConflict:keyboard.hotkeyConflict:Ctrl+Shift+Space"]);
  });

  it("in conflict while setup shows no shell yet: the start ends, and the banner comes with the shell", async () => {
    const { service, notices, attach } = setup({ conflict: true, shellLater: true });
    await service.start();
    expect(notices).toEqual([]);
    attach();
    await settle();
    expect(notices).toEqual(["banner:hotkeyConflict:keyboard.hotkeyConflict:Ctrl+Shift+Space"]);
  });

  it("in conflict with main hidden: no banner, one warning once a window is focused", async () => {
    const { service, notices, focus } = setup({ conflict: true, visible: false });
    await service.start();
    expect(notices).toEqual([]);
    focus(true);
    focus(true);
    await settle();
    expect(notices).toEqual(["notice:set.keys.conflict:hotkey:conflict"]);
  });

  it.each([
    ["a key without a modifier", "K"],
    ["a repeated modifier", "Ctrl+Mod+K"],
    ["an unknown key", "Ctrl+Comma"],
  ])("refuses %s as invalid, keeping the stored chord", async (_name, chord) => {
    const { service, stored } = setup();
    await service.start();
    expect(await service.change(chord)).toEqual({ status: "invalid" });
    expect(stored()).toBe("Ctrl+Shift+Space");
  });

  it("changes to another chord, stores it and clears the conflict", async () => {
    const { service, notices, registered, stored } = setup();
    await service.start();
    notices.length = 0;
    expect(await service.change("Mod+Alt+N")).toEqual({ status: "ok" });
    expect([registered, stored(), service.hint()]).toEqual([["Ctrl+Shift+Space", "Mod+Alt+N"], "Mod+Alt+N", "Mod+Alt+N"]);
    expect(notices).toEqual(["clear:hotkeyConflict", "dismiss:hotkey:conflict"]);
  });

  it("opens the main window's overlay when main is in front, the capture window otherwise", async () => {
    const front = setup({ captureAnswer: "main" });
    await front.service.showCapture();
    expect(front.shown).toEqual(["capture_show", "overlay"]);
    const behind = setup();
    await behind.service.showCapture();
    expect(behind.shown).toEqual(["capture_show"]);
  });
});
