// The timer's card in a corner of the window (the main window and task windows): a running focus session
// with the time left, Pause or Resume and End; its end with "Start break" and "Keep going"; an idle pause
// with "Keep the time". It never blocks the page under it; the close button puts this card away here.
import { createSignal, onCleanup, Show } from "solid-js";
import type { Id } from "../../domain/model";
import type { TimerActions } from "../security/securityActions";
import { useTranslator } from "../translatorContext";
import { timerCard } from "./timerCard";
import "./timer.css";

export function TimerOverlay(props: { timer: TimerActions; now(): number; titleOf(taskId: Id): string | null }) {
  const tr = useTranslator();
  const [now, setNow] = createSignal(props.now());
  const tick = setInterval(() => setNow(props.now()), 1000);
  onCleanup(() => clearInterval(tick));
  const [putAway, setPutAway] = createSignal<ReadonlySet<string>>(new Set());
  const card = () => {
    const next = timerCard(props.timer.row(), new Date(now()).toISOString());
    return next && !putAway().has(next.key) ? next : null;
  };
  const focusCard = () => {
    const shown = card();
    return shown?.kind === "focus" ? shown : null;
  };
  const idleCard = () => {
    const shown = card();
    return shown?.kind === "idle" ? shown : null;
  };
  const away = (key: string) => setPutAway((keys) => new Set([...keys, key]));
  const title = (taskId: Id) => props.titleOf(taskId) ?? tr().tt("lock.hiddenTask");
  return (
    <Show when={card()}>
      {(shown) => (
        <section class="timer-card" data-card={shown().kind} role="region" aria-label={tr().tt(shown().kind === "idle" ? "os.idleTitle" : "focus.title")}>
          <header class="timer-card__head">
            <h2 class="timer-card__title">{tr().tt(shown().kind === "idle" ? "os.idleTitle" : shown().kind === "ended" ? "focus.timeUp" : "focus.title")}</h2>
            <button type="button" class="btn btn--ghost btn--small" data-action="timer-card-close" aria-label={tr().tt("common.close")} onClick={() => away(shown().key)}>
              ×
            </button>
          </header>
          <p class="timer-card__task">
            <bdi dir="auto">{title(shown().taskId)}</bdi>
          </p>
          <Show when={focusCard()}>
            {(focus) => (
              <>
                <p class="timer-card__clock" role="timer" aria-live="off">
                  {tr().tt("focus.remaining", { time: tr().fmt.clock(focus().remainingS) })}
                </p>
                <span class="timer-card__bar" aria-hidden="true">
                  <span class="timer-card__fill" style={{ "inline-size": `${Math.round(focus().progress * 100)}%` }} />
                </span>
                <div class="timer-card__actions">
                  <button
                    type="button"
                    class="btn btn--small"
                    data-action={focus().running ? "focus-pause" : "focus-resume"}
                    onClick={() => (focus().running ? props.timer.pause(focus().taskId) : props.timer.resume(focus().taskId))}
                  >
                    {tr().tt(focus().running ? "timer.pause" : "timer.resume")}
                  </button>
                  <button type="button" class="btn btn--small" data-action="focus-end" onClick={() => props.timer.stop(focus().taskId)}>
                    {tr().tt("focus.end")}
                  </button>
                </div>
              </>
            )}
          </Show>
          <Show when={shown().kind === "ended"}>
            <p role="status">{tr().tt("focus.ended")}</p>
            <div class="timer-card__actions">
              <button type="button" class="btn btn--small" data-action="start-break" onClick={() => away(shown().key)}>
                {tr().tt("focus.startBreak")}
              </button>
              <button type="button" class="btn btn--small" data-primary data-action="keep-going" onClick={() => props.timer.resume(shown().taskId)}>
                {tr().tt("focus.keepGoing")}
              </button>
              <button type="button" class="btn btn--small" data-action="focus-end" onClick={() => props.timer.stop(shown().taskId)}>
                {tr().tt("focus.end")}
              </button>
            </div>
          </Show>
          <Show when={idleCard()}>
            {(idle) => (
              <>
                <p role="status">{tr().tt("timer.idleStopped", { n: idle().awayMin })}</p>
                <div class="timer-card__actions">
                  <button type="button" class="btn btn--small" data-primary data-action="keep-time" onClick={() => props.timer.keepIdle(idle().taskId)}>
                    {tr().tt("timer.keepTime")}
                  </button>
                  <button type="button" class="btn btn--small" data-action="discard-idle" onClick={() => props.timer.discardIdle(idle().taskId)}>
                    {tr().tt("os.discard")}
                  </button>
                  <button type="button" class="btn btn--small" data-action="idle-resume" onClick={() => props.timer.resume(idle().taskId)}>
                    {tr().tt("timer.resume")}
                  </button>
                </div>
              </>
            )}
          </Show>
        </section>
      )}
    </Show>
  );
}
