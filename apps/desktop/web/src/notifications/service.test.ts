import { describe, expect, it } from "vitest";
import { createDeviceStorage } from "../platform/storage";
import { memoryDevice } from "../platform/testing/storage";
import type { ToastModel } from "../platform/links";
import type { ReminderRecord } from "../reminders/planner";
import { ACTION_ENTRIES_KEPT, ACTIONS_KEY, readEntries, recordToast, TOKEN_KEY } from "./actionState";
import { sameToken } from "./actionLinks";
import { createNotificationService, type InAppNotice, type NoticeTask } from "./service";
import type { Notice } from "./content";

const NOW = Date.parse("2026-05-04T10:00:00Z");
const TOKEN = "tok-123";

function reminder(taskId: string, fields: Partial<ReminderRecord> = {}): ReminderRecord {
  return {
    taskId,
    kind: "first",
    notificationId: 1,
    signature: `${taskId}|2026-05-04|10:00|0`,
    fireAt: "2026-05-04T10:00:00.000Z",
    dueDate: "2026-05-04",
    dueTime: "10:00",
    overdue: false,
    locked: false,
    title: `Task ${taskId}`,
    ...fields,
  };
}

interface Options {
  scheme?: string;
  url?: string | null;
  focused?: boolean;
  paused?: boolean;
  permission?: "granted" | "denied";
  closeToTray?: "tray" | "quit";
  failShow?: boolean;
}

function fixture(options: Options = {}) {
  const device = memoryDevice();
  const storage = createDeviceStorage(() => device.backend, () => undefined);
  storage.write(TOKEN_KEY, TOKEN);
  const toasts: ToastModel[] = [];
  const cleared: string[] = [];
  const notices: InAppNotice[] = [];
  const errors: { key: string; details?: string; retry?: () => void }[] = [];
  const dismissed: string[] = [];
  const commands: [string, unknown][] = [];
  const snoozes: [string, string][] = [];
  const opened: string[] = [];
  const logs: string[] = [];
  let quits = 0;
  let sessionReads = 0;
  const tasks = new Map<string, NoticeTask>();
  const state = { focused: options.focused ?? false, paused: options.paused ?? false, failCommand: false };
  let linkListener: ((link: { url: string }) => void) | null = null;
  let focusListener: (() => void) | null = null;
  let show: (() => Promise<void>) | null = null;
  const service = createNotificationService({
    platform: {
      notifications: {
        async show(model) {
          if (options.failShow) throw new Error("no notification daemon");
          await show?.();
          toasts.push(model);
        },
        cancel: async (tags) => void cleared.push(...tags),
        permission: async () => options.permission ?? "granted",
        onAction: (callback) => ((linkListener = callback), () => (linkListener = null)),
        onBodyClick: () => () => undefined,
      },
      session: {
        state: async () => ({
          ...(sessionReads++, {}),
          unlocked: true,
          unlockUntil: null,
          autoLockMin: null,
          lastActivity: 0,
          focusedLabels: state.focused ? ["main"] : [],
          notificationsPausedUntil: state.paused ? NOW + 60_000 : null,
        }),
      },
      storage,
      launchArgs: async () => ({ identity: "x", scheme: options.scheme ?? "nimbra-e2e", hidden: false, opener: null, quit: false, safeMode: false, url: options.url ?? null }),
      invoke: async () => true,
      clock: { now: () => NOW },
      newToken: () => "new-token",
    },
    prefs: () => ({ dueReminders: true, closeToTray: options.closeToTray ?? "tray" }),
    task: (taskId) => tasks.get(taskId) ?? null,
    feedback: {
      toast: (input) => (notices.push(input), "id"),
      dismissGroup: (group) => void dismissed.push(group),
      error: (input) => void errors.push(input),
    },
    onFocus: (listener) => ((focusListener = listener), () => (focusListener = null)),
    async runCommand(name, input) {
      commands.push([name, input]);
      return !state.failCommand;
    },
    snooze: async (taskId, signature) => void snoozes.push([taskId, signature]),
    open: async (_group, taskId) => void opened.push(taskId),
    requestSync: async () => undefined,
    quit: () => void quits++,
    language: () => "en",
    log: (line) => void logs.push(line),
  });
  const addTask = (id: string, fields: Partial<NoticeTask> = {}) => tasks.set(id, { title: `Task ${id}`, done: false, deleted: false, visibility: "visible", ...fields });
  return {
    service,
    storage,
    device,
    state,
    toasts,
    cleared,
    notices,
    errors,
    dismissed,
    commands,
    snoozes,
    opened,
    logs,
    tasks,
    addTask,
    quits: () => quits,
    sessionReads: () => sessionReads,
    onShow: (hook: () => Promise<void>) => (show = hook),
    async link(url: string) {
      linkListener!({ url });
      await service.idle();
    },
    focus: () => focusListener!(),
  };
}

