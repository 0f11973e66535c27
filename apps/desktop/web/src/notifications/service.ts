// The main window's notification service: due reminders, the end of a focus session, an idle pause, a task added
// from the capture window and the settings page's test become desktop toasts with up to two buttons, or in-app
// notices when a toast is not wanted (a window of the program has focus, notifications are paused or not
// permitted). A button or a click on a toast comes back as an action link; the link must carry this device's
// token and name a toast this device showed, and each button works once.
import type { Language } from "../i18n/translator";
import { createTranslator } from "../i18n/translator";
import { kNumber } from "../config/k";
import type { LaunchArgs, SessionSnapshot } from "../platform/commands";
import type { ToastModel } from "../platform/links";
import type { DeviceStorage } from "../platform/storage";
import type { ReminderRecord } from "../reminders/planner";
import { ACTION_SCHEMES, ALLOWED_ACTIONS, actionLink, actionOfLink, parseActionLink, type ActionId } from "./actionLinks";
import { ensureToken, readEntries, recordToast, writeEntries, type ActionEntry } from "./actionState";
import { NOTICE_KINDS, noticeContent, taskIdOf, type Notice, type NoticeButton, type NoticeContent } from "./content";

/** What the service needs to know of a task. */
export interface NoticeTask {
  title: string;
  done: boolean;
  deleted: boolean;
  /** "other" for a task the user can no longer reach. */
  visibility: "visible" | "locked" | "other";
}

/** The timer as the focus and idle notices see it. */
export interface TimerView {
  taskId: string | null;
  state: string;
  focusState: string | null;
}

export interface TimerNotices {
  subscribe(listener: (timer: TimerView) => void): () => void;
  reload(): Promise<TimerView | null>;
  /** Runs "timer.resume", "timer.keepIdle" or "timer.discardIdle" silently; false when refused. */
  run(command: "timer.resume" | "timer.keepIdle" | "timer.discardIdle"): Promise<boolean>;
}

export interface NoticeAction {
  labelKey: string;
  labelParams?: NoticeButton["params"];
  run: () => void;
}

/** An in-app notice as the feedback layer shows it. */
export interface InAppNotice {
  tone: "info";
  key: string;
  params?: NoticeContent["titleParams"];
  inlineDetail?: string;
  icon: string;
  group: string;
  action?: NoticeAction;
  extras?: readonly NoticeAction[];
}

export interface NotificationHost {
  platform: {
    notifications: {
      show(model: ToastModel): Promise<void>;
      cancel(tags: readonly string[]): Promise<void>;
      permission(): Promise<"granted" | "denied">;
      onAction(callback: (link: { url: string }) => void): () => void;
      onBodyClick(callback: (link: { url: string }) => void): () => void;
    };
    session: { state(): Promise<SessionSnapshot> };
    storage: DeviceStorage;
    launchArgs(): Promise<LaunchArgs>;
    invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
    clock: { now(): number };
    newToken(): string;
  };
  prefs(): { dueReminders?: unknown; notifyFocus?: unknown; notifyIdle?: unknown; idleAfter?: unknown; closeToTray?: unknown };
  task(taskId: string): NoticeTask | null;
  feedback: {
    toast(input: InAppNotice): string;
    dismissGroup(group: string): void;
    error(input: { key: string; details?: string; retry?: () => void; group?: string }): unknown;
  };
  /** A window of the program gained focus. */
  onFocus(listener: () => void): () => void;
  /** Runs a command of the window's runner; false when it did not succeed. */
  runCommand(name: string, input: unknown): Promise<boolean>;
  /** Snoozes a shown reminder; throws when the snooze could not be saved. */
  snooze(taskId: string, signature: string): Promise<void>;
  /** Shows a task: in the main window when a lock hides it, the timer window for "focus", else its task window. */
  open(group: string, taskId: string, hiddenByLock: boolean): Promise<void>;
  requestSync(): Promise<void>;
  quit(): void;
  language(): Language;
  timer?: TimerNotices;
  log(line: string): void;
}

