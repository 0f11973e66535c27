// Security: the PIN, locking now and locking automatically after a while.
import { kValue } from "../../config/k";
import { useTranslator } from "../translatorContext";
import { ChoiceControl } from "./ChoiceControl";
import { SettingRow } from "./SettingRow";
import type { SettingWriter } from "./settingWriter";

export function SecurityPage(props: { writer: SettingWriter }) {
  const tr = useTranslator();
  const options = kValue("autoLockOptions") as readonly (number | null)[];
  return (
    <>
      <SettingRow id="pin" labelKey="set.r.security.pin" descriptionKey="set.sec.noPin" />
      <SettingRow id="lockNow" labelKey="set.r.security.lockNow" descriptionKey="set.unavailable" />
      <SettingRow id="autoLock" labelKey="set.r.security.autoLock" descriptionKey="set.r.security.autoLock.d">
        <ChoiceControl
          name="autoLock"
          writer={props.writer}
          label={tr().tt("set.r.security.autoLock")}
          choices={options.map((minutes) => (minutes === null ? { value: null, labelKey: "set.sec.never" } : minutes === 0 ? { value: 0, labelKey: "set.sec.now" } : { value: minutes, labelKey: "set.sec.minutes", params: { n: minutes } }))}
        />
      </SettingRow>
    </>
  );
}
