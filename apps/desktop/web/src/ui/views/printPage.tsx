// The dashboard's print page: the Now, Next 2 weeks and Trends sections as a plain document of headings, tables
// and sentences, with no controls. It sits beside the application and replaces it only on paper (printPage.css),
// so the live view stays as it is. Every text goes in as a text node: names with markup print as typed.
import { For, onCleanup, Show } from "solid-js";
import { Portal } from "solid-js/web";
import type { DashboardFigures } from "../../domain/dashboard";
import type { LocalDate } from "../../domain/dates";
import type { DashboardPeriod } from "../../domain/route";
import { useTranslator } from "../translatorContext";
import { verdictText, weekDiffText } from "./dashboardTexts";
import "./printPage.css";

export interface DashboardPrintProps {
  figures: DashboardFigures;
  /** The scoped project's name, empty for all projects. */
  scopeName: string;
  period: DashboardPeriod;
  capacity: number;
  today: LocalDate;
  projectName: (id: string | null) => string;
}

type Cells = readonly string[];

export function DashboardPrintPage(props: DashboardPrintProps) {
  const tr = useTranslator();
  const num = (n: number) => tr().fmt.num(n);
  const f = () => props.figures;
  const Table = (table: { id: string; head?: Cells; rows: readonly Cells[] }) => (
    <table class="print-table" data-print-table={table.id}>
      <Show when={table.head}>
        {(head) => (
          <thead>
            <tr>
              <For each={head()}>{(cell) => <th scope="col">{cell}</th>}</For>
            </tr>
          </thead>
        )}
      </Show>
      <tbody>
        <For each={table.rows}>
          {(row) => (
            <tr>
              <th scope="row">{row[0]}</th>
              <For each={row.slice(1)}>{(cell) => <td>{cell}</td>}</For>
            </tr>
          )}
        </For>
      </tbody>
    </table>
  );
  const nowRows = (): Cells[] => {
    const { summary, completion, points } = f();
    return [
      [tr().tt("dash.remaining"), num(f().remaining), tr().tt("dash.remainingTip")],
      [tr().tt("dash.inProgress"), num(f().inProgress), tr().tt("dash.inProgressTip")],
      [tr().tt("dash.overdue"), num(summary.overdue), tr().tt("dash.overdueTip")],
      [tr().tt("dash.doneThisWeek"), num(summary.doneThisWeek), weekDiffText(tr(), f())],
      [tr().tt("dash.completion"), tr().fmt.pct(completion.total ? completion.done / completion.total : 0), tr().tt("dash.doneOf", { done: completion.done, n: completion.total })],
      [tr().tt("dash.dueToday"), num(summary.dueToday), tr().tt("dash.dueTodayTip")],
      [tr().tt("dash.points"), tr().tt("dash.ptsOf", { done: points.done, n: points.total }), ""],
    ];
  };
  // While the page exists, paper shows it alone.
  document.documentElement.classList.add("has-print-page");
  onCleanup(() => document.documentElement.classList.remove("has-print-page"));
  const bucketName = (b: { from: LocalDate; to: LocalDate }) => (b.from === b.to ? tr().fmt.date(b.from, "medium") : tr().fmt.dateRange(b.from, b.to));

  return (
    <Portal mount={document.body} ref={(host: HTMLDivElement) => host.classList.add("print-page")}>
      <article class="print-doc" data-print-page>
        <h1>{tr().tt("dash.printTitle")}</h1>
        <p class="print-doc__line" data-print-line>
          {tr().tt("dash.printLine", { scope: tr().U(props.scopeName || tr().tt("view.allProjects")), date: tr().fmt.date(props.today, "long"), period: tr().tt("dash.lastDays", { n: props.period }) })}
        </p>
        <section data-print-section="now">
          <h2>{tr().tt("dash.now")}</h2>
          <Table id="now" rows={nowRows()} />
        </section>
        <section data-print-section="next">
          <h2>{tr().tt("dash.nextWeeks", { n: 2 })}</h2>
          <h3>{tr().tt("dash.busiest")}</h3>
          <Table
            id="busiest"
            head={[tr().tt("dash.printDay"), tr().tt("dash.printTasksDue"), ""]}
            rows={f().capacity.busiestDays.map((day) => [tr().fmt.date(day.date, "medium"), num(day.due), day.over ? tr().tt("dash.overCapacity") : ""])}
          />
          <p>{tr().tt("dash.capacityButton", { n: props.capacity })}</p>
          <h3>{tr().tt("dash.canFinish")}</h3>
          <p data-print-verdict={f().capacity.verdict}>
            <strong>{tr().tt(`dash.verdict.${f().capacity.verdict}`)}</strong> {verdictText(tr(), f(), props.capacity)}
          </p>
        </section>
        <section data-print-section="trends">
          <h2>{tr().tt("dash.trends")}</h2>
          <h3>{tr().tt(f().weekly ? "dash.completedPerWeek" : "dash.completedPerDay")}</h3>
          <Show when={f().completed.some((b) => b.count > 0)} fallback={<p>{tr().tt("dash.nothingDone")}</p>}>
            <Table
              id="completed"
              head={[tr().tt(f().weekly ? "dash.printWeek" : "dash.printDay"), tr().tt("dash.unit.tasks"), tr().tt("dash.unit.points")]}
              rows={f().completed.map((b) => [bucketName(b), num(b.count), num(b.points)])}
            />
          </Show>
          <p>{tr().tt("dash.onTimeLine", { onTime: f().onTime.onTime, late: f().onTime.late, p: tr().fmt.pct(f().onTime.percent / 100) })}</p>
          <p>{f().timeToFinish ? tr().tt("dash.timeToFinish", { median: f().timeToFinish!.median, avg: f().timeToFinish!.average }) : tr().tt("dash.noFinished")}</p>
          <h3>{tr().tt("dash.pointsPerWeek")}</h3>
          <Show when={!f().noPoints} fallback={<p>{`${tr().tt("dash.noPointsTitle")}${tr().tt("view.sep")}${tr().tt("dash.noPointsBody")}`}</p>}>
            <Table
              id="points"
              head={[tr().tt("dash.printWeek"), tr().tt("dash.unit.points"), tr().tt("dash.unit.tasks")]}
              rows={f().pointsPerWeek.map((w) => [tr().fmt.date(w.weekStart, "medium"), num(w.points), num(w.count)])}
            />
          </Show>
          <h3>{tr().tt("dash.timeVsEstimate")}</h3>
          <Show when={f().timeVsEstimate.length > 0} fallback={<p>{tr().tt("dash.noTime")}</p>}>
            <Table id="time" head={[tr().tt("dash.printProject"), tr().tt("dash.printPercent")]} rows={f().timeVsEstimate.map((t) => [props.projectName(t.projectId), tr().fmt.pct(t.percent / 100)])} />
          </Show>
        </section>
      </article>
    </Portal>
  );
}