describe("delivery", () => {
  it("shows a toast with the title, the body and the Mark done and Snooze buttons, whose links carry the token", async () => {
    const f = fixture();
    f.addTask("t1");
    await f.service.start();
    await f.service.show(reminder("t1"));
    expect(f.notices).toEqual([]);
    expect(f.toasts).toHaveLength(1);
    const model = f.toasts[0]!;
    expect(model).toMatchObject({ tag: "t1", group: "reminder", title: "Due soon", launch: "nimbra-e2e://action/open?task=t1&n=1&k=tok-123" });
    expect(model.body).toContain("Task t1");
    expect(model.actions).toEqual([
      { label: "Mark done", uri: "nimbra-e2e://action/done?task=t1&n=1&k=tok-123" },
      { label: "Snooze 5 min", uri: "nimbra-e2e://action/snooze?task=t1&n=1&k=tok-123" },
    ]);
  });

  it("a locked task's toast has no title and only Open; an overdue one says so", async () => {
    const f = fixture();
    f.addTask("t1", { visibility: "locked" });
    f.addTask("t2");
    await f.service.start();
    await f.service.show(reminder("t1", { locked: true, title: null }));
    await f.service.show(reminder("t2", { overdue: true, dueDate: "2026-05-01" }));
    expect(f.toasts[0]).toMatchObject({ title: "Due soon", body: "A task in a locked list", actions: [{ label: "Open" }] });
    expect(f.toasts[0]!.body).not.toContain("Task t1");
    expect(f.toasts[1]!.title).toBe("Task overdue");
  });

  it("while main has focus: an in-app notice with Mark done, Snooze 5 min and Open, and no toast", async () => {
    const f = fixture({ focused: true });
    f.addTask("t1");
    await f.service.start();
    await f.service.show(reminder("t1"));
    expect(f.toasts).toEqual([]);
    expect(f.notices).toHaveLength(1);
    const notice = f.notices[0]!;
    expect(notice).toMatchObject({ key: "os.dueSoon", group: "os:t1", icon: "sys.notifications", action: { labelKey: "task.markDone" } });
    expect(notice.extras!.map((e) => e.labelKey)).toEqual(["os.snooze", "common.open"]);
    notice.extras![0]!.run();
    notice.action!.run();
    await new Promise((r) => setTimeout(r, 0));
    expect(f.snoozes).toEqual([["t1", "t1|2026-05-04|10:00|0"]]);
    expect(f.commands).toEqual([["view.toggleDone", { taskId: "t1" }]]);
  });

  it("paused (or denied, or a fallback) with every window hidden: no toast; the notice waits for focus and re-checks its task", async () => {
    for (const options of [{ paused: true }, { permission: "denied" as const }, {}]) {
      const f = fixture(options);
      f.addTask("t1");
      f.addTask("t2");
      await f.service.start();
      const deliver = "paused" in options || "permission" in options ? f.service.show : f.service.fallback;
      await deliver(reminder("t1"));
      await deliver(reminder("t2"));
      expect(f.toasts).toEqual([]);
      expect(f.notices).toEqual([]);
      f.tasks.set("t2", { ...f.tasks.get("t2")!, done: true });
      f.focus();
      expect(f.notices.map((n) => n.group)).toEqual(["os:t1"]);
      f.focus();
      expect(f.notices).toHaveLength(1);
    }
  });

  it("notices delivered together read the session once; a later notice reads it again", async () => {
    const f = fixture();
    for (const id of ["t1", "t2", "t3"]) f.addTask(id);
    await f.service.start();
    const before = f.sessionReads();
    await Promise.all(["t1", "t2", "t3"].map((id) => f.service.show(reminder(id))));
    expect(f.toasts.map((toast) => toast.tag)).toEqual(["t1", "t2", "t3"]);
    expect(f.sessionReads() - before).toBe(1);
    f.state.focused = true;
    f.addTask("t4");
    await f.service.show(reminder("t4"));
    expect(f.sessionReads() - before).toBe(2);
    expect(f.toasts).toHaveLength(3);
    expect(f.notices).toHaveLength(1);
  });

  it("a batch read the session once for reminders delivered one after another, and again after a window gained focus", async () => {
    const f = fixture();
    for (const id of ["t1", "t2", "t3", "t4"]) f.addTask(id);
    await f.service.start();
    const before = f.sessionReads();
    await f.service.batch(async () => {
      await f.service.show(reminder("t1"));
      await f.service.show(reminder("t2"));
      f.state.focused = true;
      f.focus();
      await f.service.show(reminder("t3"));
      await f.service.show(reminder("t4"));
    });
    expect(f.sessionReads() - before).toBe(2);
    expect(f.toasts.map((toast) => toast.tag)).toEqual(["t1", "t2"]);
    expect(f.notices.map((n) => n.group)).toEqual(["os:t3", "os:t4"]);
    f.state.focused = false;
    f.addTask("t5");
    await f.service.show(reminder("t5"));
    expect(f.sessionReads() - before).toBe(3);
    expect(f.toasts.map((toast) => toast.tag)).toEqual(["t1", "t2", "t5"]);
  });

  it("a withdrawn task's waiting notices of every kind are dropped; the other tasks' still show on focus", async () => {
    const f = fixture({ permission: "denied" });
    for (const id of ["t1", "t2", "t3"]) f.addTask(id);
    await f.service.start();
    const notices: Notice[] = [
      { kind: "reminder", reminder: reminder("t1") },
      { kind: "focus", taskId: "t1", task: "Task t1", locked: false },
      { kind: "idle", taskId: "t2", task: "Task t2", locked: false, minutes: 5 },
      { kind: "reminder", reminder: reminder("t2") },
      { kind: "idle", taskId: "t1", task: "Task t1", locked: false, minutes: 5 },
      { kind: "focus", taskId: "t3", task: "Task t3", locked: false },
    ];
    for (const notice of notices) await f.service.deliver(notice);
    f.service.withdraw("t1");
    f.service.withdraw("t9");
    expect(f.notices).toEqual([]);
    f.focus();
    expect(f.notices.map((n) => n.group)).toEqual(["os:t2", "os:t2", "os:t3"]);
  });

  it("a toast that cannot be shown becomes an in-app notice when a window gains focus", async () => {
    const f = fixture({ failShow: true });
    f.addTask("t1");
    await f.service.start();
    await f.service.show(reminder("t1"));
    expect(f.logs).toContain("[notifications] native delivery unavailable");
    f.focus();
    expect(f.notices.map((n) => n.group)).toEqual(["os:t1"]);
  });

  it("a reminder withdrawn while its toast is being shown is cleared", async () => {
    const f = fixture();
    f.addTask("t1");
    await f.service.start();
    f.onShow(async () => f.service.withdraw("t1"));
    await f.service.show(reminder("t1"));
    expect(f.cleared.filter((tag) => tag === "t1").length).toBeGreaterThanOrEqual(2);
    expect(f.dismissed).toContain("os:t1");
  });

  it("without a scheme of this program nothing becomes a toast", async () => {
    const f = fixture({ scheme: "https" });
    f.addTask("t1");
    await f.service.start();
    expect(f.service.available()).toBe(false);
    await expect(f.service.test()).rejects.toThrow("activation identity unavailable");
    await f.service.show(reminder("t1"));
    expect(f.toasts).toEqual([]);
    expect(f.notices).toHaveLength(0); // waits for focus
    f.focus();
    expect(f.notices).toHaveLength(1);
  });
});

