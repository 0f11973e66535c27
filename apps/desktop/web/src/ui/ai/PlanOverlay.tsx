// The Plan with AI overlay: a goal (with an optional finish-by date, "Use my list names" and a list or project to
// put it in) becomes a draft of projects, lists and tasks that the user reviews, edits and saves as one command. Every
// phase is visible: input, consent, loading, review, saved, the quota limit, off, not configured, empty and error.
import { createSignal, For, onCleanup, Show } from "solid-js";
import type { Assistant } from "../../ai/assistant";
import type { PlanDraft } from "../../ai/commands";
import { draftOf, withoutTask } from "../../ai/plan";
import { planRequest, unlockedNames, type AiLang, type PlanTarget } from "../../ai/requests";
import { createFlow, type FlowState } from "../../ai/suggest";
import { localDateOf } from "../../domain/dates";
import type { ReadModel } from "../../domain/readModel";
import { useTranslator } from "../translatorContext";
import { providerName as nameOf } from "./providerName";
import "./ai.css";

export interface PlanOverlayProps {
  goal: string;
  ai: Assistant;
  model: () => ReadModel;
  run: (name: string, input: unknown) => Promise<boolean>;
  onClose: () => void;
}

type Result = { draft: PlanDraft };

export function PlanOverlay(props: PlanOverlayProps) {
  const tr = useTranslator();
  const [goal, setGoal] = createSignal(props.goal);
  const [finishBy, setFinishBy] = createSignal("");
  const [useNames, setUseNames] = createSignal(false);
  // "" for no target, else the kind and the name: "list:Errands", "project:Home".
  const [target, setTarget] = createSignal("");
  const [draft, setDraft] = createSignal<PlanDraft | null>(null);
  const [edited, setEdited] = createSignal(false);
  const [saved, setSaved] = createSignal(false);
  const flow = createFlow<Result>(props.ai);
  const [state, setState] = createSignal<FlowState<Result>>(flow.state());
  onCleanup(flow.subscribe((next) => {
    setState(next);
    if (next.kind === "done") {
      setDraft(next.result.draft);
      setEdited(false);
    }
  }));
  onCleanup(() => flow.cancel());
  const lang = (): AiLang => (tr().language === "ar" ? "ar" : "en");

  const names = () => ({
    lists: props.model().lists.map((e) => ({ name: e.list.title, locked: e.lock !== "none" })),
    projects: props.model().projects.map((e) => ({ name: e.project.name, locked: e.locked })),
  });
  // The picker offers the names the request may carry: a target is sent only with the names.
  const targets = () => ({ lists: unlockedNames(names().lists), projects: unlockedNames(names().projects) });
  const chosenTarget = (): PlanTarget | null => {
    const [kind, ...rest] = target().split(":");
    return kind === "list" || kind === "project" ? { kind, name: rest.join(":") } : null;
  };
  const make = () => {
    setSaved(false);
    void flow.start({
      cloud: async (signal) => {
        const body = planRequest(
          { goal: goal(), today: localDateOf(Date.now()), timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone ?? "UTC", finishBy: finishBy() || null, target: chosenTarget(), useNames: useNames(), names: names() },
          { lang: lang() },
        );
        if (!body) throw new Error("no goal");
        const answer = await props.ai.plan(body, signal);
        const live = {
          lists: props.model().lists.filter((e) => e.lock === "none").map((e) => ({ id: e.list.id, name: e.list.title })),
          projects: props.model().projects.filter((e) => !e.locked).map((e) => ({ id: e.project.id, name: e.project.name })),
        };
        return { draft: draftOf(answer, { lists: body.plan.lists, projects: body.plan.projects }, live) };
      },
    });
  };
  const save = async () => {
    const current = draft();
    if (!current) return;
    if (await props.run("ai.savePlan", { draft: current })) setSaved(true);
  };
  const phase = () => {
    if (saved()) return "saved";
    const s = state();
    switch (s.kind) {
      case "idle":
        return "input";
      case "thinking":
        return "loading";
      case "quota":
        return "limit";
      case "done":
        return draft() && draft()!.tasks.length === 0 ? "empty" : edited() ? "review-edited" : "review";
      case "provider":
        return "error";
      default:
        return s.kind;
    }
  };
  const providerName = () => nameOf(props.ai, tr());
  const editTitle = (key: string, title: string) => {
    setDraft((d) => (d ? { ...d, tasks: d.tasks.map((t) => (t.key === key ? { ...t, title } : t)) } : d));
    setEdited(true);
  };
  const listName = (key: string | null | undefined) => {
    const entry = draft()?.lists.find((l) => l.key === key);
    if (!entry) return "";
    return "id" in entry ? (props.model().lists.find((e) => e.list.id === entry.id)?.list.title ?? "") : entry.name;
  };

  return (
    <div class="ai-plan-backdrop">
      <div class="ai-plan card" role="dialog" aria-modal="true" aria-labelledby="ai-plan-title" data-phase={phase()}>
        <h2 id="ai-plan-title" class="card__title">
          {tr().tt("ai.plan.title")}
        </h2>
        <Show when={phase() === "input" || phase() === "consent"}>
          <label class="field">
            <span class="field__label">{tr().tt("ai.plan.goal")}</span>
            <textarea class="input" data-plan-goal maxLength={2000} value={goal()} onInput={(e) => setGoal(e.currentTarget.value)} />
          </label>
          <label class="field">
            <span class="field__label">{tr().tt("ai.plan.finishBy")}</span>
            <input type="date" class="input" value={finishBy()} onInput={(e) => setFinishBy(e.currentTarget.value)} />
          </label>
          <label class="field">
            <input type="checkbox" data-plan-names checked={useNames()} onChange={(e) => setUseNames(e.currentTarget.checked)} /> {tr().tt("ai.plan.useNames")}
            <span class="set-note">{tr().tt("ai.plan.useNamesD")}</span>
          </label>
          <Show when={useNames()}>
            <label class="field">
              <span class="field__label">{tr().tt("ai.plan.target")}</span>
              <select class="input" data-plan-target value={target()} onChange={(e) => setTarget(e.currentTarget.value)}>
                <option value="">{tr().tt("ai.plan.targetNone")}</option>
                <Show when={targets().lists.length > 0}>
                  <optgroup label={tr().tt("ai.plan.list")}>
                    <For each={targets().lists}>{(name) => <option value={`list:${name}`}>{name}</option>}</For>
                  </optgroup>
                </Show>
                <Show when={targets().projects.length > 0}>
                  <optgroup label={tr().tt("ai.plan.project")}>
                    <For each={targets().projects}>{(name) => <option value={`project:${name}`}>{name}</option>}</For>
                  </optgroup>
                </Show>
              </select>
            </label>
          </Show>
        </Show>
        <div aria-live="polite">
          <Show when={phase() === "consent"}>
            <p>{tr().tt("ai.plan.consent", { provider: providerName() })}</p>
            <button type="button" class="btn btn--primary" data-action="ai-allow" onClick={() => void flow.allow()}>
              {tr().tt("ai.allow")}
            </button>
          </Show>
          <Show when={phase() === "loading"}>
            <p role="status">{tr().tt("ai.plan.loading")}</p>
            <button type="button" class="btn" data-action="ai-cancel" onClick={() => flow.cancel()}>
              {tr().tt("ai.cancel")}
            </button>
          </Show>
          <Show when={phase() === "limit"}>
            <p role="status">{tr().tt("ai.quotaUnknown")}</p>
          </Show>
          <Show when={phase() === "off" || phase() === "notConfigured" || phase() === "locked"}>
            <p role="status">{tr().tt(phase() === "off" ? "ai.plan.off" : "ai.notConfigured")}</p>
          </Show>
          <Show when={phase() === "offline"}>
            <p role="status">{tr().tt("ai.offline")}</p>
          </Show>
          <Show when={phase() === "empty"}>
            <p role="status">{tr().tt("ai.plan.empty")}</p>
          </Show>
          <Show when={phase() === "error"}>
            <p role="alert">{tr().tt("ai.error")}</p>
            <button type="button" class="btn" data-action="ai-retry" onClick={make}>
              {tr().tt("ai.retry")}
            </button>
          </Show>
          <Show when={phase() === "saved"}>
            <p role="status">{tr().tt("ai.plan.savedTitle")}</p>
          </Show>
          <Show when={phase() === "review" || phase() === "review-edited"}>
            <p class="set-note">{tr().tt("ai.plan.review")}</p>
            <ul class="ai-plan__tasks">
              <For each={draft()?.tasks ?? []}>
                {(t) => (
                  <li data-plan-task={t.key} classList={{ "ai-plan__sub": !!t.parentKey }}>
                    <input class="input" value={t.title} maxLength={200} aria-label={tr().tt("ai.plan.goal")} onChange={(e) => editTitle(t.key, e.currentTarget.value)} />
                    <Show when={!t.parentKey}>
                      <span class="set-note">{listName(t.listKey)}</span>
                    </Show>
                    <button type="button" class="btn" aria-label={tr().tt("ai.plan.removeTask", { title: t.title })} onClick={() => (setDraft((d) => (d ? withoutTask(d, t.key) : d)), setEdited(true))}>
                      ×
                    </button>
                  </li>
                )}
              </For>
            </ul>
            <button type="button" class="btn btn--primary" data-action="ai-plan-save" onClick={() => void save()}>
              {tr().tt("ai.plan.save")}
            </button>
          </Show>
        </div>
        <div class="ai-plan__actions">
          <Show when={phase() === "input" || phase() === "review" || phase() === "review-edited" || phase() === "empty" || phase() === "limit"}>
            <button type="button" class="btn" data-action="ai-plan-make" disabled={goal().trim() === ""} onClick={() => (phase() === "input" ? make() : (flow.reset(), setDraft(null)))}>
              {tr().tt(phase() === "input" ? "ai.plan.make" : "ai.plan.discard")}
            </button>
          </Show>
          <button type="button" class="btn" data-action="ai-plan-close" onClick={props.onClose}>
            {tr().tt("ai.plan.close")}
          </button>
        </div>
      </div>
    </div>
  );
}
