// The main window's reminder services as its container holds them: the notification service, the poller and its
// planner are loaded when the services are attached (once the main window's data has loaded), so that a start
// parses none of them before its first screen. Until then the services are empty, and a stop before the load has
// come in starts nothing.
import type { DesktopPlatform } from "../platform";
import type { Logger } from "../platform/bridge";
import type { ReminderServices } from "./mount";

export interface ReminderServiceOptions {
  platform: DesktopPlatform;
  log: Logger;
  genericError: (group: string, error: unknown) => void;
}

/**
 * Reminder services whose modules load on the first `attach`.
 *
 *     const reminders = deferredReminderServices({ platform, log, genericError });
 *     await reminders.attach(deps); // loads, then starts notifications first and the poller last
 */
export function deferredReminderServices(
  options: ReminderServiceOptions,
  load: () => Promise<Pick<typeof import("./mount"), "createReminderServices">> = () => import("./mount"),
): ReminderServices {
  let services: ReminderServices | null = null;
  let attaching = false;
  let stopped = false;
  return {
    async attach(deps) {
      // Attached once: a second call while the first loads or runs starts nothing more.
      if (stopped || attaching) return;
      attaching = true;
      let loaded: Pick<typeof import("./mount"), "createReminderServices">;
      try {
        loaded = await load();
      } catch (error) {
        options.log("[reminders] the reminders could not start");
        options.genericError("reminders", error);
        deps.feedback.genericError("reminders");
        return;
      }
      if (stopped) return;
      services = loaded.createReminderServices(options);
      await services.attach(deps);
    },
    notifications: () => services?.notifications() ?? null,
    poller: () => services?.poller() ?? null,
    stop() {
      if (stopped) return;
      stopped = true;
      services?.stop();
    },
  };
}
