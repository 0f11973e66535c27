// The reminder services of the main window over the shell of the page tests: the real notification service,
// poller and pause on the page's platform (its fake bridge), with the ledger kept in memory.
import { createEffect, createRoot, on } from "solid-js";
import type { ReminderEntry } from "../../src/domain/localRecords";
import { createDesktopPlatform, createPreferencesService } from "../../src/platform";
import { createReminderServices } from "../../src/reminders/mount";
import type { ReminderLedgerOp } from "../../src/reminders/planner";
import { THEMES } from "../../src/theme/catalogue";
import type { mountShell } from "./shell";

export function mountReminders(shell: ReturnType<typeof mountShell>, log: (line: string) => void) {
  const platform = createDesktopPlatform({ log });
  const settings = createPreferencesService({ storage: platform.storage, bus: platform.bus, themes: THEMES, osLocales: [], autostartDefault: false, log });
  const ledger = new Map<string, ReminderEntry>();
  const reminders = createReminderServices({ platform, log, genericError: () => log("generic") });
  const focusStop = platform.windows.onFocusChanged((focused) => platform.session.focusChanged("main", focused));
  const repos = {
    reminders: { all: async () => [...ledger.values()].sort((a, b) => (a.taskId < b.taskId ? -1 : 1)) },
    context: {
      executor: { select: async () => [] },
      async apply(ops: readonly ReminderLedgerOp[]) {
        for (const op of ops) {
          if (op.kind === "reminder.remove") ledger.delete(op.taskId);
          else ledger.set(op.entry.taskId, op.entry);
        }
      },
    },
  };
  const attached = reminders.attach({
    settings,
    repos: repos as never,
    readModel: {
      get: () => shell.model(),
      subscribe: (listener) => createRoot((dispose) => (createEffect(on(shell.model, (model) => listener(model), { defer: true })), dispose)),
    },
    runCommand: async (name, input) => (await shell.data.run(name, input)).ok,
    feedback: shell.feedback,
    openPath: (address) => void shell.router.openPath(address),
  });
  return {
    attached: attached.then(() => true),
    ledger: () => [...ledger.values()],
    settings,
    stop() {
      focusStop();
      reminders.stop();
    },
  };
}
