// Quitting and closing without losing an edit. Every window saves what is typed when asked ("app:flush-request");
// the main window asks all of them before a window goes away or the program ends, then counts what would be left
// behind (changes waiting for sync, edits that could not be saved, idle time) and asks the user when anything is.
// Only then does it end the process.
import { createSignal, type Accessor } from "solid-js";
import * as v from "valibot";
import type { FlushCoordinator } from "../platform";
import type { Logger } from "../platform/bridge";
import type { LifecycleMember } from "../platform/lifecycle";
import type { DeviceStorage } from "../platform/storage";
import { errorText, type ShellSlot } from "./shellPorts";

export interface QuitDialogState {
  readonly pending: number;
  readonly failed: number;
  readonly idleMinutes: number;
  /** The alternative to quitting: "sync.now", "common.retry" or none. */
  readonly first: "sync.now" | "common.retry" | null;
  readonly busy: boolean;
  readonly error: boolean;
}

export interface QuitCounts {
  pending(): Promise<number>;
  /** Entries of the failed-writes journal of this source, by task id. */
  failedTaskIds(): Promise<string[]>;
  idleMinutes(): Promise<number>;
}

export interface QuitTimer {
  /** Stops a running timer, banking its segment and discarding pending idle time. */
  stopForQuit(): Promise<void>;
}

export interface QuitCoordinatorOptions {
  lifecycle: Pick<LifecycleMember, "finishQuit" | "cancelQuit" | "onQuitRequested" | "onCloseRequested"> & Partial<Pick<LifecycleMember, "pendingSeen">>;
  flush: Pick<FlushCoordinator, "all">;
  counts: QuitCounts;
  /** Replays the failed writes; answers how many are left. */
  retryFailed(): Promise<number>;
  syncNow?(): Promise<boolean>;
  timer?: QuitTimer;
  /** Brings the main window forward. */
  raise(): Promise<void>;
  /** Answers a held close to the host. */
  closeAck(action: "hide" | "quit" | "refuse", label: string): Promise<void>;
  /** The labels of the visible windows. */
  visibleWindows(): Promise<string[]>;
  closeToTray(): "tray" | "quit";
  hotkeyLabel(): string;
  storage: DeviceStorage;
  slot: ShellSlot;
  log: Logger;
  report: (group: string, error: unknown) => void;
}

export interface QuitCoordinator {
  readonly dialog: Accessor<QuitDialogState | null>;
  /** Starts quitting; while one quit runs, answers that one. */
  request(): Promise<void>;
  confirmQuit(): Promise<void>;
  /** The dialog's alternative: sync now, or try the failed writes again, then count again. */
  resolve(): Promise<void>;
  cancel(): void;
  close(label: string): Promise<void>;
  start(): Promise<void>;
  dispose(): void;
}

const CLOSE_NOTICE_KEY = "nimbra.device.closeNotice";
const TASK_ID = /^[A-Za-z0-9_-]{1,64}$/;

const count = (n: unknown): number => {
  if (typeof n !== "number" || !Number.isSafeInteger(n) || n < 0) throw new Error("invalid quit count");
  return n;
};

