// What a notice says: its title, body and buttons for every kind, in the interface language. The same content
// becomes a desktop toast or, when a toast is not wanted, an in-app notice.
import { kNumber } from "../config/k";
import { localDateOf, localZone, type Zone } from "../domain/dates";
import { createTranslator, type Language, type MessageParams } from "../i18n/translator";
import type { ReminderRecord } from "../reminders/planner";
import type { ActionId, ToastGroup } from "./actionLinks";

export type Notice =
  | { kind: "reminder"; reminder: ReminderRecord }
  | { kind: "focus"; taskId: string; task: string; locked: boolean }
  | { kind: "idle"; taskId: string; task: string; locked: boolean; minutes: number }
  | { kind: "added"; taskId: string; task: string; list: string; locked: boolean }
  | { kind: "test" };

export interface NoticeButton {
  id: ActionId;
  labelKey: string;
  params?: MessageParams;
  /** The label in the interface language. */
  label?: string;
}

export interface NoticeContent {
  group: ToastGroup;
  /** The task id, or the group name when there is no task. */
  tag: string;
  taskId: string | null;
  titleKey: string;
  titleParams?: MessageParams;
  title: string;
  body: string;
  /** The toast's buttons (at most two). */
  buttons: NoticeButton[];
  signature: string | null;
  locked: boolean;
}

const GROUP_OF: Readonly<Record<Notice["kind"], ToastGroup>> = { reminder: "reminder", focus: "focus", idle: "idle", added: "capture", test: "test" };

/** Every kind of notice. */
export const NOTICE_KINDS = Object.keys(GROUP_OF) as readonly Notice["kind"][];

export function taskIdOf(notice: Notice): string | null {
  return notice.kind === "reminder" ? notice.reminder.taskId : notice.kind === "test" ? null : notice.taskId;
}

/**
 * The content of a notice at `now`.
 *
 *     noticeContent({ kind: "reminder", reminder }, "en", Date.now()).title; // "Due soon"
 */
export function noticeContent(notice: Notice, language: Language, now: number, zone: Zone = localZone): NoticeContent {
  const tr = createTranslator({ language, today: () => localDateOf(now, zone) });
  const taskId = taskIdOf(notice);
  const base = { group: GROUP_OF[notice.kind], tag: taskId ?? GROUP_OF[notice.kind], taskId, signature: null, locked: false };
  const make = (titleKey: string, body: string, buttons: NoticeButton[], more: Partial<NoticeContent> = {}): NoticeContent => ({
    ...base,
    titleKey,
    title: tr.tt(titleKey, more.titleParams),
    body,
    buttons: buttons.map((button) => ({ ...button, label: tr.tt(button.labelKey, button.params) })),
    ...more,
  });
  const locked = tr.tt("lock.lockedTask");
  switch (notice.kind) {
    case "reminder": {
      const r = notice.reminder;
      const more = { signature: r.signature, locked: r.locked || r.title === null };
      if (more.locked) return make("os.dueSoon", locked, [{ id: "open", labelKey: "common.open" }], more);
      const buttons: NoticeButton[] = [
        { id: "done", labelKey: "task.markDone" },
        { id: "snooze", labelKey: "os.snooze", params: { n: kNumber("snoozeMin") } },
      ];
      const task = tr.U(r.title!);
      if (r.overdue && r.dueDate !== "") {
        return make("os.overdueTitle", tr.tt("os.overdueBody", { task, date: tr.fmt.date(r.dueDate, "short") }), buttons, more);
      }
      const today = r.dueDate === localDateOf(now, zone);
      const when = r.dueDate === "" ? "" : r.dueTime !== null && today ? tr.fmt.time(r.dueTime) : tr.fmt.rel(r.dueDate);
      return make("os.dueSoon", tr.tt("os.dueSoonBody", { task, when }), buttons, more);
    }
    case "focus": {
      const body = notice.locked ? locked : tr.tt("focus.breakFrom", { task: tr.U(notice.task) });
      const buttons: NoticeButton[] = [
        { id: "startBreak", labelKey: "focus.startBreak" },
        { id: "keepGoing", labelKey: "focus.keepGoing" },
      ];
      return make("focus.timeUp", body, buttons, { locked: notice.locked });
    }
    case "idle": {
      const buttons: NoticeButton[] = [
        { id: "keep", labelKey: "timer.keepTime" },
        { id: "discard", labelKey: "os.discard" },
      ];
      return make("os.idleTitle", tr.tt("timer.idleStopped", { n: notice.minutes }), buttons, { locked: notice.locked });
    }
    case "added": {
      if (notice.locked) return make("lock.lockedTask", "", [], { locked: true });
      const titleParams = { title: tr.U(notice.task), list: tr.U(notice.list) };
      return make("toast.added", "", [], { titleParams, title: tr.tt("toast.added", titleParams) });
    }
    case "test":
      return make("set.notif.test", tr.tt("os.testBody"), []);
  }
}
