// The main window's side of the program's desktop surfaces: it keeps the tray menu, the jump list and the system
// menu in the interface language and the current state, runs what the user chooses in them, and routes the
// window switches of this start and of every second start ("--capture", "--compact", "--timer", "--quit").
import { kNumber } from "../config/k";
import type { Language } from "../i18n/translator";
import { translatorFor } from "../i18n/texts";
import type { DesktopPlatform } from "../platform";
import type { Logger } from "../platform/bridge";
import { isPlatformError } from "../platform/errors";
import type { PreferencesService } from "../platform";
import type { SyncState } from "../sync/syncState";
import { errorText, type ShellSlot } from "./shellPorts";
import { jumpListModel, systemMenuModel, trayModel, TRAY_ACTIONS, type TrayAction } from "./surfaces";

export interface LaunchRouterOptions {
  platform: DesktopPlatform;
  settings: PreferencesService;
  slot: ShellSlot;
  safeMode: boolean;
  log: Logger;
  report: (group: string, error: unknown) => void;
  /** The capture chord to show, null while in conflict. */
  hotkeyHint: () => string | null;
  onHotkeyChange: (listener: () => void) => () => void;
  showCapture: () => Promise<void>;
  requestQuit: () => void;
  /** The sync state of the open source; "local" until a sync service exists. */
  syncState?: () => SyncState;
  syncNow?: () => Promise<void>;
  /** Whether the desktop has a notification area. */
  hasTray?: boolean;
  /** The document whose title bar gets the system menu. */
  doc?: Document;
}

export interface LaunchRouter {
  start(): Promise<void>;
  /** Routes switches in order: the window switches act, every other switch is left to its own service. */
  route(switches: readonly string[]): Promise<void>;
  /** Runs a tray menu choice. */
  trayAction(id: string): Promise<void>;
  /** Rebuilds the tray menu (sent only when it differs from the last one set). */
  refreshTray(): Promise<void>;
  stop(): void;
}

const WINDOW_SWITCHES: Readonly<Record<string, "capture" | "compact" | "timer" | "quit">> = {
  "--capture": "capture",
  "--compact": "compact",
  "--timer": "timer",
  "--quit": "quit",
};

/** An element of the title bar that keeps its own right click. */
const OWN_CONTEXT = "button, a, input, select, textarea, [role=button], [role=menuitem], [role=menu], [tabindex]";

