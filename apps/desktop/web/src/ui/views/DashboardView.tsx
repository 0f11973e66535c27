// The dashboard: where the scope stands now, whether the next two weeks fit the daily capacity, trends over the
// chosen period, the priority mix and the breakdown by project and tag; exported as CSV or printed.
import { createResource, createSignal, For, onCleanup, Show } from "solid-js";
import { kNumber } from "../../config/k";
import { dashboardFigures, type DashboardFigures } from "../../domain/dashboard";
import { addDays, localDateOf, type LocalDate } from "../../domain/dates";
import type { Quadrant } from "../../domain/model";
import { Dialog } from "../layers/Dialog";
import { ViewFrame } from "../frame/ViewFrame";
import { scopeOf, type DashboardPeriod, type Route } from "../../domain/route";
import { useTranslator } from "../translatorContext";
import { csvText, dashboardRows, exportFileName } from "./dashboardExport";
import { verdictText, weekDiffText } from "./dashboardTexts";
import { DashboardPrintPage } from "./printPage";
import { createCompletions, dashboardInputOf, frameStateOf, measured, NOTHING_READ, rowsInScope, ViewHeader, viewPrefs, type ViewProps } from "./viewKit";
import { computedOncePerModel, identityOf, orWhenFailed, readOncePerModel } from "./modelReads";
import { partsByFold } from "./belowFold";
import { settledAfterPaint } from "../workspace/virtualRows";
import "./views.css";

const PERIODS: readonly DashboardPeriod[] = [7, 30, 90];
const QUADRANTS: readonly Quadrant[] = ["do", "schedule", "delegate", "drop", "none"];

/** The stored capacity: a whole number from 1 to 50, anything else the default. */
export function storedCapacity(value: unknown): number {
  return typeof value === "number" && Number.isInteger(value) && value >= kNumber("dailyCapacityMin") && value <= kNumber("dailyCapacityMax") ? value : kNumber("dailyCapacityDefault");
}

