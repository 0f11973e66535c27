// Desktop app: what closing the window does and starting at sign-in; the tray's menu.
import { useTranslator } from "../translatorContext";
import { ChoiceControl } from "./ChoiceControl";
import { SettingRow } from "./SettingRow";
import type { SettingsServices } from "./settingsServices";
import type { SettingWriter } from "./settingWriter";
import { ToggleControl } from "./ToggleControl";

export function DesktopPage(props: { writer: SettingWriter; services: SettingsServices; onError: () => void }) {
  const tr = useTranslator();
  const w = props.writer;
  // The desktop's start-at-sign-in entry changes first; the preference follows only when it did.
  const setAutostart = async (on: boolean) => {
    try {
      await props.services.setAutostart(on);
    } catch {
      props.onError();
      return false;
    }
    if (w.write("autostart", on)) return true;
    await props.services.setAutostart(!on).catch(() => undefined);
    return false;
  };
  return (
    <>
      <h2 class="set-heading">{tr().tt("set.desk.starting")}</h2>
      <SettingRow id="closeToTray" labelKey="set.r.desktop.closeToTray" descriptionKey="set.r.desktop.closeToTray.d">
        <ChoiceControl
          name="closeToTray"
          writer={w}
          label={tr().tt("set.r.desktop.closeToTray")}
          choices={[
            { value: "tray", labelKey: "set.desk.tray" },
            { value: "quit", labelKey: "set.desk.quit" },
          ]}
        />
        <p class="set-note">{w.value<string>("closeToTray") === "quit" ? tr().tt("set.desk.quitD") : tr().tt("set.desk.trayD", { hotkey: w.value<string>("hotkey") })}</p>
      </SettingRow>
      <SettingRow id="autostart" labelKey="set.r.desktop.autostart" descriptionKey="set.r.desktop.autostart.d">
        <ToggleControl name="autostart" writer={w} label={tr().tt("set.r.desktop.autostart")} onWrite={setAutostart} />
      </SettingRow>
      <h2 class="set-heading">{tr().tt("set.desk.trayGroup")}</h2>
      <SettingRow id="trayMenu" labelKey="set.desk.trayMenu" descriptionKey="set.desk.trayMenuD" />
    </>
  );
}
