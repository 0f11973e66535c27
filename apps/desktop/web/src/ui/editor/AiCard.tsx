// The editor's AI card: "Suggest sub-tasks" and "Suggest priority", with every state of a request (consent,
// thinking with Cancel, locked, offline, quota, not configured, errors with Try again) and the results to pick
// and apply. Answers are shown as text only. Hidden while the assistant is off.
import { createSignal, For, onCleanup, Show, type JSX } from "solid-js";
import type { Assistant } from "../../ai/assistant";
import type { PriorityAnswer } from "../../ai/answers";
import { subtasksRequest, priorityRequest, type AiLang } from "../../ai/requests";
import { createFlow, demoAnswers, withPicks, type Flow, type FlowState, type Picks } from "../../ai/suggest";
import { localDateOf } from "../../domain/dates";
import { quadrantOf, type Task } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import { useTranslator } from "../translatorContext";
import { providerName as nameOf } from "../ai/providerName";
import "../ai/ai.css";

export interface AiCardProps {
  task: Task;
  model: ReadModel;
  ai: Assistant;
  writable: boolean;
  run: (name: string, input: unknown) => Promise<boolean>;
  openSettings?: () => void;
}

function useFlow<R>(flow: Flow<R>) {
  const [state, setState] = createSignal<FlowState<R>>(flow.state());
  onCleanup(flow.subscribe(setState));
  onCleanup(() => flow.cancel());
  return state;
}