export function DashboardView(props: ViewProps & { route: Extract<Route, { view: "dashboard" }> }) {
  const tr = useTranslator();
  const prefs = viewPrefs(props.data.viewPrefs, "dashboard");
  const today = () => localDateOf(props.data.now());
  const stored = () => prefs.record().period;
  const period = (): DashboardPeriod => props.route.period ?? (stored() === 7 || stored() === 90 ? (stored() as DashboardPeriod) : 30);
  const capacity = () => storedCapacity(prefs.record().dailyCapacity);
  const [trendUnit, setTrendUnit] = createSignal<"tasks" | "points">("tasks");
  const [mixUnit, setMixUnit] = createSignal<"tasks" | "points">("tasks");
  const [capacityOpen, setCapacityOpen] = createSignal(false);
  const scope = () => scopeOf(props.route);
  const scopeName = () => props.data.model().projects.find((p) => p.project.id === scope())?.project.name ?? "";

  const completions = createCompletions(props.data);
  const [timeEntries] = createResource(
    () => props.data.model(),
    (model) => {
      if (!props.data.readTimeEntries) return NOTHING_READ;
      const since = new Date(props.data.now() - kNumber("dashboardHistoryDays") * 86_400_000).toISOString();
      return orWhenFailed(readOncePerModel(model, `timeEntries:${since.slice(0, 10)}`, () => props.data.readTimeEntries!(since)), () => []);
    },
    { initialValue: [] },
  );
  // The figures are kept for this state of the data, its reads, the choices and the minute: opening the dashboard
  // again over the same data shows them without working them out anew.
  const figures = measured("dashboard", (): DashboardFigures => {
    const model = props.data.model();
    const [done, spent, week] = [completions(), timeEntries(), tr().week];
    const key = `dashboard|${scope()}|${period()}|${capacity()}|${week.firstDay}:${week.weekend.join(",")}|${Math.floor(props.data.now() / 60_000)}|${identityOf(done)}|${identityOf(spent)}`;
    return computedOncePerModel(model, key, () =>
      dashboardFigures(
        {
          ...dashboardInputOf(props.data, done, week, scope()),
          capacity: capacity(),
          projects: model.projects.map((p) => ({ id: p.project.id })),
          timeEntries: spent,
        },
        period(),
      ),
    );
  }, () => completions.loading || timeEntries.loading);

  const choosePeriod = (next: DashboardPeriod) => {
    prefs.set({ period: next });
    props.router.navigate({ view: "dashboard", period: next, ...(scope() !== undefined ? { scope: scope()! } : {}) });
  };
  const num = (n: number) => tr().fmt.num(n);
  const verdict = () => verdictText(tr(), figures(), capacity());
  const weekDiff = () => weekDiffText(tr(), figures());
  const projectName = (id: string | null) => (id === null ? tr().tt("dash.noProject") : (props.data.model().projects.find((p) => p.project.id === id)?.project.name ?? ""));
  // The print page is made on the first print (from the button or the system's own) and kept while the view is
  // open: the print dialog may lay the pages out after window.print() has returned.
  const [printing, setPrinting] = createSignal(false);
  const beforePrint = () => setPrinting(true);
  window.addEventListener("beforeprint", beforePrint);
  onCleanup(() => window.removeEventListener("beforeprint", beforePrint));
  const print = () => {
    setPrinting(true);
    window.print();
  };
  // The sections the last opening found below the window's height are filled in the frame after the first one.
  const fold = partsByFold("dashboard", "data-section", settledAfterPaint(scope));
  const reviewUpcoming = () => props.router.navigate({ view: "upcoming", ...(scope() !== undefined ? { scope: scope()! } : {}) });

  const download = async () => {
    const rows = dashboardRows({
      figures: figures(),
      periodStart: addDays(today(), -(period() - 1)),
      today: today(),
      scope: scopeName(),
      labels: {
        section: (id) => tr().tt(`dash.csv.section.${id}`),
        metric: (id) => tr().tt(`dash.csv.metric.${id.replace(/:.*/, "")}`),
        verdict: (v) => tr().tt(`dash.verdict.${v}`),
      },
    });
    if (!props.data.saveFile) {
      props.feedback.genericError("dashboard-export");
      return;
    }
    const name = exportFileName(period(), today());
    try {
      const outcome = await props.data.saveFile(name, new TextEncoder().encode(csvText(rows)));
      if (outcome.status === "saved")
        // The toast names the file as saved: the dialog may have renamed it.
        props.feedback.toast({ key: "dash.saved", params: { file: outcome.path.split(/[\\/]/).pop() || name }, ...(props.data.revealInFolder ? { action: { labelKey: "dash.showInFolder", run: () => void props.data.revealInFolder!(outcome.path) } } : {}) });
    } catch {
      props.feedback.error({ key: "views.failed" });
    }
  };

  const Stat = (stat: { id: string; label: string; value: string; note?: string; tip?: string }) => (
    <div class="dash-stat" data-metric={stat.id} title={stat.tip}>
      <span class="dash-stat__value">{stat.value}</span>
      <span class="dash-stat__label">{stat.label}</span>
      <Show when={stat.note}>
        <span class="dash-stat__note">{stat.note}</span>
      </Show>
    </div>
  );
  const Bar = (bar: { label: string; value: number; max: number; over?: boolean; id?: string }) => (
    <div class="dash-bar" classList={{ "is-over": bar.over }} data-bar={bar.id}>
      <span class="dash-bar__label">{bar.label}</span>
      <meter class="dash-bar__meter" min={0} max={Math.max(1, bar.max)} value={bar.value} />
      <span class="dash-bar__value">{num(bar.value)}</span>
    </div>
  );
  const trendValue = (b: { count: number; points: number }) => (trendUnit() === "tasks" ? b.count : b.points);
  const UnitSwitch = (u: { unit: () => "tasks" | "points"; set: (v: "tasks" | "points") => void }) => (
    <div class="segmented" role="radiogroup" aria-label={tr().tt("dash.unit")}>
      <For each={["tasks", "points"] as const}>
        {(choice) => (
          <button type="button" role="radio" class="btn" aria-checked={u.unit() === choice} onClick={() => u.set(choice)}>
            {tr().tt(`dash.unit.${choice}`)}
          </button>
        )}
      </For>
    </div>
  );

  return (
    <ViewFrame
      titleKey="nav.dashboard"
      state={frameStateOf(props, { anyInScope: rowsInScope(props.data.model(), scope()).length > 0, loading: figures() === undefined })}
      header={
        <ViewHeader {...props} view="dashboard" prefs={prefs.store} options={false}>
          <div class="segmented" role="radiogroup" aria-label={tr().tt("dash.period")} title={tr().tt("dash.periodTip")}>
            <For each={PERIODS}>
              {(choice) => (
                <button type="button" role="radio" class="btn" data-period={choice} aria-checked={period() === choice} onClick={() => choosePeriod(choice)}>
                  {tr().tt("dash.lastDays", { n: choice })}
                </button>
              )}
            </For>
          </div>
          <button type="button" class="btn" data-action="export-csv" title={tr().tt("dash.exportTip")} onClick={() => void download()}>
            {tr().tt("dash.downloadCsv")}
          </button>
          <button type="button" class="btn" data-action="print" onClick={print}>
            {tr().tt("dash.print")}
          </button>
        </ViewHeader>
      }
    >
      <div class="dash" data-dashboard ref={fold.measure}>
        <section class="dash-section" data-section="now">
          <h2>{tr().tt("dash.now")}</h2>
          <div class="dash-stats">
            <Stat id="remaining" label={tr().tt("dash.remaining")} value={num(figures().remaining)} tip={tr().tt("dash.remainingTip")} />
            <Stat id="in_progress" label={tr().tt("dash.inProgress")} value={num(figures().inProgress)} tip={tr().tt("dash.inProgressTip")} />
            <Stat id="overdue" label={tr().tt("dash.overdue")} value={num(figures().summary.overdue)} tip={tr().tt("dash.overdueTip")} />
            <Stat id="done_this_week" label={tr().tt("dash.doneThisWeek")} value={num(figures().summary.doneThisWeek)} note={weekDiff()} />
            <Stat id="completion" label={tr().tt("dash.completion")} value={tr().fmt.pct(figures().completion.total ? figures().completion.done / figures().completion.total : 0)} note={tr().tt("dash.doneOf", { done: figures().completion.done, n: figures().completion.total })} />
            <Stat id="due_today" label={tr().tt("dash.dueToday")} value={num(figures().summary.dueToday)} tip={tr().tt("dash.dueTodayTip")} />
            <Stat id="points" label={tr().tt("dash.points")} value={tr().tt("dash.ptsOf", { done: figures().points.done, n: figures().points.total })} />
          </div>
          <div class="dash-actions">
            <button type="button" class="btn" onClick={reviewUpcoming}>
              {tr().tt("dash.reviewOverdue")}
            </button>
            <button type="button" class="btn" onClick={reviewUpcoming}>
              {tr().tt("dash.reviewToday")}
            </button>
          </div>
        </section>
        <section class="dash-section" data-section="next">
          <h2>{tr().tt("dash.nextWeeks", { n: 2 })}</h2>
          <h3>{tr().tt("dash.busiest")}</h3>
          <For each={figures().capacity.busiestDays}>
            {(day) => <Bar id={day.date} label={tr().fmt.date(day.date, "medium")} value={day.due} max={Math.max(capacity(), ...figures().capacity.busiestDays.map((d) => d.due))} over={day.over} />}
          </For>
          <h3>{tr().tt("dash.canFinish")}</h3>
          <p class="dash-verdict" data-verdict={figures().capacity.verdict}>
            <strong>{tr().tt(`dash.verdict.${figures().capacity.verdict}`)}</strong> {verdict()}
          </p>
          <button type="button" class="btn" data-action="capacity" onClick={() => setCapacityOpen(true)}>
            {tr().tt("dash.capacityButton", { n: capacity() })}
          </button>
        </section>
        <section class="dash-section" data-section="trends">
          <h2>{tr().tt("dash.trends")}</h2>
          <Show when={fold.drawn("trends")}>
            <UnitSwitch unit={trendUnit} set={setTrendUnit} />
            <h3>{tr().tt(figures().weekly ? "dash.completedPerWeek" : "dash.completedPerDay")}</h3>
            <Show when={figures().completed.some((b) => b.count > 0)} fallback={<p class="empty-note">{tr().tt("dash.nothingDone")}</p>}>
              <div data-completed-buckets={figures().completed.length}>
                <For each={figures().completed}>
                  {(b) => <Bar label={b.from === b.to ? tr().fmt.date(b.from, "medium") : tr().fmt.dateRange(b.from as LocalDate, b.to as LocalDate)} value={trendValue(b)} max={Math.max(...figures().completed.map(trendValue), 1)} />}
                </For>
              </div>
            </Show>
            <p data-on-time>{tr().tt("dash.onTimeLine", { onTime: figures().onTime.onTime, late: figures().onTime.late, p: tr().fmt.pct(figures().onTime.percent / 100) })}</p>
            <p data-time-to-finish>
              {figures().timeToFinish ? tr().tt("dash.timeToFinish", { median: figures().timeToFinish!.median, avg: figures().timeToFinish!.average }) : tr().tt("dash.noFinished")}
            </p>
            <h3>{tr().tt("dash.pointsPerWeek")}</h3>
            <Show when={!figures().noPoints} fallback={<p class="empty-note">{tr().tt("dash.noPointsTitle")}{tr().tt("view.sep")}{tr().tt("dash.noPointsBody")}</p>}>
              <For each={figures().pointsPerWeek}>{(w) => <Bar label={tr().fmt.date(w.weekStart, "medium")} value={w.points} max={Math.max(...figures().pointsPerWeek.map((x) => x.points), 1)} />}</For>
            </Show>
            <h3>{tr().tt("dash.timeVsEstimate")}</h3>
            <Show when={figures().timeVsEstimate.length > 0} fallback={<p class="empty-note">{tr().tt("dash.noTime")}</p>}>
              <For each={figures().timeVsEstimate}>{(t) => <Bar label={projectName(t.projectId)} value={t.percent} max={Math.max(100, t.percent)} over={t.over} />}</For>
            </Show>
          </Show>
        </section>
        <section class="dash-section" data-section="priority">
          <h2>{tr().tt("dash.priorityMix")}</h2>
          <Show when={fold.drawn("priority")}>
            <UnitSwitch unit={mixUnit} set={setMixUnit} />
            <For each={QUADRANTS}>{(q) => <Bar id={q} label={tr().tt(`mx.q.${q}`)} value={figures().priorityMix[q][mixUnit()]} max={Math.max(1, ...QUADRANTS.map((x) => figures().priorityMix[x][mixUnit()]))} />}</For>
          </Show>
        </section>
        <section class="dash-section" data-section="breakdown">
          <h2>{tr().tt("dash.breakdown")}</h2>
          <Show when={fold.drawn("breakdown")}>
            <h3>{tr().tt("dash.projectProgress")}</h3>
            <Show when={figures().projects.some((p) => p.projectId !== null)} fallback={<p class="empty-note">{tr().tt("dash.noProjects")}</p>}>
              <For each={figures().projects}>
                {(p) => <Bar id={p.projectId ?? "none"} label={`${projectName(p.projectId)}${tr().tt("view.sep")}${tr().tt("dash.doneOf", { done: p.done, n: p.total })}`} value={p.done} max={p.total} />}
              </For>
              <Show when={figures().multiProject}>
                <p class="empty-note">{tr().tt("dash.multiProject")}</p>
              </Show>
            </Show>
            <h3>{tr().tt("dash.byTag")}</h3>
            <For each={figures().tags}>{(t) => <Bar label={t.name === null ? tr().tt("dash.noTag") : t.name} value={t.done} max={t.total} />}</For>
          </Show>
        </section>
      </div>
      <Show when={printing() && figures()}>
        {(shown) => <DashboardPrintPage figures={shown()} scopeName={scopeName()} period={period()} capacity={capacity()} today={today()} projectName={projectName} />}
      </Show>
      <Show when={capacityOpen()}>
        <CapacityDialog current={capacity()} average={figures().completed.reduce((s, b) => s + b.count, 0) / period()} period={period()} onClose={() => setCapacityOpen(false)} onSave={(n) => (prefs.set({ dailyCapacity: n }), setCapacityOpen(false))} />
      </Show>
    </ViewFrame>
  );
}

