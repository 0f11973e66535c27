// Window services. Every window answers the quit flush ("app:flush-request"); the main window also owns what must
// exist once per program. Those services start in `ready` and stop once, in a fixed order, on the platform's
// before-quit signal or when the container is disposed. A service that fails to start is logged with its prefix
// and shown as the generic error; it never stops the page.
import { createFlushCoordinator, type DesktopPlatform, type FlushCoordinator } from "../platform";
import type { Logger } from "../platform/bridge";
import { createReminderServices, type ReminderServices } from "../reminders/mount";

export type MountedService = "timer" | "reminders" | "osSurfaces" | "hotkey" | "tray";

export interface WindowServices {
  readonly mainRole: boolean;
  readonly flush: FlushCoordinator;
  /** What runs in this window. */
  readonly mounted: readonly MountedService[];
  /** Resolves once the services have started. */
  readonly ready: Promise<void>;
  /** The main window's reminders and notifications, started once its data has loaded. */
  readonly reminders: ReminderServices | null;
  stop(): void;
}

export interface WindowServiceOptions {
  platform: DesktopPlatform;
  mainRole: boolean;
  log: Logger;
  genericError: (group: string, error: unknown) => void;
}

/**
 * The services of one window.
 *
 *     const services = createWindowServices({ platform, mainRole: role === "main", log, genericError });
 *     await services.ready;
 */
export function createWindowServices(options: WindowServiceOptions): WindowServices {
  const { platform, mainRole, log } = options;
  const flush = createFlushCoordinator({
    bus: platform.bus,
    label: platform.lifecycle.windowLabel,
    peers: async () => [],
    report: (group, error) => options.genericError(group, error),
  });
  const stops: (() => void)[] = [];
  // Every window tells the session whether it has focus; a hidden window has none.
  const label = platform.lifecycle.windowLabel;
  stops.push(platform.windows.onFocusChanged((focused) => platform.session.focusChanged(label, focused)));
  stops.push(platform.lifecycle.onVisibility((visible) => visible || platform.session.focusChanged(label, false)));
  const reminders = mainRole ? createReminderServices({ platform, log, genericError: options.genericError }) : null;
  if (reminders) stops.push(() => reminders.stop());

  if (mainRole) {
    // Until the quit service exists, a quit or relaunch asked of main (the crash panel's reload, safe mode and
    // leaving it) goes straight to the host: there are no pending writes to confirm yet.
    stops.push(
      platform.lifecycle.onQuitRequested(() => {
        platform.lifecycle.finishQuit().catch(() => log("[quit] the quit could not be finished"));
      }),
    );
  }

  let stopped = false;
  const stop = () => {
    if (stopped) return;
    stopped = true;
    for (const s of stops.splice(0)) s();
    flush.dispose();
  };
  stops.push(platform.lifecycle.onBeforeQuit(stop));

  return { mainRole, flush, mounted: reminders ? ["reminders"] : [], ready: Promise.resolve(), reminders, stop };
}
