// One setting: its label and description beside its control. The row is a "#row" target of the settings links.
import { Show, type JSX } from "solid-js";
import type { MessageParams } from "../../i18n/translator";
import { useTranslator } from "../translatorContext";

export function SettingRow(props: { id: string; labelKey: string; descriptionKey?: string | null; descriptionParams?: MessageParams; children?: JSX.Element; control?: string }) {
  const tr = useTranslator();
  const labelId = `set-${props.id}-label`;
  return (
    <div class="set-row" data-row={props.id} id={`row-${props.id}`} role="group" aria-labelledby={labelId}>
      <div class="set-row__text">
        <span class="set-row__label" id={labelId}>
          {tr().tt(props.labelKey)}
        </span>
        <Show when={props.descriptionKey}>{(key) => <span class="set-row__description">{tr().tt(key(), props.descriptionParams)}</span>}</Show>
      </div>
      <div class="set-row__control">{props.children}</div>
    </div>
  );
}