function CapacityDialog(props: { current: number; average: number; period: number; onClose: () => void; onSave: (n: number) => void }) {
  const tr = useTranslator();
  const [text, setText] = createSignal(String(props.current));
  const [invalid, setInvalid] = createSignal(false);
  const min = kNumber("dailyCapacityMin");
  const max = kNumber("dailyCapacityMax");
  const save = () => {
    const n = tr().parse.number(text());
    if (n === null || !Number.isInteger(n) || n < min || n > max) setInvalid(true);
    else props.onSave(n);
  };
  const suggested = () => Math.round(props.average);
  return (
    <Dialog
      titleKey="dash.capacityTitle"
      size="sm"
      onClose={props.onClose}
      footer={
        <>
          <button type="button" class="btn" onClick={props.onClose}>
            {tr().tt("common.cancel")}
          </button>
          <button type="button" class="btn btn--primary" data-action="save-capacity" onClick={save}>
            {tr().tt("common.save")}
          </button>
        </>
      }
    >
      <label class="field">
        <span class="field__label">{tr().tt("dash.tasksADay")}</span>
        <input class="input" inputMode="numeric" data-capacity-input value={text()} aria-invalid={invalid() ? "true" : undefined} onInput={(e) => (setText(e.currentTarget.value), setInvalid(false))} onKeyDown={(e) => e.key === "Enter" && save()} />
      </label>
      <p class="field__hint">{tr().tt("dash.capacityHint")}</p>
      <Show when={invalid()}>
        <p class="field-error" role="alert" data-capacity-error>
          {tr().tt("dash.capacityRange", { min, max })}
        </p>
      </Show>
      <Show when={suggested() >= min}>
        <p>
          {tr().tt("dash.average", { n: suggested(), period: tr().tt("dash.lastDays", { n: props.period }) })}{" "}
          <button type="button" class="btn btn--link" onClick={() => setText(String(Math.min(max, suggested())))}>
            {tr().tt("dash.useRate")}
          </button>
        </p>
      </Show>
    </Dialog>
  );
}
