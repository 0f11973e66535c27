// The main window's reminder services: the notification service, the reminder poller over the ledger, and the
// notification pause (the tray's toggle and its mirror to the session). They are created with the window's
// services and started once the main window's data has loaded, notifications first and the poller last.
import { changedKeys, LayeredMap } from "../domain/layeredMap";
import type { Id } from "../domain/model";
import type { ReadModel, TaskRow } from "../domain/readModel";
import { rowOf } from "../domain/readModel";
import { pageLanguage } from "../i18n/texts";
import type { DesktopPlatform } from "../platform";
import type { Logger } from "../platform/bridge";
import type { Repositories } from "../store/repositories";
import { createNotificationService, type InAppNotice, type NoticeTask, type NotificationService, type TimerNotices } from "../notifications/service";
import { mirrorPause, togglePause, type PausePreferences } from "./pause";
import type { ReminderLedgerOp, ReminderSettings, ReminderTaskView } from "./planner";
import { createReminderPoller, LEDGER_WORDS, type ReminderPoller } from "./poller";
import { drained, paced } from "./steps";

const REMINDER_PREFS = ["dueReminders", "allDayReminderTime", "notifPausedUntil"];

/** What the main window hands over once its data has loaded. */
export interface MainReminderDeps {
  settings: PausePreferences;
  repos: Pick<Repositories, "reminders" | "context">;
  readModel: { get(): ReadModel; subscribe(listener: (model: ReadModel) => void): () => void };
  runCommand(name: string, input: unknown): Promise<boolean>;
  feedback: {
    toast(input: InAppNotice): string;
    dismissGroup(group: string): void;
    error(input: { key: string; details?: string; retry?: () => void; group?: string }): unknown;
    genericError(group: string): void;
  };
  /** Routes the main window to an address ("/tasks/" + id). */
  openPath(address: string): void;
  requestSync?(): Promise<void>;
  timer?: TimerNotices;
  /** This window's and the other windows' "data:changed", with the entity words they name; answers its removal. */
  onDataChanged?(listener: (entities: readonly string[]) => void): () => void;
  /** Resolves once this window's commands in flight are done (computed, committed and read back). */
  commandsIdle?(): Promise<void>;
  /** Runs a callback once the frame that shows the latest change is painted. */
  afterPaint?(run: () => void): void;
}

export interface ReminderServices {
  attach(deps: MainReminderDeps): Promise<void>;
  readonly notifications: () => NotificationService | null;
  readonly poller: () => ReminderPoller | null;
  stop(): void;
}

function reminderTaskOf(row: TaskRow): ReminderTaskView {
  const task = row.task;
  return {
    id: task.id,
    title: task.title,
    status: task.status,
    dueDate: task.dueDate,
    dueTime: task.dueTime,
    reminderOffsetMin: task.reminderOffsetMin,
    deletedAt: row.visibility === "deleted" ? task.deletedAt ?? task.updatedAt : task.deletedAt,
    locked: row.visibility !== "visible",
  };
}

/**
 * A subscription to changes whose listener runs once the frame that shows them is painted, once for all the
 * changes that came before that frame: the poller plans after a change, and a click that completed a task paints
 * its row first. Without `afterPaint` the listener runs at each change.
 *
 *     const subscribe = changesAfterPaint((changed) => readModel.subscribe(() => changed()), afterNextPaint);
 *     subscribe(() => void poller.refresh());
 */
export function changesAfterPaint(
  subscribe: (listener: () => void) => () => void,
  afterPaint: ((run: () => void) => void) | undefined,
): (listener: () => void) => () => void {
  if (!afterPaint) return subscribe;
  return (listener) => {
    let waiting = false;
    let stopped = false;
    const stop = subscribe(() => {
      if (waiting) return;
      waiting = true;
      afterPaint(() => {
        waiting = false;
        if (!stopped) listener();
      });
    });
    return () => {
      stopped = true;
      stop();
    };
  };
}

/** The task projections the planner reads: every task, deleted ones included. */
export function reminderTasksOf(model: ReadModel): ReminderTaskView[] {
  const tasks: ReminderTaskView[] = [];
  for (const row of model.access.rows.values()) tasks.push(reminderTaskOf(row));
  return tasks;
}

/**
 * The planner's task projections by id, kept from one read model to the next: when the model's rows were made
 * from the last ones with a few replaced, only those are projected again, and the map is made from the last one
 * the same way, so that the planner sees which tasks changed.
 *
 *     const views = reminderTaskMaps();
 *     planner.plan({ byId: views.of(model), ... });
 */