describe("action links", () => {
  async function shown(options: Options = {}) {
    const f = fixture(options);
    f.addTask("t1");
    await f.service.start();
    await f.service.show(reminder("t1"));
    return f;
  }

  it("Mark done completes the task once and clears its notification; a second press does nothing", async () => {
    const f = await shown();
    const done = f.toasts[0]!.actions[0]!.uri;
    await f.link(done);
    await f.link(done);
    expect(f.commands).toEqual([["view.toggleDone", { taskId: "t1" }]]);
    expect(f.cleared).toContain("t1");
  });

  it("Snooze snoozes the reminder with the signature of the toast", async () => {
    const f = await shown();
    await f.link(f.toasts[0]!.actions[1]!.uri);
    expect(f.snoozes).toEqual([["t1", "t1|2026-05-04|10:00|0"]]);
  });

  it.each([
    ["another device's token", (uri: string) => uri.replace("k=tok-123", "k=tok-124"), true],
    ["an unknown action", (uri: string) => uri.replace("/done?", "/wipe?"), true],
    ["extra parameters", (uri: string) => `${uri}&x=1`, true],
    ["a token with other characters", (uri: string) => uri.replace("tok-123", "tok%2D123"), true],
    ["another task", (uri: string) => uri.replace("task=t1", "task=t2"), false],
    ["an action its group does not allow", (uri: string) => uri.replace("/done?", "/keep?"), false],
    ["an unknown toast", (uri: string) => uri.replace("n=1", "n=99"), false],
    ["another program's link", () => "nimbra-e2e://task/t1", false],
  ])("ignores a link with %s", async (_name, change, logged) => {
    const f = await shown();
    f.addTask("t2");
    await f.link(change(f.toasts[0]!.actions[0]!.uri));
    expect(f.commands).toEqual([]);
    expect(f.logs.includes("[links] rejected action link")).toBe(logged);
    // No link or token ever reaches the log.
    expect(f.logs.join("\n")).not.toContain("tok-");
  });

  it("a replaced toast's buttons do nothing", async () => {
    const f = await shown();
    await f.service.show(reminder("t1", { kind: "snooze" }));
    await f.link(f.toasts[0]!.actions[0]!.uri);
    expect(f.commands).toEqual([]);
    await f.link(f.toasts[1]!.actions[0]!.uri);
    expect(f.commands).toHaveLength(1);
  });

  it("a failed action is offered again when a window gains focus, and the retry runs it", async () => {
    const f = await shown();
    f.state.failCommand = true;
    await f.link(f.toasts[0]!.actions[0]!.uri);
    expect(f.logs).toContain("[notifications] action failed");
    f.focus();
    expect(f.errors).toEqual([expect.objectContaining({ key: "admin.err.generic", details: "Mark done" })]);
    f.state.failCommand = false;
    f.errors[0]!.retry!();
    await new Promise((r) => setTimeout(r, 0));
    expect(f.commands).toHaveLength(2);
    f.focus();
    expect(f.errors).toHaveLength(1);
  });

  it("started by a Mark done button with closeToTray quit: completes the task, then quits", async () => {
    const f = fixture({ closeToTray: "quit", url: "nimbra-e2e://action/done?task=t1&n=7&k=tok-123" });
    f.addTask("t1");
    recordToast(f.storage, { taskId: "t1", tag: "t1", group: "reminder", signature: "s", locked: false });
    f.storage.write(ACTIONS_KEY, { "7": { taskId: "t1", tag: "t1", group: "reminder", signature: "s", locked: false, handled: [] } });
    await f.service.start();
    await f.link("nimbra-e2e://action/done?task=t1&n=7&k=tok-123");
    expect(f.commands).toEqual([["view.toggleDone", { taskId: "t1" }]]);
    expect(f.quits()).toBe(1);
  });
});

describe("action state", () => {
  it("keeps the newest entries only and keeps numbering after them", () => {
    const f = fixture();
    for (let i = 0; i < ACTION_ENTRIES_KEPT + 5; i++) recordToast(f.storage, { taskId: `t${i}`, tag: `t${i}`, group: "reminder", signature: null, locked: false });
    const keys = Object.keys(readEntries(f.storage)).map(Number);
    expect(keys).toHaveLength(ACTION_ENTRIES_KEPT);
    expect(Math.min(...keys)).toBe(6);
    expect(recordToast(f.storage, { taskId: "x", tag: "x", group: "reminder", signature: null, locked: false })).toEqual({ n: ACTION_ENTRIES_KEPT + 6 });
    // A thousand stored records, each reading and writing the whole set: about a second alone, more on a busy machine.
  }, 20_000);

  it("compares tokens by every unit", () => {
    expect([sameToken("abc", "abc"), sameToken("abc", "abd"), sameToken("abc", "ab"), sameToken("", "")]).toEqual([true, false, false, true]);
  });
});
