// The timer window: one line with the timer's state and its controls. Its height follows its content.
import { createMemo, createSignal, Match, Show, Switch } from "solid-js";
import { canWrite, rowOf } from "../../domain/readModel";
import { useTranslator } from "../translatorContext";
import { useSatellite } from "./satelliteContext";
import type { SatelliteMenuItem } from "./satelliteMenu";
import { taskMenuItems } from "./taskMenu";
import type { OpenMenu } from "./SatelliteRows";

const clockText = (seconds: number) => {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const mm = String(Math.floor((s % 3600) / 60)).padStart(2, "0");
  const ss = String(s % 60).padStart(2, "0");
  return h > 0 ? `${h}:${mm}:${ss}` : `${mm}:${ss}`;
};

export function TimerWindow(props: { openMenu: OpenMenu }) {
  const ctx = useSatellite();
  const tr = useTranslator();
  const view = ctx.timer.view;
  const [failed, setFailed] = createSignal(false);
  const found = createMemo(() => (view().taskId ? rowOf(ctx.data.model(), view().taskId!) : null));
  const taskTitle = () => (found()?.visibility === "visible" ? (found()?.row?.task.title ?? null) : null);
  const phase = () => (failed() ? "stopFailed" : view().phase);
  ctx.setTitle(tr().tt("nav.timerWindow"));
  let choose!: HTMLButtonElement;
  let titleButton!: HTMLButtonElement;
  const pickerItems = (): SatelliteMenuItem[] =>
    ctx.data
      .model()
      .tasks.filter((row) => row.visibility === "visible" && canWrite(row.access) && row.task.status !== "done")
      .slice(0, 100)
      .map((row) => ({ kind: "item" as const, id: row.task.id, labelKey: "sat.listName", params: { name: tr().U(row.task.title) }, run: () => ctx.timer.start(row.task.id) }));
  const openPicker = (anchor: HTMLElement) => props.openMenu(anchor, "sat.startOn", undefined, pickerItems());
  ctx.setTools(() => [
    { kind: "item" as const, id: "open-task", labelKey: "sat.openTask", disabled: !taskTitle(), run: () => view().taskId && ctx.data.openTaskWindow?.(view().taskId!) },
    { kind: "item" as const, id: "choose", labelKey: "sat.chooseTask", run: () => openPicker(document.querySelector<HTMLElement>("[data-action='window-options']") ?? document.body) },
  ]);
  const stop = async () => {
    const ok = await ctx.timer.stop().catch(() => false);
    setFailed(!ok);
  };
  const focusLeft = () => Math.max(0, (view().focusS ?? 0) - view().elapsedS);
  const progress = () => (view().focusS ? Math.min(1, view().elapsedS / view().focusS!) : 0);
  const label = () => (taskTitle() ? tr().tt("sat.timerRunningOn", { task: tr().U(taskTitle()!) }) : tr().tt("sat.timerRunning"));
  return (
    <div class="sat-timer" data-phase={phase()} role="group" aria-label={phase() === "idle" ? tr().tt("sat.noTimer") : label()}>
      <Show when={phase() === "focus"}>
        <span class="sat-timer__fill" style={{ "inline-size": `${progress() * 100}%` }} aria-hidden="true" />
      </Show>
      <Switch>
        <Match when={phase() === "idle"}>
          <span class="sat-timer__state">{tr().tt("sat.noTimer")}</span>
          <button ref={choose} type="button" class="btn btn--small" data-primary data-action="choose-task" onClick={() => openPicker(choose)}>
            {tr().tt("sat.chooseTask")}
          </button>
        </Match>
        <Match when={phase() === "stopFailed"}>
          <span class="sat-timer__state" role="alert">
            {tr().tt("sat.stopFailed")}
          </span>
          <button type="button" class="btn btn--small" data-action="retry-stop" onClick={() => void stop()}>
            {tr().tt("common.tryAgain")}
          </button>
        </Match>
        <Match when={true}>
          <Show when={phase() === "running" || phase() === "focus"}>
            <span class="sat-timer__pulse" aria-hidden="true" />
          </Show>
          <span class="sat-timer__clock" data-over={phase() === "over" ? "true" : undefined}>
            <span dir="ltr">{clockText(view().elapsedS)}</span>
          </span>
          <button
            ref={titleButton}
            type="button"
            class="sat-timer__task"
            data-action="task-menu"
            aria-haspopup="menu"
            disabled={!found()?.row}
            onClick={() => found()?.row && props.openMenu(titleButton, "task.actions", { title: tr().U(taskTitle() ?? "") }, taskMenuItems(ctx, tr(), found()!.row!, { listId: null, family: "sub" }))}
          >
            <bdi dir="auto">{taskTitle() ?? tr().tt("sat.timerRunning")}</bdi>
          </button>
          <Switch>
            <Match when={phase() === "focus"}>
              <span class="sat-timer__note" aria-label={tr().tt("sat.focusLeft", { t: clockText(focusLeft()) })}>
                {clockText(focusLeft())}
              </span>
            </Match>
            <Match when={phase() === "over"}>
              <span class="sat-timer__note sat-timer__note--danger">{tr().tt("sat.overEstimate")}</span>
            </Match>
            <Match when={phase() === "paused"}>
              <span class="sat-timer__note">{tr().tt("sat.paused")}</span>
            </Match>
            <Match when={phase() === "idlePaused"}>
              <span class="sat-timer__note">{tr().tt("sat.awayPaused", { n: view().awayMin ?? 0 })}</span>
              <button type="button" class="btn btn--small" data-action="keep-time" onClick={() => void ctx.timer.keepIdleTime()}>
                {tr().tt("sat.keepTime")}
              </button>
            </Match>
            <Match when={phase() === "ended"}>
              <span class="sat-timer__note">{tr().tt("sat.focusDone")}</span>
              <button type="button" class="btn btn--small" data-action="start-break" onClick={() => void ctx.timer.startBreak()}>
                {tr().tt("sat.startBreak")}
              </button>
              <button type="button" class="btn btn--small" data-action="keep-going" onClick={() => void ctx.timer.keepGoing()}>
                {tr().tt("sat.keepGoing")}
              </button>
            </Match>
          </Switch>
          <Show when={phase() !== "ended"}>
            <button type="button" class="btn btn--small" data-primary data-action={phase() === "paused" || phase() === "idlePaused" ? "resume" : "pause"} onClick={() => void (phase() === "paused" || phase() === "idlePaused" ? ctx.timer.resume() : ctx.timer.pause())}>
              {tr().tt(phase() === "paused" || phase() === "idlePaused" ? "sat.resume" : "sat.pause")}
            </button>
          </Show>
          <button type="button" class="btn btn--small" data-action="stop" onClick={() => void stop()}>
            {tr().tt("sat.stopTimer")}
          </button>
        </Match>
      </Switch>
    </div>
  );
}
