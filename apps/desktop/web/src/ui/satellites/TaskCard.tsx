// A task on a sticky note: its title, a line with the due date and importance, two lines of notes, then
// "Start timer" and "Complete"; a task that is done says so, with Close and Keep.
import { createSignal, Show } from "solid-js";
import { canWrite, type TaskRow } from "../../domain/readModel";
import { useTranslator } from "../translatorContext";
import { useSatellite } from "./satelliteContext";

export function TaskCard(props: { row: TaskRow; children?: unknown }) {
  const ctx = useSatellite();
  const tr = useTranslator();
  const [kept, setKept] = createSignal(false);
  const task = () => props.row.task;
  const writable = () => canWrite(props.row.access);
  const meta = () => {
    const due = task().dueDate ? tr().fmt.rel(task().dueDate!) : null;
    const level = tr().tt(`level.${task().importance}`);
    return due ? tr().tt("sat.dueLine", { due, level }) : tr().tt("sat.levelLine", { level });
  };
  const complete = async () => {
    const outcome = await ctx.data.run("sticky.setStatus", { taskId: task().id, status: "done" });
    if (!outcome.ok) ctx.feedback.genericError("sticky");
  };
  return (
    <article class="sat-card" data-task-card={task().id}>
      <h2 class="sat-card__title">
        <bdi dir="auto" class="u">
          {task().title}
        </bdi>
      </h2>
      <p class="sat-card__meta">{meta()}</p>
      <Show when={task().notes}>
        <p class="sat-card__notes" dir="auto">
          {task().notes}
        </p>
      </Show>
      <Show
        when={task().status === "done" && !kept()}
        fallback={
          <div class="sat-card__actions">
            <button type="button" class="btn" data-action="start-timer" disabled={!writable()} onClick={() => void ctx.timer.start(task().id)}>
              {tr().tt("sat.startTimer")}
            </button>
            <button type="button" class="btn btn--primary" data-action="complete" data-primary disabled={!writable() || task().status === "done"} onClick={() => void complete()}>
              {tr().tt("sat.complete")}
            </button>
          </div>
        }
      >
        <div class="sat-card__done" role="status" data-completed>
          <span>{tr().tt("sat.completed")}</span>
          <button type="button" class="btn" data-action="close-done" onClick={() => ctx.close()}>
            {tr().tt("common.close")}
          </button>
          <button type="button" class="btn" data-action="keep" onClick={() => setKept(true)}>
            {tr().tt("sat.keep")}
          </button>
        </div>
      </Show>
      {props.children as never}
    </article>
  );
}
