// The editor's Time card: the time spent on the task and how it compares with the estimate.
import { Show } from "solid-js";
import type { Task } from "../../domain/model";
import { useTranslator } from "../translatorContext";
import type { TaskExtras } from "../workspace/workspaceData";

const NEAR_RATIO = 0.8;

/** "near" from 80 % of the estimate, "over" past it. */
export function estimateState(spentSeconds: number, estimateSeconds: number | null): "none" | "under" | "near" | "over" {
  if (estimateSeconds === null || estimateSeconds <= 0) return "none";
  if (spentSeconds > estimateSeconds) return "over";
  return spentSeconds >= estimateSeconds * NEAR_RATIO ? "near" : "under";
}

export function TimeCard(props: { task: Task; extras: TaskExtras | null }) {
  const tr = useTranslator();
  const spent = () => (props.extras?.timeEntries ?? []).reduce((sum, entry) => sum + Math.max(0, entry.seconds), 0);
  const state = () => estimateState(spent(), props.task.estimateSeconds);
  return (
    <section class="card" id="editor-card-time" aria-labelledby="editor-time">
      <h3 id="editor-time" class="card__title" tabIndex={-1}>
        {tr().tt("editor.time")}
      </h3>
      <div class="field">
        <span class="field__label">{tr().tt("editor.timeSpent")}</span>
        <span class="field-value" data-time-spent={spent()}>
          {tr().fmt.clock(spent())}
        </span>
      </div>
      <div class="field">
        <span class="field__label">{tr().tt("editor.timeVsEstimate")}</span>
        <Show when={state() !== "none"} fallback={<span class="field-hint">{tr().tt("editor.addEstimateToCompare")}</span>}>
          <span class="field-value" data-estimate-state={state()}>
            {tr().tt("editor.ofEstimate", { est: tr().fmt.dur((props.task.estimateSeconds ?? 0) / 60) })}
            <Show when={state() === "near"}> · {tr().tt("editor.nearEstimate")}</Show>
            <Show when={state() === "over"}> · {tr().tt("editor.overEstimate", { d: tr().fmt.dur((spent() - (props.task.estimateSeconds ?? 0)) / 60) })}</Show>
          </span>
        </Show>
      </div>
    </section>
  );
}