export function reminderTaskMaps(): {
  of(model: ReadModel): ReadonlyMap<Id, ReminderTaskView>;
  /** Projects every row in steps of `every`, awaiting `pause()` between two, when `of(model)` would project them all. */
  prepare(model: ReadModel, every: number, pause: () => Promise<void>): Promise<void>;
} {
  let lastRows: ReadonlyMap<Id, TaskRow> | null = null;
  let lastViews: ReadonlyMap<Id, ReminderTaskView> = new Map();
  return {
    async prepare(model, every, pause) {
      const rows = model.access.rows;
      if (rows === lastRows || (lastRows !== null && changedKeys(lastRows, rows) !== null)) return;
      const views = await paced(projectedSteps(rows, every), pause);
      lastRows = rows;
      lastViews = views;
    },
    of(model) {
      const rows = model.access.rows;
      if (rows === lastRows) return lastViews;
      const changed = lastRows === null ? null : changedKeys(lastRows, rows);
      let views: ReadonlyMap<Id, ReminderTaskView> | null = null;
      if (changed !== null) {
        const replaced = new Map<Id, ReminderTaskView>();
        const removed = new Set<Id>();
        for (const id of changed) {
          const row = rows.get(id);
          if (row === undefined) {
            if (lastViews.has(id)) removed.add(id);
          } else if (row !== lastRows!.get(id)) {
            replaced.set(id, reminderTaskOf(row));
          }
        }
        views = LayeredMap.over(lastViews, replaced, removed);
      }
      views ??= drained(projectedSteps(rows, Infinity));
      lastRows = rows;
      lastViews = views;
      return views;
    },
  };
}

/** Every row's projection, by id, stopping after every `every` rows. */
function* projectedSteps(rows: ReadonlyMap<Id, TaskRow>, every: number): Generator<void, Map<Id, ReminderTaskView>, void> {
  const views = new Map<Id, ReminderTaskView>();
  let count = 0;
  for (const [id, row] of rows) {
    if (++count > every) {
      count = 1;
      yield;
    }
    views.set(id, reminderTaskOf(row));
  }
  return views;
}

function noticeTaskOf(model: ReadModel, taskId: string): NoticeTask | null {
  const found = rowOf(model, taskId);
  if (found.row === null) return null;
  const visibility = found.visibility === "visible" || found.visibility === "locked" ? found.visibility : "other";
  return { title: found.row.task.title, done: found.row.task.status === "done", deleted: found.visibility === "deleted", visibility };
}

export function reminderSettingsOf(prefs: Readonly<Record<string, unknown>>): ReminderSettings {
  return {
    dueReminders: prefs.dueReminders !== false,
    allDayReminderTime: typeof prefs.allDayReminderTime === "string" ? prefs.allDayReminderTime : "",
    notifPausedUntil: typeof prefs.notifPausedUntil === "string" ? prefs.notifPausedUntil : null,
  };
}

/**
 * The reminder services of the main window.
 *
 *     const reminders = createReminderServices({ platform, log, genericError });
 *     await reminders.attach({ settings, repos, readModel, runCommand, feedback, openPath });
 */
