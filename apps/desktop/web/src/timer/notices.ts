// The device timer as the notification service watches it: the focus and idle notices of the main window,
// and their buttons' commands run on this window's timer store.
import type { TimerNotices, TimerView } from "../notifications/service";
import type { TimerStore } from "./timerStore";

const viewOf = (store: TimerStore): TimerView => {
  const timer = store.get().timer;
  return { taskId: timer?.taskId ?? null, state: timer?.state ?? "none", focusState: timer?.focusState ?? null };
};

/**
 * The timer store as the notification service's timer.
 *
 *     reminders.attach({ ..., timer: timerNotices(built.timer) });
 */
export function timerNotices(store: TimerStore): TimerNotices {
  return {
    subscribe: (listener) => store.subscribe(() => listener(viewOf(store))),
    async reload() {
      await store.reload();
      return viewOf(store);
    },
    async run(command) {
      const taskId = store.get().timer?.taskId;
      return taskId ? (await store.run(command, { taskId })).ok : false;
    },
  };
}
