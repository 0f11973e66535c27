import { describe, expect, it } from "vitest";
import type { DesktopPlatform } from "../platform";
import type { SyncFacade } from "../sync/facade";
import { createWindowServices } from "./services";

/** The part of a platform the window services touch, recording the focus reports. */
function platformOf(label: string) {
  const reports: [string, boolean][] = [];
  const focus = new Set<(focused: boolean) => void>();
  const visibility = new Set<(visible: boolean) => void>();
  const platform = {
    bus: { on: () => () => undefined, emit: () => undefined },
    lifecycle: {
      windowLabel: label,
      onQuitRequested: () => () => undefined,
      onBeforeQuit: () => () => undefined,
      onVisibility: (callback: (visible: boolean) => void) => (visibility.add(callback), () => visibility.delete(callback)),
      finishQuit: async () => undefined,
    },
    windows: { onFocusChanged: (callback: (focused: boolean) => void) => (focus.add(callback), () => focus.delete(callback)) },
    session: { focusChanged: (l: string, focused: boolean) => void reports.push([l, focused]) },
  } as unknown as DesktopPlatform;
  return { platform, reports, focus, visibility };
}

describe("window services", () => {
  it.each([
    ["main", true, ["reminders"]],
    ["task-1", false, []],
  ])("%s reports its focus, blur and hiding to the session until stopped; mounted: %j", (label, mainRole, mounted) => {
    const p = platformOf(label);
    const services = createWindowServices({ platform: p.platform, mainRole, log: () => undefined, genericError: () => undefined });
    expect(services.mounted).toEqual(mounted);
    expect(services.reminders !== null).toBe(mainRole);
    for (const f of p.focus) f(true);
    for (const f of p.focus) f(false);
    for (const f of p.focus) f(true);
    for (const v of p.visibility) v(false);
    for (const v of p.visibility) v(true);
    expect(p.reports).toEqual([
      [label, true],
      [label, false],
      [label, true],
      [label, false],
    ]);
    services.stop();
    expect([p.focus.size, p.visibility.size]).toEqual([0, 0]);
  });

  it("stops sync before the main window tells the host to quit", async () => {
    const p = platformOf("main");
    const order: string[] = [];
    let quitRequested: (() => void) | null = null;
    const lifecycle = p.platform.lifecycle as unknown as Record<string, unknown>;
    lifecycle.onQuitRequested = (callback: () => void) => ((quitRequested = callback), () => undefined);
    lifecycle.finishQuit = async () => void order.push("quit");
    const sync = { stop: () => void order.push("sync stopped") } as unknown as SyncFacade;
    const services = createWindowServices({ platform: p.platform, mainRole: true, log: () => undefined, genericError: () => undefined, sync });
    quitRequested!();
    await Promise.resolve();
    expect(order).toEqual(["sync stopped", "quit"]);
    services.stop();
  });
});
