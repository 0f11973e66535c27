// Window services. Every window answers the quit flush ("app:flush-request"); the main window also owns what must
// exist once per program. Those services start in `ready` and stop once, in a fixed order, on the platform's
// before-quit signal or when the container is disposed. A service that fails to start is logged with its prefix
// and shown as the generic error; it never stops the page.
import { createFlushCoordinator, type DesktopPlatform, type FlushCoordinator, type PreferencesService } from "../platform";
import type { Logger } from "../platform/bridge";
import type { ReminderServices } from "../reminders/mount";
import { deferredReminderServices } from "../reminders/deferred";
import { answerCaptureRequests } from "../os/captureRequests";
import { createHotkeyService, type HotkeyService } from "../os/hotkeyService";
import { createLaunchRouter, type LaunchRouter } from "../os/launchRouter";
import { createLinkRouter, type LinkRouter } from "../os/linkRouter";
import { createQuitCoordinator, type QuitCoordinator } from "../os/quitCoordinator";
import { createShellSlot, reporter, type ShellSlot } from "../os/shellPorts";
import { holdEvents } from "./heldRequests";
import { chordLabel } from "../os/surfaces";
import type { SyncFacade } from "../sync/facade";

/** The performance mark set once the main window's deferred services have started. */
export const SERVICES_STARTED_MARK = "nimbra:services-started";

export type MountedService = "timer" | "reminders" | "osSurfaces" | "hotkey" | "tray" | "deepLinks" | "quit";

/** The main window's desktop services, for the shell and the settings. */
export interface MainOsServices {
  readonly hotkey: HotkeyService;
  readonly launch: LaunchRouter;
  readonly links: LinkRouter;
  readonly quit: QuitCoordinator;
}

export interface WindowServices {
  readonly mainRole: boolean;
  readonly flush: FlushCoordinator;
  /** What runs in this window. */
  readonly mounted: readonly MountedService[];
  /** Resolves once the services have started. */
  readonly ready: Promise<void>;
  /** The main window's reminders and notifications, started once its data has loaded. */
  readonly reminders: ReminderServices | null;
  /** Where the main window's shell lends its navigation and notices to the services. */
  readonly shell: ShellSlot;
  readonly os: MainOsServices | null;
  stop(): void;
}

/** What the quit service reads of the open store. */
export interface QuitData {
  /** Changes waiting for sync plus commits waiting for their time. */
  pending(): Promise<number>;
  /** Task ids of the failed-writes journal of this source. */
  failedTaskIds(): Promise<string[]>;
  /** Without the shell's command runner nothing can be replayed: answers how many are left. */
  retryFailed(): Promise<number>;
}

export interface WindowServiceOptions {
  platform: DesktopPlatform;
  mainRole: boolean;
  log: Logger;
  genericError: (group: string, error: unknown) => void;
  settings?: PreferencesService;
  safeMode?: boolean;
  quitData?: QuitData;
  /** The sync façade: stopped before the process ends (quit or relaunch); the tray and the quit dialog sync through it. */
  sync?: SyncFacade;
  /**
   * Resolves once the window has painted its first view: the main window's services (tray, system surfaces, hot
   * key, links, quit, autostart) start only then, so that none of their bridge calls stands between the launch and
   * the first frame. Absent: they start at once.
   */
  firstFrame?: Promise<void>;
}

const noQuitData: QuitData = { pending: async () => 0, failedTaskIds: async () => [], retryFailed: async () => 0 };

/**
 * The services of one window.
 *
 *     const services = createWindowServices({ platform, mainRole: role === "main", log, genericError });
 *     await services.ready;
 */
