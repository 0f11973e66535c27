// The editor's Time card: the time spent on the task and how it compares with the estimate.
import { createSignal, onCleanup, Show } from "solid-js";
import { segmentSeconds } from "../../timer/machine";
import { clockSeconds, timerDisplay } from "../../timer/display";
import type { TimerActions } from "../security/securityActions";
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

export function TimeCard(props: { task: Task; extras: TaskExtras | null; timer?: TimerActions }) {
  const tr = useTranslator();
  // The clock moves once a second while this task's timer runs.
  const [now, setNow] = createSignal(new Date().toISOString());
  const tick = setInterval(() => setNow(new Date().toISOString()), 1000);
  onCleanup(() => clearInterval(tick));
  const mine = () => (props.timer?.row()?.taskId === props.task.id ? props.timer.row() : null);
  // Adjustments may be negative: the entries add up, floored at zero, plus the running segment.
  const entries = () =>
    props.timer ? props.timer.entriesOf(props.task.id) : Math.max(0, (props.extras?.timeEntries ?? []).reduce((sum, entry) => sum + entry.seconds, 0));
  const spent = () => entries() + (mine() ? segmentSeconds(mine()!, now()) : 0);
  const [editing, setEditing] = createSignal<string | null>(null);
  const [editError, setEditError] = createSignal(false);
  const saveSpent = async (event: Event) => {
    event.preventDefault();
    const seconds = tr().parse.duration(editing() ?? "");
    if (seconds === null || !props.timer) return void setEditError(true);
    setEditError(false);
    if (await props.timer.editSpent(props.task.id, Math.round(seconds))) setEditing(null);
  };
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
      <Show when={props.timer}>
        {(timer) => (
          <div class="field timer-controls" data-timer-display={timerDisplay(mine(), now(), { spentSeconds: spent(), estimateSeconds: props.task.estimateSeconds })}>
            <Show
              when={mine()}
              fallback={
                <>
                  <button type="button" class="btn" data-action="timer-start" onClick={() => timer().start(props.task.id, "card")}>
                    {tr().tt("timer.start")}
                  </button>
                  <button type="button" class="btn btn--ghost" data-action="focus-start" onClick={() => timer().startFocus(props.task.id)}>
                    {tr().tt("timer.startFocus")}
                  </button>
                </>
              }
            >
              {(row) => (
                <>
                  <span class="field-value" data-timer-clock>
                    {tr().fmt.clock(clockSeconds(row(), now()))}
                  </span>
                  <Show
                    when={row().state === "running"}
                    fallback={
                      <button type="button" class="btn" data-action="timer-resume" onClick={() => timer().resume(props.task.id)}>
                        {tr().tt("timer.resume")}
                      </button>
                    }
                  >
                    <button type="button" class="btn" data-action="timer-pause" onClick={() => timer().pause(props.task.id)}>
                      {tr().tt("timer.pause")}
                    </button>
                  </Show>
                  <button type="button" class="btn" data-action="timer-stop" onClick={() => timer().stop(props.task.id)}>
                    {tr().tt("timer.stop")}
                  </button>
                </>
              )}
            </Show>
            <Show
              when={editing() !== null}
              fallback={
                <button type="button" class="btn btn--link" data-action="edit-spent" onClick={() => setEditing(String(Math.round(spent() / 60)))}>
                  {tr().tt("timer.editTime")}
                </button>
              }
            >
              <form onSubmit={(event) => void saveSpent(event)}>
                <label class="field">
                  <span class="field__label">{tr().tt("timer.editTimeLabel")}</span>
                  <input class="input" data-spent-input value={editing() ?? ""} onInput={(event) => setEditing(event.currentTarget.value)} />
                </label>
                <Show when={editError()}>
                  <p class="field-error" role="alert">
                    {tr().tt("timer.editTimeInvalid")}
                  </p>
                </Show>
              </form>
            </Show>
          </div>
        )}
      </Show>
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
