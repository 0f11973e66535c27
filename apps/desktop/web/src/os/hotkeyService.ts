// The capture hot key of the main window: it registers the stored chord with the desktop, reports when another
// program holds it (a banner when the main window is on screen, otherwise one warning once a window of the program
// is next in front), publishes its state to the other windows, and shows the capture surface when pressed.
import type { DesktopPlatform } from "../platform";
import type { Logger } from "../platform/bridge";
import { chordToShortcut } from "../platform/hotkey";
import type { HotkeyOutcome } from "../platform/services";
import { chordLabel } from "./surfaces";
import type { ShellSlot } from "./shellPorts";

export type HotkeyState =
  | { status: "pending" | "ok" | "unavailable"; binding: string }
  | { status: "conflict"; binding: string; reason: string };

export interface HotkeyService {
  state(): HotkeyState;
  /** The chord to show next to "Add task…"; null while it is in conflict or not registered. */
  hint(): string | null;
  onChange(listener: () => void): () => void;
  start(): Promise<void>;
  /** A chord chosen in the settings; "invalid" when it cannot be a hot key. */
  change(chord: string): Promise<HotkeyOutcome | { status: "invalid" }>;
  /** Shows the capture window, or the main window's overlay when the main window is in front. */
  showCapture(): Promise<void>;
  stop(): Promise<void>;
}

export interface HotkeyServiceOptions {
  platform: DesktopPlatform;
  binding: () => string;
  /** Stores a new chord; false when it could not be stored. */
  store: (chord: string) => boolean;
  slot: ShellSlot;
  log: Logger;
  report: (group: string, error: unknown) => void;
  /** Whether the desktop offers global shortcuts here. */
  available?: boolean;
}

const VALID_CHANGE = /^(?:(?:Ctrl|Alt|Shift|Meta|Mod)\+)+[^+]+$/;

export function createHotkeyService(options: HotkeyServiceOptions): HotkeyService {
  const { platform, slot, log, report } = options;
  const available = options.available ?? true;
  let state: HotkeyState = { status: available ? "pending" : "unavailable", binding: options.binding() };
  const listeners = new Set<() => void>();
  const stops: (() => void)[] = [];
  let stopped = false;
  let conflictShown = false;
  let queue: Promise<unknown> = Promise.resolve();
  const serially = <T>(job: () => Promise<T>): Promise<T> => {
    const run = queue.then(job, job);
    queue = run.catch(() => undefined);
    return run;
  };
  const set = (next: HotkeyState) => {
    state = next;
    for (const listener of [...listeners]) listener();
  };

  const publish = () => {
    if (state.status !== "ok" && state.status !== "conflict") return;
    try {
      platform.bus.emit("hotkey:status", { binding: state.binding, status: state.status, ...(state.status === "conflict" ? { reason: state.reason } : {}) });
    } catch {
      log("[hotkey] the hotkey status could not be published");
    }
  };

  const mainVisible = async () => {
    try {
      return await platform.lifecycle.windowShown();
    } catch {
      return document.visibilityState === "visible";
    }
  };

  const showConflict = async (binding: string) => {
    if (conflictShown) return;
    conflictShown = true;
    const shortcut = chordLabel(binding);
    const open = () => slot.current()?.openHotkeySetting();
    if (await mainVisible()) {
      // The banner waits for the shell (setup shows none yet) without holding up the start of what follows.
      void slot.ready().then((shell) =>
        shell.notices.raiseBanner("hotkeyConflict", { key: "keyboard.hotkeyConflict", params: { shortcut }, tone: "warning", action: { labelKey: "keyboard.changeShortcut", run: open } }),
      );
      return;
    }
    // Hidden (in the tray): the warning waits until a window of the program is in front again.
    let warned = false;
    const warn = () => {
      if (warned) return;
      warned = true;
      stopWaiting();
      if (stopped || state.status !== "conflict") return;
      void slot.ready().then((shell) =>
        shell.notices.notice({ tone: "warning", key: "set.keys.conflict", params: { hotkey: shortcut }, action: { labelKey: "os.changeShortcut", run: open }, group: "hotkey:conflict" }),
      );
    };
    const waits = [platform.windows.onFocusChanged((focused) => focused && warn()), platform.lifecycle.onVisibility((visible) => visible && warn())];
    const stopWaiting = () => waits.splice(0).forEach((stop) => stop());
    stops.push(stopWaiting);
  };

  const apply = async (binding: string, outcome: HotkeyOutcome) => {
    if (outcome.status === "ok") {
      const shell = slot.current();
      shell?.notices.clearBanner("hotkeyConflict");
      shell?.notices.dismissGroup("hotkey:conflict");
      set({ status: "ok", binding });
    } else {
      log(`[hotkey] the capture hotkey could not be registered`);
      set({ status: "conflict", binding, reason: outcome.reason });
      await showConflict(binding);
    }
    publish();
  };

  const service: HotkeyService = {
    state: () => state,
    hint: () => (state.status === "ok" ? state.binding : null),
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start: () =>
      serially(async () => {
        if (stopped || !available) return;
        stops.push(platform.hotkey.onPressed(() => void service.showCapture()));
        const binding = options.binding();
        await apply(binding, await platform.hotkey.register(binding));
      }),
    change: (chord) =>
      serially(async () => {
        if (!available || !VALID_CHANGE.test(chord) || chordToShortcut(chord) === null) return { status: "invalid" } as const;
        const outcome = await platform.hotkey.register(chord);
        if (!options.store(chord)) report("hotkey:save", new Error("the hotkey could not be stored"));
        if (stopped) await platform.hotkey.unregister();
        else {
          conflictShown = false;
          await apply(chord, outcome);
        }
        return outcome;
      }),
    async showCapture() {
      try {
        const overlay = slot.current()?.captureOverlay ?? null;
        let surface: "main" | "capture";
        if (overlay?.isOpen()) {
          await platform.windows.focus("main");
          surface = "main";
        } else {
          surface = await platform.invoke("capture_show", {}).then((answer) => (answer === "main" ? "main" : "capture"));
        }
        if (surface === "main") (await slot.ready()).captureOverlay?.open();
      } catch (error) {
        log("[hotkey] the capture window could not be shown");
        report("hotkey:capture", error);
      }
    },
    stop: () =>
      serially(async () => {
        if (stopped) return;
        stopped = true;
        for (const stop of stops.splice(0)) stop();
        try {
          await platform.hotkey.unregister();
        } catch {
          log("[hotkey] the capture hotkey could not be released");
        }
      }),
  };
  return service;
}