export function createWindowServices(options: WindowServiceOptions): WindowServices {
  const { platform, mainRole, log } = options;
  const shell = createShellSlot();
  const report = reporter(shell, options.genericError);
  const flush = createFlushCoordinator({
    bus: platform.bus,
    label: platform.lifecycle.windowLabel,
    peers: mainRole ? async () => (await platform.lifecycle.quitWindows()).map((w) => w.label) : async () => [],
    report,
  });
  const stops: (() => void)[] = [];
  let stopped = false;
  // Every window tells the session whether it has focus; a hidden window has none.
  const label = platform.lifecycle.windowLabel;
  stops.push(platform.windows.onFocusChanged((focused) => platform.session.focusChanged(label, focused)));
  stops.push(platform.lifecycle.onVisibility((visible) => visible || platform.session.focusChanged(label, false)));
  const reminders = mainRole ? deferredReminderServices({ platform, log, genericError: options.genericError }) : null;
  if (reminders) stops.push(() => reminders.stop());
  const mounted: MountedService[] = reminders ? ["reminders"] : [];
  let os: MainOsServices | null = null;
  let ready: Promise<void> = Promise.resolve();

  if (mainRole && options.settings) {
    const settings = options.settings;
    const prefs = () => settings.get() as { hotkey?: string; closeToTray?: "tray" | "quit"; autostart?: boolean };
    const launchArgs = platform.launchArgs().catch(() => null);
    const raise = () => platform.windows.focus("main");
    // 1. Created in the order they depend on each other.
    const hotkey = createHotkeyService({
      platform,
      binding: () => prefs().hotkey ?? "Ctrl+Shift+Space",
      store: (chord) => {
        const result = settings.set("hotkey", chord);
        return result.ok && result.persisted;
      },
      slot: shell,
      log,
      report,
    });
    const data = options.quitData ?? noQuitData;
    // Quits, relaunches, closes and links asked before their services run wait for them (they start after the
    // first view's frame). A quit asked twice meanwhile is one quit; the lifecycle keeps the relaunch last asked.
    const heldQuits = holdEvents<Parameters<Parameters<typeof platform.lifecycle.onQuitRequested>[0]>[0]>((l) => platform.lifecycle.onQuitRequested(l), () => true);
    const heldCloses = holdEvents<string>((l) => platform.lifecycle.onCloseRequested(l), (a, b) => a === b);
    const heldLinks = holdEvents<string>((l) => platform.deepLinks.onOpen(l));
    stops.push(heldQuits.stop, heldCloses.stop, heldLinks.stop);
    const quit = createQuitCoordinator({
      lifecycle: { ...platform.lifecycle, onQuitRequested: heldQuits.on, onCloseRequested: heldCloses.on, finishQuit: () => (options.sync?.stop(), platform.lifecycle.finishQuit()) },
      flush,
      counts: {
        pending: async () => (await data.pending()) + (shell.current()?.pendingCommits() ?? 0),
        failedTaskIds: () => data.failedTaskIds(),
        idleMinutes: async () => 0,
      },
      retryFailed: () => shell.current()?.replayJournal() ?? data.retryFailed(),
      ...(options.sync ? { syncNow: async () => (await options.sync!.syncNow()).ok } : {}),
      raise,
      closeAck: async (action, label) => {
        const answer = await platform.invoke("main_close_ack", { action, label });
        if (answer !== null) throw new Error("invalid close acknowledgement");
      },
      visibleWindows: async () => (await platform.lifecycle.quitWindows()).filter((w) => w.visible).map((w) => w.label),
      closeToTray: () => prefs().closeToTray ?? "tray",
      hotkeyLabel: () => chordLabel(hotkey.state().binding),
      storage: platform.storage,
      slot: shell,
      log,
      report,
    });
    const launch = createLaunchRouter({
      platform,
      settings,
      slot: shell,
      safeMode: options.safeMode ?? false,
      log,
      report,
      hotkeyHint: () => hotkey.hint(),
      onHotkeyChange: (listener) => hotkey.onChange(listener),
      showCapture: () => hotkey.showCapture(),
      requestQuit: () => void quit.request(),
      ...(options.sync ? { syncState: () => options.sync!.snapshot().state, syncNow: async () => void (await options.sync!.syncNow()) } : {}),
    });
    let scheme = "nimbra";
    const links = createLinkRouter({
      scheme: () => scheme,
      onOpen: heldLinks.on,
      raise,
      slot: shell,
      log,
    });
    stops.push(answerCaptureRequests({ bus: platform.bus, slot: shell, raise, planWithAi: (goal) => shell.current()?.openAiPlan?.(goal) ?? false, log, report }));
    os = { hotkey, launch, links, quit };
    mounted.push("tray", "osSurfaces", "hotkey", "deepLinks", "quit");

    const autostart = async () => {
      const args = await launchArgs;
      if (args?.identity === "e2e") return;
      await platform.lifecycle.setAutostart(prefs().autostart ?? true).catch((error: unknown) => report("quit", error));
    };
    // 2. Started in this order; each one's failure is its own.
    const start = async (name: string, run: () => Promise<void> | void) => {
      try {
        await run();
      } catch (error) {
        log(`[${name}] the service could not start`);
        report(name, error);
      }
    };
    const firstFrame = options.firstFrame ?? Promise.resolve();
    ready = (async () => {
      await firstFrame.catch(() => undefined);
      // A window closed before its first frame starts nothing.
      if (stopped) return;
      await start("os", () => launch.start());
      await start("hotkey", () => hotkey.start());
      await start("links", async () => {
        scheme = (await launchArgs)?.scheme || "nimbra";
        links.start();
        heldLinks.open();
      });
      await start("quit", () => {
        // Its listeners are in place once start returns; the held requests go to them before the retry at start ends.
        const started = quit.start();
        heldQuits.open();
        heldCloses.open();
        return started;
      });
      await start("autostart", autostart);
      // Read by the display tests: the desktop's surfaces (the tray's model among them) are the page's from here on.
      globalThis.performance?.mark(SERVICES_STARTED_MARK);
    })();
    if (options.sync) {
      let shownState = options.sync.snapshot().state;
      stops.push(
        options.sync.subscribe((status) => {
          if (status.state === shownState) return;
          shownState = status.state;
          void launch.refreshTray().catch(() => undefined);
        }),
      );
    }
    stops.push(
      settings.subscribe((_prefs, changed) => {
        if (changed.includes("autostart")) void autostart();
      }),
      // 3. Before the process ends everything stops.
      () => launch.stop(),
      () => void hotkey.stop(),
      () => links.dispose(),
      () => quit.dispose(),
    );
  } else if (mainRole) {
    // Without preferences (tests of the container alone) a quit goes straight to the host.
    stops.push(
      platform.lifecycle.onQuitRequested(() => {
        options.sync?.stop();
        platform.lifecycle.finishQuit().catch(() => log("[quit] the quit could not be finished"));
      }),
    );
  }

  const stop = () => {
    if (stopped) return;
    stopped = true;
    for (const s of stops.splice(0)) s();
    flush.dispose();
  };
  stops.push(platform.lifecycle.onBeforeQuit(stop));

  return { mainRole, flush, mounted, ready, reminders, shell, os, stop };
}
