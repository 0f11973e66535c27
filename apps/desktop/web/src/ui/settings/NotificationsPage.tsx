// Notifications: the reminder switches with the all-day time, and the desktop's permission with a test.
import { createResource, createSignal } from "solid-js";
import { kNumber } from "../../config/k";
import { useTranslator } from "../translatorContext";
import { SettingRow } from "./SettingRow";
import type { SettingsServices } from "./settingsServices";
import type { SettingWriter } from "./settingWriter";
import { ToggleControl } from "./ToggleControl";

export function NotificationsPage(props: { writer: SettingWriter; services: SettingsServices; onError: () => void }) {
  const tr = useTranslator();
  const w = props.writer;
  const [state] = createResource(() => props.services.notifyState().catch(() => "unavailable" as const));
  const [sending, setSending] = createSignal(false);
  const test = async () => {
    setSending(true);
    await props.services.testNotification().catch(props.onError);
    setSending(false);
  };
  return (
    <>
      <SettingRow id="due" labelKey="set.r.notifications.due" descriptionKey="set.r.notifications.due.d">
        <ToggleControl name="dueReminders" writer={w} label={tr().tt("set.r.notifications.due")} />
        <label class="set-inline">
          <span>{tr().tt("set.r.notifications.allDay")}</span>
          <input
            type="time"
            class="input"
            data-time="allDayReminderTime"
            step={kNumber("timeSlotStepMin") * 60}
            value={w.value<string>("allDayReminderTime")}
            onChange={(event) => !w.write("allDayReminderTime", event.currentTarget.value) && (event.currentTarget.value = w.value<string>("allDayReminderTime"))}
          />
        </label>
      </SettingRow>
      <SettingRow id="notifyFocus" labelKey="set.r.notifications.notifyFocus" descriptionKey="set.r.notifications.notifyFocus.d">
        <ToggleControl name="notifyFocus" writer={w} label={tr().tt("set.r.notifications.notifyFocus")} />
      </SettingRow>
      <SettingRow id="notifyIdle" labelKey="set.r.notifications.notifyIdle" descriptionKey="set.r.notifications.notifyIdle.d">
        <ToggleControl name="notifyIdle" writer={w} label={tr().tt("set.r.notifications.notifyIdle")} />
      </SettingRow>
      <SettingRow id="perm" labelKey="set.r.notifications.perm" descriptionKey={state() === "enabled" ? "set.r.notifications.perm.d" : state() === "disabled" ? "set.notif.off" : "set.notif.unknown"}>
        <span class="set-state" data-notify-state={state() ?? "loading"} />
      </SettingRow>
      <SettingRow id="test" labelKey="set.notif.test" descriptionKey="set.notif.testD">
        <button type="button" class="btn" data-action="test-notification" disabled={sending() || state() !== "enabled"} onClick={() => void test()}>
          {tr().tt("set.notif.send")}
        </button>
      </SettingRow>
    </>
  );
}
