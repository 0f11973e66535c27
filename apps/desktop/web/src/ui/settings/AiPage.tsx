// AI assistant: what it does, where suggestions come from and the consent to send task text.
import { Show } from "solid-js";
import { useTranslator } from "../translatorContext";
import { ChoiceControl } from "./ChoiceControl";
import { SettingRow } from "./SettingRow";
import type { SettingWriter } from "./settingWriter";

export function AiPage(props: { writer: SettingWriter; now: () => number }) {
  const tr = useTranslator();
  const w = props.writer;
  const consent = () => w.value<string | null>("aiConsentAt");
  return (
    <>
      <h2 class="set-heading">{tr().tt("set.ai.does")}</h2>
      <ul class="set-list">
        <li>{tr().tt("set.ai.subtasks")}</li>
        <li>{tr().tt("set.ai.priority")}</li>
        <li>{tr().tt("set.ai.summary")}</li>
      </ul>
      <SettingRow id="provider" labelKey="set.r.ai.provider" descriptionKey="set.r.ai.provider.d">
        <ChoiceControl
          name="aiProvider"
          writer={w}
          label={tr().tt("set.r.ai.provider")}
          choices={[
            { value: "off", labelKey: "set.ai.off" },
            { value: "demo", labelKey: "set.ai.demo" },
            { value: "local", labelKey: "set.ai.local", disabled: true },
            // The cloud provider needs an online account or a server with AI, which this device has not.
            { value: "cloud", labelKey: "set.ai.cloud", disabled: true },
          ]}
        />
        <p class="set-note">{tr().tt("set.ai.cloudD")}</p>
      </SettingRow>
      <SettingRow id="consent" labelKey="set.r.ai.consent" descriptionKey="set.r.ai.consent.d">
        <Show
          when={consent()}
          fallback={
            <>
              <p class="set-note">{tr().tt("set.ai.onlyCloud")}</p>
              <button type="button" class="btn" data-action="ai-allow" disabled={w.value<string>("aiProvider") !== "cloud"} onClick={() => w.write("aiConsentAt", new Date(props.now()).toISOString())}>
                {tr().tt("set.ai.allow")}
              </button>
            </>
          }
        >
          {(at) => (
            <>
              <p class="set-note">{tr().tt("set.ai.allowed", { date: tr().fmt.rel(at().slice(0, 10)) })}</p>
              <button type="button" class="btn" data-action="ai-withdraw" onClick={() => w.write("aiConsentAt", null)}>
                {tr().tt("set.ai.withdraw")}
              </button>
            </>
          )}
        </Show>
      </SettingRow>
    </>
  );
}
