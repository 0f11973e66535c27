// An on/off setting as a switch; a failed write puts the stored state back.
import { useTranslator } from "../translatorContext";
import type { SettingWriter } from "./settingWriter";

export function ToggleControl(props: { name: string; writer: SettingWriter; label: string; onWrite?: (on: boolean) => Promise<boolean> | boolean }) {
  const tr = useTranslator();
  const on = () => props.writer.value<boolean>(props.name) === true;
  return (
    <label class="set-toggle">
      <input
        type="checkbox"
        role="switch"
        data-toggle={props.name}
        aria-label={props.label}
        checked={on()}
        onChange={async (event) => {
          const input = event.currentTarget;
          const next = input.checked;
          const done = props.onWrite ? await props.onWrite(next) : props.writer.write(props.name, next);
          if (!done) input.checked = on();
        }}
      />
      <span>{tr().tt(on() ? "set.opt.on" : "set.opt.off")}</span>
    </label>
  );
}