export function AiCard(props: AiCardProps) {
  const tr = useTranslator();
  const [provider, setProvider] = createSignal(props.ai.provider());
  const lang = (): AiLang => (tr().language === "ar" ? "ar" : "en");
  const today = () => localDateOf(Date.now());
  const subtasks = createFlow<Picks>(props.ai);
  const priority = createFlow<PriorityAnswer>(props.ai);
  const subState = useFlow(subtasks);
  const prioState = useFlow(priority);
  const [active, setActive] = createSignal<"subtasks" | "priority" | null>(null);
  // The provider can change in the settings while the editor is open.
  const poll = setInterval(() => setProvider(props.ai.provider()), 1000);
  onCleanup(() => clearInterval(poll));

  const privacy = () => ({ excluded: props.model.aiExcludedTasks });
  const locked = () => privacy().excluded.has(props.task.id);
  const children = () => props.model.tasks.map((row) => row.task).filter((t) => t.parentId === props.task.id);
  const demo = () => demoAnswers(props.task, lang(), today());

  const suggestSubtasks = () => {
    setActive("subtasks");
    priority.reset();
    void subtasks.start({
      locked,
      demo: () => demo().subtasks(),
      cloud: async (signal) => {
        const body = subtasksRequest(props.task, children(), { lang: lang(), today: today(), privacy: privacy() });
        if (!body) throw new Error("not sendable");
        return withPicks(await props.ai.subtasks(body, signal));
      },
    });
  };
  const suggestPriority = () => {
    setActive("priority");
    subtasks.reset();
    void priority.start({
      locked,
      demo: () => demo().priority(),
      cloud: async (signal) => {
        const body = priorityRequest(props.task, { lang: lang(), today: today(), privacy: privacy() });
        if (!body) throw new Error("not sendable");
        return props.ai.priority(body, signal);
      },
    });
  };
  const current = (): FlowState<unknown> => (active() === "priority" ? prioState() : active() === "subtasks" ? subState() : { kind: "idle" });
  const flow = () => (active() === "priority" ? priority : subtasks);
  const retry = () => (active() === "priority" ? suggestPriority() : suggestSubtasks());
  const providerName = () => nameOf(props.ai, tr());

  const [picks, setPicks] = createSignal<boolean[]>([]);
  const results = (): Picks | null => {
    const state = subState();
    return state.kind === "done" ? state.result : null;
  };
  const pickedTitles = () => {
    const r = results();
    if (!r) return [];
    const chosen = picks().length === r.titles.length ? picks() : r.picked;
    return r.titles.filter((_, i) => chosen[i]);
  };
  const togglePick = (i: number) => {
    const r = results()!;
    const chosen = picks().length === r.titles.length ? [...picks()] : [...r.picked];
    chosen[i] = !chosen[i];
    setPicks(chosen);
  };
  const addPicked = async () => {
    const titles = pickedTitles();
    if (titles.length === 0) return;
    if (await props.run("ai.addSubtasks", { parentId: props.task.id, titles })) {
      subtasks.reset();
      setPicks([]);
      setActive(null);
    }
  };
  const quadrantLabel = (answer: PriorityAnswer) => tr().tt(`filter.prio.${quadrantOf(answer.importance, answer.urgency)}`);
  const applyPriority = async (answer: PriorityAnswer) => {
    if (await props.run("ai.applyPriority", { taskId: props.task.id, importance: answer.importance, urgency: answer.urgency, label: quadrantLabel(answer) })) {
      priority.reset();
      setActive(null);
    }
  };

  const note = (key: string, params?: Record<string, string>, extra?: JSX.Element) => (
    <div class="ai-state" data-ai-state={current().kind}>
      <p class="set-note" role="status">
        {tr().tt(key, params)}
      </p>
      {extra}
    </div>
  );

  const body = () => {
    const state = current();
    switch (state.kind) {
      case "thinking":
        return note(
          "ai.thinking",
          undefined,
          <button type="button" class="btn" data-action="ai-cancel" onClick={() => flow().cancel()}>
            {tr().tt("ai.cancel")}
          </button>,
        );
      case "consent":
        return (
          <div class="ai-state" data-ai-state="consent" role="group" aria-label={tr().tt("ai.consentTitle", { provider: providerName() })}>
            <p class="ai-consent__title">{tr().tt("ai.consentTitle", { provider: providerName() })}</p>
            <p class="set-note">{tr().tt("ai.consentBody")}</p>
            <button type="button" class="btn btn--primary" data-action="ai-allow" onClick={() => void flow().allow()}>
              {tr().tt("ai.allow")}
            </button>
            <button type="button" class="btn" data-action="ai-cancel" onClick={() => flow().cancel()}>
              {tr().tt("ai.cancel")}
            </button>
          </div>
        );
      case "offline":
        return note("ai.offline");
      case "locked":
        return note("ai.locked");
      case "quota": {
        const at = state.resetsAt;
        if (!at) return note("ai.quotaUnknown");
        const when = new Date(Date.parse(at));
        const time = `${String(when.getHours()).padStart(2, "0")}:${String(when.getMinutes()).padStart(2, "0")}`;
        return note("ai.quota", { at: `${tr().fmt.date(localDateOf(when.getTime()))} ${tr().fmt.time(time)}` });
      }
      case "notConfigured":
      case "off":
        return note(
          "ai.notConfigured",
          undefined,
          <Show when={props.openSettings}>
            <button type="button" class="btn" data-action="ai-settings" onClick={() => props.openSettings?.()}>
              {tr().tt("ai.settings")}
            </button>
          </Show>,
        );
      case "provider":
      case "error":
        return note(
          state.kind === "provider" ? "ai.providerDown" : "ai.error",
          undefined,
          <button type="button" class="btn" data-action="ai-retry" onClick={retry}>
            {tr().tt("ai.retry")}
          </button>,
        );
      case "done":
        return active() === "priority" ? priorityResult(state.result as PriorityAnswer) : subtaskResults(state.result as Picks);
      default:
        return null;
    }
  };

  const subtaskResults = (r: Picks) =>
    r.titles.length === 0 ? (
      note("ai.empty")
    ) : (
      <div class="ai-state" data-ai-state="results">
        <ul class="ai-results">
          <For each={r.titles}>
            {(title, i) => (
              <li>
                <label>
                  <input
                    type="checkbox"
                    data-ai-pick={i()}
                    checked={(picks().length === r.titles.length ? picks() : r.picked)[i()]}
                    onChange={() => togglePick(i())}
                  />{" "}
                  <span class="ai-results__title" dir="auto">{title}</span>
                </label>
              </li>
            )}
          </For>
        </ul>
        <button type="button" class="btn btn--primary" data-action="ai-add" disabled={!props.writable || pickedTitles().length === 0} onClick={() => void addPicked()}>
          {tr().tt("ai.addPicked", { n: pickedTitles().length })}
        </button>
        <button type="button" class="btn" data-action="ai-dismiss" onClick={() => (subtasks.reset(), setActive(null))}>
          {tr().tt("ai.dismiss")}
        </button>
      </div>
    );

  const priorityResult = (answer: PriorityAnswer) => (
    <div class="ai-state" data-ai-state="priority">
      <p class="ai-priority">{tr().tt("ai.priorityIs", { q: quadrantLabel(answer) })}</p>
      <p class="set-note ai-reason" dir="auto">{answer.reason}</p>
      <button type="button" class="btn btn--primary" data-action="ai-apply" disabled={!props.writable} onClick={() => void applyPriority(answer)}>
        {tr().tt("ai.applyPriority")}
      </button>
      <button type="button" class="btn" data-action="ai-dismiss" onClick={() => (priority.reset(), setActive(null))}>
        {tr().tt("ai.dismiss")}
      </button>
    </div>
  );

  return (
    <Show when={provider() !== "off"}>
      <section class="card" id="editor-card-ai" aria-labelledby="editor-ai">
        <h3 id="editor-ai" class="card__title" tabIndex={-1}>
          {tr().tt("ai.card.title")}
        </h3>
        <div class="ai-actions">
          <button type="button" class="btn" data-action="ai-subtasks" disabled={current().kind === "thinking"} onClick={suggestSubtasks}>
            {tr().tt("ai.suggestSubtasks")}
          </button>
          <button type="button" class="btn" data-action="ai-priority" disabled={current().kind === "thinking"} onClick={suggestPriority}>
            {tr().tt("ai.suggestPriority")}
          </button>
        </div>
        <div aria-live="polite">{body()}</div>
      </section>
    </Show>
  );
}
