// "Your week" of the summary panel: a short summary of the week written by the AI provider, asked for with
// Refresh (after consent where the provider needs it). The last text is kept for the window; locked tasks are
// never sent. With the assistant off it points to the AI settings.
import { createRoot, createSignal, onCleanup, Show } from "solid-js";
import type { Assistant } from "../../ai/assistant";
import { summaryRequest, type AiLang } from "../../ai/requests";
import { createFlow, type FlowState } from "../../ai/suggest";
import type { Task } from "../../domain/model";
import { useTranslator } from "../translatorContext";
import { providerName as nameOf } from "./providerName";
import "./ai.css";

// The last summary of this window, kept while the panel is closed.
const [lastText, setLastText] = createRoot(() => createSignal<string | null>(null));

export interface YourWeekProps {
  ai: Assistant;
  week: () => { doneThisWeek: number; overdue: number; tasks: readonly Pick<Task, "id" | "title">[] };
  excluded: () => ReadonlySet<string>;
  openSettings: () => void;
}

export function YourWeek(props: YourWeekProps) {
  const tr = useTranslator();
  const flow = createFlow<string>(props.ai);
  const [state, setState] = createSignal<FlowState<string>>(flow.state());
  onCleanup(
    flow.subscribe((next) => {
      setState(next);
      if (next.kind === "done") setLastText(next.result);
    }),
  );
  onCleanup(() => flow.cancel());
  const lang = (): AiLang => (tr().language === "ar" ? "ar" : "en");
  const providerName = () => nameOf(props.ai, tr());
  const refresh = () =>
    void flow.start({
      cloud: (signal) => props.ai.summary(summaryRequest(props.week(), { lang: lang(), privacy: { excluded: props.excluded() } }), signal),
    });
  const line = (key: string, params?: Record<string, string>) => (
    <p class="set-note" role="status">
      {tr().tt(key, params)}
    </p>
  );
  const body = () => {
    const s = state();
    if (props.ai.provider() === "off" || s.kind === "off") return line("ai.week.off");
    switch (s.kind) {
      case "thinking":
        return line("ai.week.summarizing");
      case "consent":
        return (
          <div data-ai-state="consent">
            {line("ai.week.consent", { provider: providerName() })}
            <button type="button" class="btn btn--primary" data-action="ai-allow" onClick={() => void flow.allow()}>
              {tr().tt("ai.allow")}
            </button>
            <button type="button" class="btn" data-action="ai-cancel" onClick={() => flow.cancel()}>
              {tr().tt("ai.cancel")}
            </button>
          </div>
        );
      case "quota":
        return line("ai.quotaUnknown");
      case "notConfigured":
        return line(props.ai.provider() === "demo" ? "ai.week.demo" : "ai.notConfigured");
      case "offline":
        return line("ai.offline");
      case "error":
      case "provider":
      case "locked":
        return line("ai.week.error");
      default:
        return null;
    }
  };
  return (
    <section class="summary__week" data-your-week data-ai-state={state().kind}>
      <h3>{tr().tt("ai.week.title")}</h3>
      <div aria-live="polite">
        {body()}
        <Show when={props.ai.provider() !== "off" && state().kind !== "thinking" && state().kind !== "consent"}>
          <Show when={lastText()} fallback={state().kind === "idle" ? line("ai.week.idle", { provider: providerName() }) : null}>
            {(text) => (
              <>
                <p class="summary__week-text" dir="auto">{text()}</p>
                {line("ai.week.written", { provider: providerName() })}
              </>
            )}
          </Show>
        </Show>
      </div>
      <Show
        when={props.ai.provider() !== "off"}
        fallback={
          <button type="button" class="btn" data-action="ai-settings" onClick={props.openSettings}>
            {tr().tt("ai.settings")}
          </button>
        }
      >
        <button type="button" class="btn" data-action="ai-week-refresh" disabled={state().kind === "thinking"} onClick={refresh}>
          {tr().tt(state().kind === "error" || state().kind === "provider" ? "ai.retry" : "ai.week.refresh")}
        </button>
      </Show>
    </section>
  );
}
