// Focus and time: the focus session's length and the idle pause.
import kDocument from "../../../../constants/k.json";
import { useTranslator } from "../translatorContext";
import { NumberControl } from "./NumberControl";
import { SettingRow } from "./SettingRow";
import type { SettingWriter } from "./settingWriter";
import { ToggleControl } from "./ToggleControl";

export function FocusPage(props: { writer: SettingWriter }) {
  const tr = useTranslator();
  const focus = kDocument.focusDefaultMin.range;
  const idle = kDocument.idleDefaultMin.range;
  return (
    <>
      <SettingRow id="focusLen" labelKey="set.r.focus.focusLen" descriptionKey="set.r.focus.focusLen.d" descriptionParams={focus}>
        <NumberControl name="focusLen" writer={props.writer} min={focus.min} max={focus.max} label={tr().tt("set.r.focus.focusLen")} />
      </SettingRow>
      <SettingRow id="idlePause" labelKey="set.r.focus.idlePause" descriptionKey="set.r.focus.idlePause.d">
        <ToggleControl name="idlePause" writer={props.writer} label={tr().tt("set.r.focus.idlePause")} />
      </SettingRow>
      <SettingRow id="idleAfter" labelKey="set.r.focus.idleAfter" descriptionKey="set.r.focus.idleAfter.d" descriptionParams={idle}>
        <NumberControl name="idleAfter" writer={props.writer} min={idle.min} max={idle.max} label={tr().tt("set.r.focus.idleAfter")} />
      </SettingRow>
    </>
  );
}