export function createQuitCoordinator(options: QuitCoordinatorOptions): QuitCoordinator {
  const { flush, counts, lifecycle, log, slot } = options;
  const [dialog, setDialog] = createSignal<QuitDialogState | null>(null);
  let running: Promise<void> | null = null;
  let prepared = false;
  let exited = false;
  let disposed = false;
  const stops: (() => void)[] = [];

  const fail = (error: unknown) => {
    log(`[quit] ${errorText(error)}`);
    const shown = dialog();
    if (shown) setDialog({ ...shown, error: true });
    options.report("quit", error);
  };
  const setBusy = (busy: boolean) => {
    const shown = dialog();
    if (shown) setDialog({ ...shown, busy });
  };

  // One quit operation at a time; nothing runs once the process has been told to end.
  const serial = (job: () => Promise<void>): Promise<void> => {
    if (running) return running;
    if (exited || disposed) return Promise.resolve();
    setBusy(true);
    running = job()
      .catch(fail)
      .finally(() => {
        running = null;
        setBusy(false);
      });
    return running;
  };

  const finish = async () => {
    if (!(await flush.all())) throw new Error("quit persistence failed");
    if (options.timer) {
      try {
        await options.timer.stopForQuit();
      } catch {
        throw new Error("quit timer banking failed");
      }
    }
    exited = true;
    setDialog(null);
    try {
      await lifecycle.finishQuit();
    } catch (error) {
      exited = false;
      throw error;
    }
  };

  const prepareAndCount = async () => {
    prepared = false;
    if (!(await flush.all())) throw new Error("quit preparation failed");
    prepared = true;
    const [pending, failed, idleMinutes] = [count(await counts.pending()), count((await counts.failedTaskIds()).length), count(await counts.idleMinutes())];
    // A relaunch the user asked for with the unsynced changes in view (a source switch) is not asked about them
    // twice; anything beyond what they saw still is. Nothing of them is lost: they stay in their store.
    const seen = lifecycle.pendingSeen?.() ?? null;
    const unseen = seen === null ? pending + failed : Math.max(0, pending + failed - seen);
    if (unseen === 0 && idleMinutes === 0) {
      await finish();
      return;
    }
    await options.raise().catch(() => log("[quit] the main window could not be raised"));
    const first = pending > 0 ? "sync.now" : failed > 0 ? "common.retry" : null;
    setDialog({ pending, failed, idleMinutes, first, busy: true, error: false });
  };

  const request = () => {
    if (running) return running;
    if (dialog()) return options.raise().catch(() => log("[quit] the main window could not be raised"));
    return serial(prepareAndCount);
  };

  const failedFor = async (taskId: string | null) => {
    const ids = await counts.failedTaskIds();
    return taskId === null ? ids.length > 0 : ids.includes(taskId);
  };

  const close = async (label: string) => {
    try {
      const others = (await options.visibleWindows()).filter((l) => l !== label && l !== "capture");
      const action = options.closeToTray() === "tray" || others.length > 0 ? "hide" : "quit";
      const ok = await flush.all();
      if (label.startsWith("task-")) {
        if (!ok) {
          await options.closeAck("refuse", label);
          return;
        }
        const id = label.slice("task-".length);
        if (await failedFor(TASK_ID.test(id) ? id : null)) {
          const shell = slot.current();
          const retry = () => void options.retryFailed().catch(fail);
          shell?.notices.notice({ tone: "error", key: "admin.err.generic", action: { labelKey: "common.retry", run: retry }, group: `task-window:${id}` });
        }
      } else if (!ok) {
        // The main window stays when its edits could not be saved: the host's own time-out keeps it open.
        if (label === "main") throw new Error("the main window could not save its edits");
        options.report("quit", new Error(`the ${label} window could not save its edits`));
      }
      await options.closeAck(action, label);
      if (action === "quit") {
        await request();
      } else if (label === "main" && options.closeToTray() === "tray" && options.storage.read(CLOSE_NOTICE_KEY, v.boolean(), false) !== true) {
        const shell = await slot.ready();
        shell.notices.notice({ tone: "info", key: "set.desk.trayDesc", params: { hotkey: options.hotkeyLabel() }, group: "quit:tray" });
        options.storage.write(CLOSE_NOTICE_KEY, true);
      }
    } catch (error) {
      fail(error);
    }
  };

  return {
    dialog,
    request,
    confirmQuit: () => serial(async () => {
      if (!dialog() || !prepared) return;
      await finish();
    }),
    resolve: () =>
      serial(async () => {
        const shown = dialog();
        if (!shown) return;
        setDialog({ ...shown, error: false });
        let recovered: boolean;
        try {
          recovered = shown.pending > 0 ? (options.syncNow ? await options.syncNow() : false) : (await options.retryFailed()) === 0;
        } catch {
          recovered = false;
        }
        if (!recovered) throw new Error("quit recovery failed");
        await prepareAndCount();
      }),
    cancel() {
      if (running) return;
      setDialog(null);
      prepared = false;
      lifecycle.cancelQuit();
    },
    close,
    async start() {
      stops.push(
        lifecycle.onQuitRequested(() => void request()),
        lifecycle.onCloseRequested((label) => void close(label)),
      );
      try {
        if ((await counts.failedTaskIds()).length > 0) await options.retryFailed();
      } catch {
        log("[quit] the failed writes could not be retried at start");
      }
    },
    dispose() {
      disposed = true;
      for (const stop of stops.splice(0)) stop();
    },
  };
}
