// A choice among a few values, as radio buttons; a failed write puts the stored choice back. The radios are kept by
// their place, not by the choice objects: a page that works its choices out anew (one turns disabled) keeps the same
// elements, so the focus and a click landing at that moment stay on them.
import { Index } from "solid-js";
import type { MessageParams } from "../../i18n/translator";
import { useTranslator } from "../translatorContext";
import type { SettingWriter } from "./settingWriter";

export interface Choice {
  readonly value: string | number | null;
  readonly labelKey: string;
  readonly params?: MessageParams;
  readonly disabled?: boolean;
}

export function ChoiceControl(props: { name: string; writer: SettingWriter; choices: readonly Choice[]; label: string; onWrite?: (value: Choice["value"]) => boolean }) {
  const tr = useTranslator();
  const current = () => props.writer.value<Choice["value"]>(props.name);
  // The browser has moved the check already: after a failed write it goes back to the stored choice.
  const restore = (input: HTMLInputElement) => {
    const group = input.closest("[role=radiogroup]");
    group?.querySelectorAll<HTMLInputElement>("input[type=radio]").forEach((radio, i) => (radio.checked = props.choices[i]?.value === current()));
  };
  return (
    <div class="set-choices" role="radiogroup" aria-label={props.label}>
      <Index each={props.choices}>
        {(choice) => (
          <label class="set-choice" data-choice={String(choice().value)}>
            <input
              type="radio"
              name={`set-${props.name}`}
              checked={current() === choice().value}
              disabled={choice().disabled}
              onChange={(event) => {
                const done = props.onWrite ? props.onWrite(choice().value) : props.writer.write(props.name, choice().value);
                if (!done) restore(event.currentTarget);
              }}
            />
            <span>{tr().tt(choice().labelKey, choice().params)}</span>
          </label>
        )}
      </Index>
    </div>
  );
}