export function createLaunchRouter(options: LaunchRouterOptions): LaunchRouter {
  const { platform, settings, slot, log, report } = options;
  const hasTray = options.hasTray ?? true;
  const syncState = options.syncState ?? (() => "local" as const);
  const stops: (() => void)[] = [];
  let stopped = false;
  let lastTray: string | null = null;
  let pauseTimer: ReturnType<typeof setTimeout> | null = null;
  let trayJobs: Promise<unknown> = Promise.resolve();

  const language = (): Language => ((settings.get() as { language?: string }).language === "ar" ? "ar" : "en");
  const pausedUntil = (): number | null => {
    const value = (settings.get() as { notifPausedUntil?: string | null }).notifPausedUntil;
    const ms = typeof value === "string" ? Date.parse(value) : NaN;
    return Number.isFinite(ms) ? ms : null;
  };
  const focusMain = () => platform.windows.focus("main");

  const trayJob = (job: () => Promise<void>) => {
    const run = trayJobs.then(job).catch((error: unknown) => log(`[tray] tray job failed ${errorText(error)}`));
    trayJobs = run;
    return run;
  };

  const refreshTray = () =>
    trayJob(async () => {
      if (stopped || !hasTray) return;
      const now = platform.clock.now();
      const until = pausedUntil();
      if (pauseTimer !== null) clearTimeout(pauseTimer);
      pauseTimer = until !== null && until > now ? setTimeout(() => void refreshTray(), Math.min(until - now + 50, 2 ** 31 - 1)) : null;
      const model = trayModel({ tr: translatorFor(language()), hotkey: options.hotkeyHint(), syncState: syncState(), pausedUntil: until, now, safeMode: options.safeMode });
      const json = JSON.stringify(model);
      if (json === lastTray) return;
      try {
        await platform.tray.setModel(model);
        lastTray = json;
      } catch {
        log("[tray] tray model could not be set");
      }
    });

  const setMenus = async () => {
    const tr = translatorFor(language());
    await platform.jumpList.set(jumpListModel(tr) as unknown as Record<string, unknown>).catch(() => log("[os] the jump list could not be set"));
    if (platform.systemMenu) {
      await platform.systemMenu.set(systemMenuModel(tr) as unknown as Record<string, unknown>).catch(() => log("[os] the system menu could not be set"));
    }
  };

  const openWindow = async (kind: "compact" | "timer" | "stickyNext", failure: () => void) => {
    try {
      await platform.windows.open(kind, {}, { focus: true });
    } catch (error) {
      if (isPlatformError(error) && error.nativeCode === "safeMode") {
        await focusMain().catch(() => log("[os] the main window could not be raised"));
        return;
      }
      failure();
    }
  };

  const togglePause = () => {
    const now = platform.clock.now();
    const until = pausedUntil();
    const next = until !== null && until > now ? null : new Date(now + kNumber("notifPauseMin") * 60_000).toISOString();
    const previous = (settings.get() as { notifPausedUntil?: string | null }).notifPausedUntil ?? null;
    const result = settings.set("notifPausedUntil", next);
    if (!result.ok) throw new Error("the notification pause could not be set");
    if (!result.persisted) {
      settings.set("notifPausedUntil", previous);
      throw new Error("the notification pause could not be stored");
    }
  };

  const runTray = async (id: TrayAction) => {
    switch (id) {
      case "addTask":
        return options.showCapture();
      case "show":
        return focusMain();
      case "compact":
      case "timer":
      case "stickyNext":
        return openWindow(id, () => {
          if (id === "stickyNext") throw new Error("sticky window failed");
          throw new Error(`the ${id} window could not be opened`);
        });
      case "syncNow":
        if (!options.syncNow) throw new Error("sync is not available");
        return options.syncNow();
      case "pauseNotifications":
        togglePause();
        return refreshTray();
      case "about":
        await focusMain();
        (await slot.ready()).navigate({ view: "about" });
        return;
      case "quit":
        options.requestQuit();
        return;
    }
  };

  const trayAction = async (id: string) => {
    if (stopped || !(TRAY_ACTIONS as readonly string[]).includes(id)) return;
    try {
      await runTray(id as TrayAction);
    } catch (error) {
      log(`[tray] tray action failed: ${id}`);
      report(id === "timer" ? "timer:window" : "tray:action", error);
    }
  };

  const route = async (switches: readonly string[]) => {
    for (const entry of switches) {
      if (stopped) return;
      const action = Object.hasOwn(WINDOW_SWITCHES, entry) ? WINDOW_SWITCHES[entry]! : null;
      if (action === null) continue;
      if (action === "quit") {
        options.requestQuit();
        continue;
      }
      if (action === "capture") {
        await options.showCapture();
        continue;
      }
      await openWindow(action, () => {
        log(`[os] the ${action} window could not be opened`);
        report("os:launch", new Error(`the ${action} window could not be opened`));
      });
    }
  };

  const onContextMenu = (event: MouseEvent) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target || !target.closest(".titlebar") || target.closest(OWN_CONTEXT)) return;
    event.preventDefault();
    platform.systemMenu?.show(event.clientX, event.clientY).catch((error: unknown) => {
      log("[os] the system menu could not be shown");
      report("os:launch", error);
    });
  };

  return {
    async start() {
      if (stopped) return;
      await setMenus();
      stops.push(
        settings.subscribe((_prefs, changed) => {
          if (changed.includes("language")) void setMenus();
          void refreshTray();
        }),
        options.onHotkeyChange(() => void refreshTray()),
        platform.tray.onAction((id) => void trayAction(id)),
        platform.singleInstance.onArgs((args) => void route(args)),
      );
      if (platform.systemMenu) {
        stops.push(
          platform.systemMenu.onAction((action) => {
            if (action === "quit") options.requestQuit();
            else
              void slot.ready().then((shell) => (action === "about" ? shell.navigate({ view: "about" }) : shell.openHelp()));
          }),
        );
        const doc = options.doc ?? document;
        doc.addEventListener("contextmenu", onContextMenu);
        stops.push(() => doc.removeEventListener("contextmenu", onContextMenu));
      }
      void refreshTray();
      try {
        const args = await platform.launchArgs();
        if (args.opener) await route([`--${args.opener}`]);
      } catch {
        log("[os] the launch switches could not be read");
      }
    },
    route,
    trayAction,
    refreshTray,
    stop() {
      stopped = true;
      if (pauseTimer !== null) clearTimeout(pauseTimer);
      for (const stop of stops.splice(0)) stop();
    },
  };
}