export function createReminderServices(options: { platform: DesktopPlatform; log: Logger; genericError: (group: string, error: unknown) => void }): ReminderServices {
  const { platform, log } = options;
  let notifications: NotificationService | null = null;
  let poller: ReminderPoller | null = null;
  const stops: (() => void)[] = [];
  let stopped = false;

  const attach = async (deps: MainReminderDeps) => {
    if (stopped || notifications) return;
    const now = () => platform.clock.now();
    const requestSync = deps.requestSync ?? (() => Promise.resolve());
    const service = createNotificationService({
      platform: {
        notifications: platform.notifications,
        session: platform.session,
        storage: platform.storage,
        launchArgs: () => platform.launchArgs(),
        invoke: platform.invoke,
        clock: platform.clock,
        newToken: () => crypto.randomUUID(),
      },
      prefs: () => deps.settings.get(),
      task: (taskId) => noticeTaskOf(deps.readModel.get(), taskId),
      feedback: deps.feedback,
      onFocus: (listener) => platform.windows.onFocusChanged((focused) => focused && listener()),
      runCommand: deps.runCommand,
      snooze: (taskId, signature) => poller?.snooze(taskId, signature, { rethrow: true }) ?? Promise.reject(new Error("reminders are stopped")),
      async open(group, taskId, hiddenByLock) {
        if (hiddenByLock || group === "focus") {
          await platform.windows.focus("main");
          deps.openPath(`/tasks/${encodeURIComponent(taskId)}`);
          return;
        }
        await platform.windows.open("task", { id: taskId }, { focus: true });
      },
      requestSync,
      quit: () => platform.lifecycle.quit(),
      language: () => pageLanguage(),
      ...(deps.timer ? { timer: deps.timer } : {}),
      log,
    });
    notifications = service;
    stops.push(() => service.dispose());
    await service.start();
    if (stopped) return;
    // A task added in the capture window is announced from here.
    stops.push(
      platform.bus.on("capture:added", ({ taskId, from }) => {
        if (from !== "capture") return;
        const model = deps.readModel.get();
        const found = rowOf(model, taskId);
        if (found.row === null) return;
        const locked = found.visibility !== "visible";
        const list = model.lists.find((entry) => entry.list.id === found.row!.task.listId)?.list.title ?? "";
        void service.deliver({ kind: "added", taskId, task: locked ? "" : found.row.task.title, list: locked ? "" : list, locked });
      }),
    );

    // The pause: the tray's toggle, and its mirror to the session.
    stops.push(
      mirrorPause({
        settings: deps.settings,
        pauseNotifications: (minutes) => platform.session.pauseNotifications(minutes),
        now,
        failed: () => {
          log("[tray] the notification pause could not be mirrored to the session");
          deps.feedback.error({ key: "admin.err.generic", group: "tray:action" });
        },
      }),
    );
    stops.push(
      platform.tray.onAction((id) => {
        if (id !== "pauseNotifications") return;
        try {
          togglePause(deps.settings, now());
        } catch {
          log("[tray] the notification pause could not be changed");
          deps.feedback.error({ key: "admin.err.generic", group: "tray:action" });
        }
      }),
    );

    const ledger = deps.repos.reminders;
    const taskMaps = reminderTaskMaps();
    const reminderPoller = createReminderPoller({
      mainRole: true,
      source: {
        status: () => "loaded",
        tasks: () => reminderTasksOf(deps.readModel.get()),
        byId: () => taskMaps.of(deps.readModel.get()),
        prepare: (every, pause) => taskMaps.prepare(deps.readModel.get(), every, pause),
        subscribe: (listener) => changesAfterPaint((changed) => deps.readModel.subscribe(() => changed()), deps.afterPaint)(listener),
      },
      ledger: {
        all: () => ledger.all(),
        async existing(taskIds) {
          const wanted = new Set(taskIds);
          const rows = await deps.repos.context.executor.select("SELECT r.task_id AS id FROM reminder_ledger r JOIN tasks t ON t.id = r.task_id");
          return rows.map((row) => String(row.id)).filter((id) => wanted.has(id));
        },
        async apply(ops: readonly ReminderLedgerOp[], at: string) {
          await deps.repos.context.apply(ops, { now: at, origin: "command", system: true });
          // The other windows read snoozes from the ledger (the "Next task" note). The ledger is written: a bus
          // that cannot tell them fails nothing here.
          try {
            platform.bus.emit("data:changed", { entities: ["reminder"] });
          } catch {
            log("[reminders] the ledger change could not be announced");
          }
        },
      },
      ...(deps.onDataChanged
        ? { ledgerChanged: (listener: () => void) => deps.onDataChanged!((entities) => entities.some((entity) => LEDGER_WORDS.has(entity)) && listener()) }
        : {}),
      settings: () => reminderSettingsOf(deps.settings.get()),
      ...(deps.commandsIdle ? { yieldTo: deps.commandsIdle } : {}),
      delivery: service,
      now,
      timers: {
        setInterval: (callback, ms) => platform.clock.setInterval(callback, ms),
        clearInterval: (handle) => platform.clock.clearInterval(handle as never),
        setTimeout: (callback, ms) => platform.clock.setTimeout(callback, ms),
        clearTimeout: (handle) => platform.clock.clearTimeout(handle as never),
      },
      log,
    });
    poller = reminderPoller;
    stops.push(() => reminderPoller.stop());
    stops.push(
      deps.settings.subscribe((_prefs, changed) => {
        if (changed.some((name) => REMINDER_PREFS.includes(name))) void reminderPoller.refresh();
      }),
    );
    reminderPoller.start();
  };

  return {
    // A service that fails to start is logged with its prefix and shown as the generic error; the page goes on.
    attach: (deps) =>
      attach(deps).catch((error) => {
        log("[reminders] the reminders could not start");
        options.genericError("reminders", error);
        deps.feedback.genericError("reminders");
      }),
    notifications: () => notifications,
    poller: () => poller,
    stop() {
      if (stopped) return;
      stopped = true;
      // The poller first, then the pause and the notifications.
      for (const stop of stops.splice(0).reverse()) stop();
    },
  };
}
