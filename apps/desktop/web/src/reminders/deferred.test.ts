import { describe, expect, it } from "vitest";
import type { DesktopPlatform } from "../platform";
import { deferredReminderServices } from "./deferred";
import type { MainReminderDeps, ReminderServices } from "./mount";

/** Reminder services that record what is asked of them. */
function recorded(events: string[]): ReminderServices {
  return {
    attach: async () => void events.push("attached"),
    notifications: () => null,
    poller: () => null,
    stop: () => void events.push("stopped"),
  };
}

const deps = (events: string[]) => ({ feedback: { genericError: (group: string) => void events.push(`shown ${group}`) } }) as unknown as MainReminderDeps;

describe("reminder services loaded on attach", () => {
  it.each([
    ["attached once", (r: ReminderServices, e: string[]) => [r.attach(deps(e)), r.attach(deps(e))], true, ["load", "created", "attached", "stopped"]],
    ["stopped while loading", (r: ReminderServices, e: string[]) => [r.attach(deps(e)), (r.stop(), undefined)], true, ["load"]],
    ["stopped before attaching", (r: ReminderServices, e: string[]) => [(r.stop(), undefined), r.attach(deps(e))], true, []],
    ["a load that fails", (r: ReminderServices, e: string[]) => [r.attach(deps(e))], false, ["load", "log [reminders] the reminders could not start", "generic reminders", "shown reminders"]],
  ])("%s", async (_name, run, loads, expected) => {
    const events: string[] = [];
    const reminders = deferredReminderServices(
      { platform: {} as DesktopPlatform, log: (line) => void events.push(`log ${line}`), genericError: (group) => void events.push(`generic ${group}`) },
      async () => {
        events.push("load");
        if (!loads) throw new Error("the module did not load");
        return { createReminderServices: () => (events.push("created"), recorded(events)) };
      },
    );
    await Promise.all(run(reminders, events));
    reminders.stop();
    expect(events).toEqual(expected);
  });
});
