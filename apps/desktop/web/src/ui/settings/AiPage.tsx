// AI assistant: what it does, where suggestions come from and the consent to send task text.
import { createSignal, onCleanup, onMount, Show } from "solid-js";
import type { Assistant, CloudAvailability } from "../../ai/assistant";
import { useTranslator } from "../translatorContext";
import { ChoiceControl } from "./ChoiceControl";
import { SettingRow } from "./SettingRow";
import type { SettingWriter } from "./settingWriter";

export function AiPage(props: { writer: SettingWriter; now: () => number; ai?: Assistant; openPlan?: () => void }) {
  const tr = useTranslator();
  const w = props.writer;
  const consent = () => w.value<string | null>("aiConsentAt");
  // The cloud availability, checked once per window when the page asks.
  const [availability, setAvailability] = createSignal<CloudAvailability>(props.ai?.state().availability ?? "needsSource");
  onMount(() => {
    if (!props.ai) return;
    onCleanup(props.ai.subscribe((state) => setAvailability(state.availability)));
    void props.ai.check();
  });
  const sourceName = () => {
    const name = props.ai?.providerName();
    return !name || "key" in name ? tr().tt("app.online") : name.label;
  };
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
            // The cloud provider is the AI service of the open source's server.
            { value: "cloud", labelKey: "set.ai.cloud", disabled: !props.ai || (availability() === "needsSource" && w.value<string>("aiProvider") !== "cloud") },
          ]}
        />
        <p class="set-note" data-ai-availability={availability()}>
          {w.value<string>("aiProvider") === "cloud" && availability() !== "needsSource" ? tr().tt("set.ai.cloudFrom", { source: sourceName() }) : tr().tt("set.ai.cloudD")}
        </p>
        <Show when={props.openPlan && w.value<string>("aiProvider") === "cloud"}>
          <button type="button" class="btn" data-action="ai-plan" onClick={() => props.openPlan?.()}>
            {tr().tt("ai.plan.title")}
          </button>
        </Show>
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
