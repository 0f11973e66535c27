// The `lifecycle` member: quitting and relaunching (asked of the main window from the others), close requests,
// start at login, and whether this window is on screen.
import * as v from "valibot";
import type { Logger, PageBridge } from "./bridge";
import { callNative } from "./commands";
import { invalidResultError, mapNativeError } from "./errors";
import { listenNative } from "./events";

type RelaunchArgs = [] | ["--safe-mode"];

const WindowListSchema = v.pipe(
  v.array(v.object({ label: v.pipe(v.string(), v.minLength(1)), visible: v.boolean(), minimized: v.boolean() })),
  v.maxLength(1000),
);

export interface LifecycleMember {
  readonly windowLabel: string;
  readonly autostartDefault: boolean;
  onVisibility(callback: (visible: boolean) => void): () => void;
  onBeforeQuit(callback: () => void): () => void;
  /** Outside main: asks main to quit; in main: calls every quit-request listener. */
  quit(): void;
  /**
   * Relaunches through the quit flow. `pendingSeen`: how many unsynced changes the user already saw and accepted
   * leaving behind when asking for this relaunch, so the quit flow does not ask about them again.
   */
  relaunch(options?: { safeMode?: boolean; pendingSeen?: number }): void;
  /** The changes accepted with the relaunch waiting to happen; null when none waits or none were counted. */
  pendingSeen(): number | null;
  setSafeMode(flag: boolean): void;
  cancelQuit(): void;
  /** `app_quit`, or `app_relaunch` with the pending arguments; then the before-quit callbacks. */
  finishQuit(): Promise<void>;
  windowShown(): Promise<boolean>;
  /** Every window but the menu surface; `visible` is shown and not minimised (never for the capture window). */
  quitWindows(): Promise<{ label: string; visible: boolean }[]>;
  setAutostart(on: boolean): Promise<void>;
  onQuitRequested(callback: (restart: RelaunchArgs | null) => void): () => void;
  onCloseRequested(callback: (label: string) => void): () => void;
  onCloseRefused(callback: () => void): () => void;
}

export function createLifecycleMember(bridge: PageBridge, log: Logger): LifecycleMember {
  const label = bridge.windowLabel;
  const beforeQuit = new Set<() => void>();
  const quitListeners = new Set<(restart: RelaunchArgs | null) => void>();
  let pendingRelaunch: RelaunchArgs | null = null;
  let seen: number | null = null;
  let safeMode = false;
  const quitSubscription = listenNative(
    bridge,
    "app:quit-requested",
    ({ restart }) => {
      if (restart !== null) {
        pendingRelaunch = restart;
        seen = null;
      }
      for (const listener of [...quitListeners]) listener(restart);
    },
    "[quit] native subscription failed",
  );
  void quitSubscription;

  const quit = () => {
    if (label !== "main") {
      bridge.emitTo("main", "app:quit-requested", { restart: pendingRelaunch }).catch(() => log("[quit] main request failed"));
      return;
    }
    for (const listener of [...quitListeners]) listener(pendingRelaunch);
  };

  return {
    windowLabel: label,
    autostartDefault: true,
    onVisibility(callback) {
      const handler = () => callback(document.visibilityState === "visible");
      document.addEventListener("visibilitychange", handler);
      return () => document.removeEventListener("visibilitychange", handler);
    },
    onBeforeQuit(callback) {
      beforeQuit.add(callback);
      return () => beforeQuit.delete(callback);
    },
    quit,
    relaunch(options = {}) {
      const wantSafe = options.safeMode ?? safeMode;
      pendingRelaunch = wantSafe ? ["--safe-mode"] : [];
      const accepted = options.pendingSeen;
      seen = typeof accepted === "number" && Number.isSafeInteger(accepted) && accepted >= 0 ? accepted : null;
      quit();
    },
    pendingSeen: () => (pendingRelaunch === null ? null : seen),
    setSafeMode(flag) {
      safeMode = flag;
    },
    cancelQuit() {
      pendingRelaunch = null;
      seen = null;
    },
    async finishQuit() {
      if (pendingRelaunch === null) await callNative(bridge, "app_quit", {});
      else await callNative(bridge, "app_relaunch", { args: pendingRelaunch });
      for (const callback of [...beforeQuit]) callback();
    },
    async windowShown() {
      const visible = await callNative(bridge, "plugin:window|is_visible", { label });
      if (!visible) return false;
      return !(await callNative(bridge, "plugin:window|is_minimized", { label }));
    },
    async quitWindows() {
      let answer: unknown;
      try {
        answer = await bridge.invoke("plugin:window|list", {});
      } catch (rejected) {
        throw mapNativeError("window", rejected);
      }
      const checked = v.safeParse(WindowListSchema, answer);
      if (!checked.success) throw invalidResultError("invalid window list");
      return checked.output
        .filter((w) => w.label !== "popup-surface")
        .map((w) => ({ label: w.label, visible: w.label !== "capture" && w.visible && !w.minimized }));
    },
    async setAutostart(on) {
      await callNative(bridge, on ? "plugin:autostart|enable" : "plugin:autostart|disable", {});
    },
    onQuitRequested(callback) {
      quitListeners.add(callback);
      return () => quitListeners.delete(callback);
    },
    onCloseRequested(callback) {
      return listenNative(bridge, "main:close-requested", ({ label: closing }) => callback(closing), "[quit] native subscription failed");
    },
    onCloseRefused(callback) {
      return listenNative(bridge, "task:close-refused", () => callback(), "[quit] native subscription failed");
    },
  };
}
