// The summary panel: today's progress, the streak, this week against last, points, what is overdue and what is
// due today, for the current scope. Locked lists are left out of every number.
import { createMemo, For, Show } from "solid-js";
import { dashboardFigures } from "../../domain/dashboard";
import { addDays, localDateOf } from "../../domain/dates";
import type { Feedback } from "../feedback/feedback";
import { scopeOf } from "../../domain/route";
import type { Router } from "../shell/router";
import { useTranslator } from "../translatorContext";
import type { WorkspaceData } from "../workspace/workspaceData";
import { createCompletions, dashboardInputOf, rowsInScope } from "./viewKit";
import { YourWeek } from "../ai/YourWeek";
import "./views.css";

const DUE_TODAY_SHOWN = 4;

export function SummaryPanel(props: { router: Router; data: WorkspaceData; feedback: Feedback; onClose: () => void }) {
  const tr = useTranslator();
  const scope = () => scopeOf(props.router.route());
  const completions = createCompletions(props.data);
  const figures = createMemo(() => dashboardFigures(dashboardInputOf(props.data, completions(), tr().week, scope())).summary);
  const dueToday = createMemo(() => {
    const today = localDateOf(props.data.now());
    return rowsInScope(props.data.model(), scope())
      .filter((row) => row.task.status !== "done" && row.task.dueDate === today && (row.task.parentId === null || row.task.dueDate))
      .sort((a, b) => tr().compare(a.task.title, b.task.title));
  });
  // The week's titles for the AI summary: open tasks due this week and tasks done this week.
  const weekTasks = createMemo(() => {
    const today = localDateOf(props.data.now());
    const weekAgo = localDateOf(props.data.now() - 7 * 86_400_000);
    return rowsInScope(props.data.model(), scope())
      .map((row) => row.task)
      .filter((t) => (t.status === "done" ? (t.completedAt ?? "") >= weekAgo : t.dueDate !== null && t.dueDate >= weekAgo && t.dueDate <= addDays(today, 7)))
      .slice(0, 40);
  });
  const project = () => props.data.model().projects.find((p) => p.project.id === scope())?.project.name;
  const anyLocked = () => props.data.model().lists.some((entry) => entry.lock !== "none");
  const nothing = () => {
    const s = figures();
    return completions().length === 0 && s.streak === 0 && s.doneThisWeek === 0 && s.doneLastWeek === 0 && s.today.done === 0;
  };
  const diff = () => figures().doneThisWeek - figures().doneLastWeek;
  const review = () => props.router.navigate({ view: "upcoming", ...(scope() !== undefined ? { scope: scope()! } : {}) });
  return (
    <section class="summary" aria-label={tr().tt("sum.title")} data-summary-panel>
      <header class="summary__head">
        <h2>{tr().tt("sum.title")}</h2>
        <button type="button" class="btn" data-action="close-summary" onClick={props.onClose}>
          {tr().tt("sum.close")}
        </button>
      </header>
      <p class="summary__scope">
        {tr().tt("view.scope")} <bdi>{project() ?? tr().tt("view.allProjects")}</bdi>
      </p>
      <Show when={anyLocked()}>
        <p class="summary__note" title={tr().tt("view.lockedNotCountedTip")}>
          {tr().tt("view.lockedNotCounted")}
        </p>
      </Show>
      <Show
        when={!nothing()}
        fallback={
          <div class="empty-state empty-state--inline" data-summary-empty>
            <h3 class="empty-state__title">{tr().tt("sum.nothingTitle")}</h3>
            <p class="empty-state__body">{tr().tt("sum.nothingBody")}</p>
          </div>
        }
      >
        <dl class="summary__facts">
          <dt>{tr().tt("date.today")}</dt>
          <dd data-sum="today">{tr().tt("sum.todayDone", { done: figures().today.done, total: figures().today.total })}</dd>
          <dt title={tr().tt("sum.streakTip")}>{tr().tt("sum.streak")}</dt>
          <dd data-sum="streak">{tr().fmt.num(figures().streak)}</dd>
          <dt>{tr().tt("dash.doneThisWeek")}</dt>
          <dd data-sum="week">
            {tr().fmt.num(figures().doneThisWeek)}{tr().tt("view.sep")}{diff() === 0 ? tr().tt("dash.sameAsLast") : tr().tt(diff() > 0 ? "dash.moreThanLast" : "dash.fewerThanLast", { n: Math.abs(diff()) })}
          </dd>
          <dt>{tr().tt("sum.points")}</dt>
          <dd data-sum="points">
            {tr().fmt.num(figures().pointsThisWeek)}{tr().tt("view.sep")}{tr().tt("sum.stillOpen", { n: figures().openPoints })}
          </dd>
        </dl>
      </Show>
      <h3>{tr().tt("dash.overdue")}</h3>
      <p data-sum="overdue">
        {tr().fmt.num(figures().overdue)}{" "}
        <Show when={figures().overdue > 0}>
          <button type="button" class="btn btn--link" onClick={review}>
            {tr().tt("sum.review")}
          </button>
        </Show>
      </p>
      <h3>{tr().tt("dash.dueToday")}</h3>
      <ul class="summary__due" data-sum="dueToday">
        <For each={dueToday().slice(0, DUE_TODAY_SHOWN)}>
          {(row) => (
            <li data-task-id={row.task.id}>
              <button type="button" class="btn btn--link" onClick={() => props.router.openTask(row.task.id)}>
                <bdi>{row.task.title}</bdi>
              </button>
            </li>
          )}
        </For>
      </ul>
      <Show when={dueToday().length > DUE_TODAY_SHOWN}>
        <button type="button" class="btn btn--link" onClick={review}>
          {tr().tt("sum.showAll", { n: dueToday().length })}
        </button>
      </Show>
      <Show when={props.data.ai}>
        {(ai) => <YourWeek ai={ai()} week={() => ({ doneThisWeek: figures().doneThisWeek, overdue: figures().overdue, tasks: weekTasks() })} excluded={() => props.data.model().aiExcludedTasks} openSettings={() => props.router.navigate({ view: "settings", section: "ai" })} />}
      </Show>
    </section>
  );
}