export interface NotificationService {
  start(): Promise<void>;
  show(reminder: ReminderRecord): Promise<void>;
  fallback(reminder: ReminderRecord): Promise<void>;
  inApp(reminder: ReminderRecord): void;
  /** Delivers any other kind of notice (focus, idle, added). */
  deliver(notice: Notice): Promise<void>;
  /** Runs deliveries that belong together; they share one read of the session and the permission. */
  batch<T>(deliveries: () => Promise<T>): Promise<T>;
  test(): Promise<void>;
  withdraw(taskId: string): void;
  available(): boolean;
  extras(group: string): readonly NoticeAction[];
  /** Resolves once every link received so far has been handled. */
  idle(): Promise<void>;
  dispose(): void;
}

const IN_APP_ICON = "sys.notifications";
const FAILED_GROUP = "notifications:action-failed";

/**
 * The notification service of the main window.
 *
 *     const notifications = createNotificationService(host);
 *     await notifications.start();
 *     await notifications.show(reminder);
 */
export function createNotificationService(host: NotificationHost): NotificationService {
  const { platform, log } = host;
  const now = () => platform.clock.now();
  let scheme: string | null = null;
  let token: string | null = null;
  let coldStartLink: string | null = null;
  let running = false;
  let disposed = false;
  let starting: Promise<void> | null = null;
  let chain: Promise<void> = Promise.resolve();
  const stops: (() => void)[] = [];
  /** Per task: raised by `withdraw`, so that a delivery under way is abandoned. */
  const counters = new Map<string, number>();
  /** In-app notices waiting for a window to gain focus, one per tag and group. */
  const queued = new Map<string, Notice>();
  const extraButtons = new Map<string, readonly NoticeAction[]>();
  /** Actions that failed, offered again when a window gains focus. */
  const failed = new Map<string, { label: string; retry: () => void }>();

  const counterOf = (taskId: string | null) => (taskId === null ? 0 : counters.get(taskId) ?? 0);
  const prefs = () => host.prefs();
  const content = (notice: Notice) => noticeContent(notice, host.language(), now());

  /** Whether a notice may still be shown: the preferences allow it and its task still wants it. */
  const wanted = (notice: Notice): boolean => {
    if (notice.kind === "added" || notice.kind === "test") return true;
    const p = prefs();
    if (p.dueReminders === false) return false;
    if (notice.kind === "focus" && p.notifyFocus === false) return false;
    if (notice.kind === "idle" && p.notifyIdle === false) return false;
    const task = host.task(taskIdOf(notice)!);
    return task !== null && !task.done && !task.deleted && task.visibility !== "other";
  };

  // ---- toasts ----

  const showToast = async (c: NoticeContent) => {
    if (scheme === null || token === null) throw new Error("activation identity unavailable");
    const recorded = recordToast(platform.storage, { taskId: c.taskId, tag: c.tag, group: c.group, signature: c.signature, locked: c.locked });
    if ("failed" in recorded) throw new Error(`activation ${recorded.failed} unavailable`);
    const link = (action: ActionId) => actionLink(scheme!, action, c.taskId, recorded.n, token!);
    await platform.notifications.show({
      tag: c.tag,
      group: c.group,
      title: c.title,
      body: c.body,
      launch: link(c.group === "test" ? "test" : "open"),
      actions: c.buttons.map((button) => ({ label: button.label!, uri: link(button.id) })),
    });
  };

  const clearToasts = async (tag: string) => {
    try {
      await platform.notifications.cancel([tag]);
    } catch {
      log("[notifications] withdrawal failed");
    }
  };

  // ---- in-app notices ----

  const buttonRun = (c: NoticeContent, button: NoticeButton) => () => {
    const entry: ActionEntry = { taskId: c.taskId, tag: c.tag, group: c.group, signature: c.signature, locked: c.locked, handled: [] };
    void runGuarded(entry, button.id, button.id === "open" ? "body" : "action");
  };

  const showInApp = (notice: Notice) => {
    if (!wanted(notice)) return;
    const c = content(notice);
    const group = `os:${c.tag}`;
    if (notice.kind === "added") {
      host.feedback.toast({ tone: "info", key: c.titleKey, ...(c.titleParams ? { params: c.titleParams } : {}), icon: IN_APP_ICON, group });
      return;
    }
    const buttons = [...c.buttons];
    if (c.taskId !== null && !buttons.some((button) => button.id === "open")) buttons.push({ id: "open", labelKey: "common.open" });
    const actions = buttons.map((button) => ({ labelKey: button.labelKey, ...(button.params ? { labelParams: button.params } : {}), run: buttonRun(c, button) }));
    extraButtons.set(group, actions.slice(1));
    host.feedback.toast({
      tone: "info",
      key: c.titleKey,
      ...(c.titleParams ? { params: c.titleParams } : {}),
      ...(c.body !== "" ? { inlineDetail: c.body } : {}),
      icon: IN_APP_ICON,
      group,
      ...(actions[0] ? { action: actions[0] } : {}),
      extras: actions.slice(1),
    });
  };

  const keyOf = (kind: Notice["kind"], taskId: string | null) => `${kind}\u0000${taskId ?? ""}`;
  const queueKey = (notice: Notice) => keyOf(notice.kind, taskIdOf(notice));

  // ---- delivery ----

  // Notices delivered together (a burst of reminders coming due at start) share one read of the session and the
  // permission: the read is as fresh as each notice's own would be, and the host is asked once, not per notice.
  // Inside a batch (the reminders one poll found due, delivered one after another) the read is kept until the
  // batch ends; a read that failed is not kept, so the next notice asks again.
  let deliveryState: ReturnType<typeof readDeliveryState> | null = null;
  let batches = 0;
  const readDeliveryState = () => Promise.all([platform.session.state(), platform.notifications.permission()]);
  const sharedDeliveryState = () => {
    if (deliveryState === null) {
      const read = readDeliveryState();
      deliveryState = read;
      const release = () => {
        if (deliveryState === read) deliveryState = null;
      };
      read.then(() => {
        if (batches === 0) release();
      }, release);
    }
    return deliveryState;
  };
  const batch = async <T>(deliveries: () => Promise<T>): Promise<T> => {
    batches++;
    try {
      return await deliveries();
    } finally {
      if (--batches === 0) deliveryState = null;
    }
  };

  const deliverNotice = async (notice: Notice, fallback: boolean) => {
    if (disposed || !wanted(notice)) return;
    const taskId = taskIdOf(notice);
    const counter = counterOf(taskId);
    const abandoned = () => disposed || counterOf(taskId) !== counter;
    let focused = false;
    let paused = false;
    let granted = false;
    try {
      const [session, permission] = await sharedDeliveryState();
      focused = notice.kind !== "added" && session.focusedLabels.length > 0;
      paused = session.notificationsPausedUntil !== null && session.notificationsPausedUntil > now();
      granted = permission === "granted";
    } catch {
      log("[notifications] permission/session unavailable");
    }
    if (abandoned()) return;
    // In-app: at once in a focused window, otherwise when a window of the program next gains focus.
    const inApp = () => (focused ? showInApp(notice) : queued.set(queueKey(notice), notice));
    if (fallback || paused || focused || !granted) {
      inApp();
      return;
    }
    try {
      await showToast(content(notice));
    } catch {
      log("[notifications] native delivery unavailable");
      if (!abandoned()) inApp();
      return;
    }
    // Withdrawn while the toast was being shown: take it back.
    if (abandoned() && taskId !== null) await clearToasts(taskId);
  };

  // ---- actions ----

  const clearTag = async (tag: string) => {
    host.feedback.dismissGroup(`os:${tag}`);
    await clearToasts(tag);
  };

  const execute = async (action: ActionId, entry: ActionEntry) => {
    const taskId = entry.taskId!;
    if (host.task(taskId)?.visibility === "locked") return;
    switch (action) {
      case "snooze":
        if (entry.signature !== null) await host.snooze(taskId, entry.signature);
        return;
      case "startBreak":
      case "test":
      case "open":
        return;
      case "done":
        if (!(await host.runCommand("view.toggleDone", { taskId }))) throw new Error("the task could not be marked done");
        break;
      case "keepGoing":
      case "keep":
      case "discard": {
        const timer = host.timer;
        const state = timer ? await timer.reload() : null;
        if (!timer || !state || state.taskId !== taskId) return;
        if (action === "keepGoing" ? state.focusState !== "ended" : state.state !== "paused_idle") return;
        const command = action === "keepGoing" ? "timer.resume" : action === "keep" ? "timer.keepIdle" : "timer.discardIdle";
        const ok = await timer.run(command);
        await timer.reload();
        if (!ok) throw new Error(`${command} was refused`);
        break;
      }
    }
    host.requestSync().catch(() => log("[notifications] sync request failed"));
  };

  const bodyClick = async (entry: ActionEntry) => {
    if (entry.taskId !== null) await host.open(entry.group, entry.taskId, host.task(entry.taskId)?.visibility === "locked");
    await clearTag(entry.tag);
  };

  const action = async (id: ActionId, entry: ActionEntry) => {
    if (entry.taskId !== null) {
      const task = host.task(entry.taskId);
      if (task !== null && !task.done && !task.deleted) {
        if (id === "open") await host.open(entry.group, entry.taskId, task.visibility === "locked");
        else await execute(id, entry);
      }
    }
    await clearTag(entry.tag);
  };

  const labelOf = (id: ActionId) => {
    const keys: Partial<Record<ActionId, string>> = {
      done: "task.markDone",
      snooze: "os.snooze",
      open: "common.open",
      startBreak: "focus.startBreak",
      keepGoing: "focus.keepGoing",
      keep: "timer.keepTime",
      discard: "os.discard",
      test: "set.notif.test",
    };
    return createTranslator({ language: host.language() }).tt(keys[id]!, { n: kNumber("snoozeMin") });
  };

  /** Runs an action or body click; a failure is logged and offered again when a window next gains focus. */
  const runGuarded = async (entry: ActionEntry, id: ActionId, kind: "body" | "action"): Promise<boolean> => {
    try {
      await (kind === "body" ? bodyClick(entry) : action(id, entry));
      failed.delete(`${entry.tag}\u0000${id}`);
      return true;
    } catch {
      log(kind === "body" ? "[notifications] body click failed" : "[notifications] action failed");
      failed.set(`${entry.tag}\u0000${id}`, { label: labelOf(id), retry: () => void runGuarded(entry, id, kind) });
      return false;
    }
  };

  const coldStartQuit = async () => {
    const waitMs = kNumber("actionColdStartSyncSec") * 1000;
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([
      host.requestSync().catch(() => log("[notifications] sync request failed")),
      new Promise<void>((resolve) => (timer = setTimeout(resolve, waitMs))),
    ]);
    clearTimeout(timer);
    host.quit();
  };

  const activate = async (url: string) => {
    if (!running || scheme === null || token === null) return;
    // Other deep links reach the same listeners; they belong to the link router.
    if (actionOfLink(url) === null) return;
    const link = parseActionLink(url, scheme, token);
    if (link === null) {
      log("[links] rejected action link");
      return;
    }
    const entries = readEntries(platform.storage);
    const entry = Object.hasOwn(entries, String(link.n)) ? entries[String(link.n)]! : null;
    if (entry === null || entry.taskId !== link.taskId) return;
    if (!ALLOWED_ACTIONS[entry.group].includes(link.action) || entry.handled.includes(link.action)) return;
    entry.handled = [...entry.handled, link.action];
    if (!writeEntries(platform.storage, entries)) return;
    const kind = link.action === "open" || link.action === "test" ? "body" : "action";
    await runGuarded(entry, link.action, kind);
    if (url === coldStartLink && prefs().closeToTray === "quit") {
      coldStartLink = null;
      await coldStartQuit();
    }
  };

  const receive = ({ url }: { url: string }) => {
    chain = chain.then(() => activate(url)).catch(() => log("[notifications] action failed"));
  };

  const onFocus = () => {
    // A window gained focus: a kept read of the session no longer holds, the next notice asks again.
    deliveryState = null;
    if (disposed) return;
    const waiting = [...queued.values()];
    queued.clear();
    for (const notice of waiting) showInApp(notice);
    for (const [key, { label, retry }] of failed) {
      failed.delete(key);
      host.feedback.error({ key: "admin.err.generic", details: label, retry, group: FAILED_GROUP });
    }
  };

  const watchTimer = (timer: TimerNotices) => {
    let last: TimerView | null = null;
    return timer.subscribe((next) => {
      const previous = last;
      last = next;
      if (!previous || previous.taskId === null || previous.taskId !== next.taskId) return;
      const taskId = next.taskId;
      const task = host.task(taskId);
      const locked = task?.visibility === "locked";
      const title = locked ? "" : task?.title ?? "";
      if (previous.focusState !== "ended" && next.focusState === "ended") void deliverNotice({ kind: "focus", taskId, task: title, locked }, false);
      if (previous.state !== "paused_idle" && next.state === "paused_idle") {
        const minutes = typeof prefs().idleAfter === "number" ? (prefs().idleAfter as number) : 0;
        void deliverNotice({ kind: "idle", taskId, task: title, locked, minutes }, false);
      }
    });
  };

  const start = async () => {
    try {
      const args = await platform.launchArgs();
      if (!ACTION_SCHEMES.includes(args.scheme)) return;
      const action = typeof args.url === "string" ? actionOfLink(args.url) : null;
      if (action !== null && action !== "open" && action !== "test") coldStartLink = args.url;
      const stored = ensureToken(platform.storage, platform.newToken);
      if (stored === null) throw new Error("no action token");
      await platform.invoke("plugin:nimbra-winos|register_dev_aumid", { displayName: createTranslator({ language: host.language() }).tt("app.name") });
      scheme = args.scheme;
      token = stored;
    } catch {
      log("[notifications] attribution unavailable");
      scheme = null;
      token = null;
    }
  };

  return {
    start() {
      if (starting) return starting;
      running = true;
      starting = start().then(() => {
        if (disposed) return;
        stops.push(platform.notifications.onAction(receive), platform.notifications.onBodyClick(receive), host.onFocus(onFocus));
        if (host.timer) stops.push(watchTimer(host.timer));
      });
      chain = starting;
      return starting;
    },
    show: (reminder) => deliverNotice({ kind: "reminder", reminder }, false),
    fallback: (reminder) => deliverNotice({ kind: "reminder", reminder }, true),
    inApp: (reminder) => showInApp({ kind: "reminder", reminder }),
    deliver: (notice) => deliverNotice(notice, false),
    batch,
    async test() {
      if (disposed) throw new Error("notifications are stopped");
      await showToast(content({ kind: "test" }));
    },
    withdraw(taskId) {
      counters.set(taskId, counterOf(taskId) + 1);
      // A task's queued notices are found by their keys: no walk over every notice queued (thousands after a
      // burst of reminders while no window had focus) for each task a write withdraws.
      for (const kind of NOTICE_KINDS) if (kind !== "test") queued.delete(keyOf(kind, taskId));
      void clearTag(taskId);
    },
    available: () => scheme !== null,
    extras: (group) => extraButtons.get(group) ?? [],
    idle: () => chain,
    dispose() {
      if (disposed) return;
      disposed = true;
      running = false;
      for (const stop of stops.splice(0)) stop();
      queued.clear();
      failed.clear();
    },
  };
}
