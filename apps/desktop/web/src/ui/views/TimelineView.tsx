// The timeline: dated tasks as bars (start to due) and markers (due only) on a date scale, grouped by project,
// list or nothing, with dependency arrows and their conflicts. A bar dragged shifts both dates by whole days,
// its edges change one date; Alt with the arrows and the bar's menu do the same by keyboard.
import { createMemo, createResource, createSignal, createUniqueId, For, Show } from "solid-js";
import { addDays, dayDiff, localDateOf, weekStart, type LocalDate } from "../../domain/dates";
import type { Id, Task } from "../../domain/model";
import type { ViewMove } from "../../domain/viewMoves";
import { ViewFrame } from "../frame/ViewFrame";
import { Menu, type MenuEntry } from "../layers/Menu";
import { scopeOf, type Route, type TimelineZoom } from "../../domain/route";
import { useTranslator } from "../translatorContext";
import { rowWindow, settledAfterPaint, trackViewport } from "../workspace/virtualRows";
import { arrowPaths, arrowsOf, PX_PER_DAY, ROW_PX, shiftWindow, timelineRows, timelineWindow, type Span, type TimelineRow } from "./timelineModel";
import { frameStateOf, measured, moveRefusal, rowsInScope, runMove, ViewHeader, viewPrefs, type ViewProps, hookStyle } from "./viewKit";
import { lazyOf } from "./lazyOf";
import { PickDateDialog, type PickedDates } from "./PickDateDialog";
import { DependsOnDialog } from "./DependsOnDialog";
import { canWrite } from "../../domain/readModel";
import { computedOncePerModel } from "./modelReads";
import "./views.css";

/** The scale row above the task rows. */
const SCALE_PX = 48;
const ZOOMS: readonly TimelineZoom[] = ["days", "weeks", "months"];

const drawnTasks = new WeakMap<readonly TimelineRow[], ReadonlyMap<Id, Task>>();
/** The drawn tasks by id, made once per set of rows (which a view opened again over the same data shares). */
function drawnTasksOf(rows: readonly TimelineRow[]): ReadonlyMap<Id, Task> {
  let tasks = drawnTasks.get(rows);
  if (!tasks) {
    const byId = new Map<Id, Task>();
    for (const row of rows) if (row.kind === "task") byId.set(row.row.task.id, row.row.task);
    drawnTasks.set(rows, (tasks = byId));
  }
  return tasks;
}

export function TimelineView(props: ViewProps & { route: Extract<Route, { view: "timeline" }> }) {
  const tr = useTranslator();
  const prefs = viewPrefs(props.data.viewPrefs, "timeline");
  const today = () => localDateOf(props.data.now());
  const zoom = () => props.route.zoom ?? "weeks";
  const px = () => PX_PER_DAY[zoom()];
  const [collapsed, setCollapsed] = createSignal<ReadonlySet<string>>(new Set());
  const windowOf = createMemo(() => timelineWindow(zoom(), props.route.from, today(), 1000));
  const scopeRows = createMemo(() => rowsInScope(props.data.model(), scopeOf(props.route)));
  const result = measured("timeline", () => {
    const input = { model: props.data.model(), scope: scopeOf(props.route), group: prefs.options().tlGroup, showDone: prefs.options().showDone, showSub: prefs.options().showSub, collapsed: collapsed() };
    // Collapsed groups belong to this opening of the view: only the view as it opens is kept.
    if (input.collapsed.size > 0) return timelineRows(input);
    return computedOncePerModel(input.model, `timeline|${input.scope}|${input.group}|${input.showDone}|${input.showSub}`, () => timelineRows(input));
  });
  const [dependencies, { refetch: rereadDependencies }] = createResource(
    () => props.data.model(),
    async () => (props.data.readDependencies ? props.data.readDependencies().catch(() => []) : []),
    { initialValue: [] },
  );
  const drawn = () => drawnTasksOf(result().rows);
  // The same links keep the same arrows, so the links read when the view opens (usually none) redraw no bar. Without
  // links no task is looked up, so the drawn tasks' index is not made.
  const arrows = createMemo(() => (dependencies().length === 0 ? [] : arrowsOf(dependencies(), drawn())), undefined, {
    equals: (a, b) => a.length === b.length && a.every((arrow, i) => arrow.from === b[i]!.from && arrow.to === b[i]!.to && arrow.conflict === b[i]!.conflict),
  });
  const conflicts = () => new Set(arrows().filter((arrow) => arrow.conflict).map((arrow) => arrow.to)).size;

  const go = (next: { zoom?: TimelineZoom; from?: LocalDate }) => {
    const scope = scopeOf(props.route);
    const from = next.from ?? props.route.from;
    props.router.navigate({ view: "timeline", zoom: next.zoom ?? zoom(), ...(from ? { from } : {}), ...(scope !== undefined ? { scope } : {}) });
  };
  const x = (date: LocalDate) => dayDiff(windowOf().start, date) * px();
  const width = (span: { from: LocalDate; to: LocalDate }) => (dayDiff(span.from, span.to) + 1) * px();
  const range = (span: { from: LocalDate; to: LocalDate }) => (span.from === span.to ? tr().fmt.date(span.from, "medium") : tr().fmt.dateRange(span.from, span.to));

  // Moving by pointer: whole days, mirrored in right to left; the edges resize.
  const [dragging, setDragging] = createSignal<{ id: Id; part: "bar" | "start" | "end"; days: number } | null>(null);
  const move = (task: Task, target: ViewMove) => {
    const after = { ...task };
    if (target.kind === "timelineMove") Object.assign(after, { startDate: task.startDate && addDays(task.startDate, target.days), dueDate: task.dueDate && addDays(task.dueDate, target.days) });
    if (target.kind === "timelineDates") Object.assign(after, { startDate: target.start, dueDate: target.due });
    const span = { from: after.startDate ?? after.dueDate ?? today(), to: after.dueDate ?? after.startDate ?? today() };
    const to = target.kind === "timelineResize" ? tr().fmt.date(target.date, "medium") : range(span);
    if (moveRefusal(props, task.id, target, tr().week, today()) === null) void runMove(props, task.id, target, tr().week, { key: "views.movedTo", params: { title: task.title, to } });
  };
  const pointerDown = (event: PointerEvent, task: Task, part: "bar" | "start" | "end") => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const origin = event.clientX;
    const element = event.currentTarget as HTMLElement;
    element.setPointerCapture?.(event.pointerId);
    const sign = tr().dir === "rtl" ? -1 : 1;
    const daysAt = (clientX: number) => Math.round(((clientX - origin) * sign) / px());
    const moved = (e: PointerEvent) => setDragging({ id: task.id, part, days: daysAt(e.clientX) });
    const up = (e: PointerEvent) => {
      element.removeEventListener("pointermove", moved);
      element.removeEventListener("pointerup", up);
      setDragging(null);
      const days = daysAt(e.clientX);
      if (days === 0) return;
      if (part === "bar") move(task, { kind: "timelineMove", days });
      else if (part === "start") move(task, { kind: "timelineResize", edge: "start", date: addDays(task.startDate ?? task.dueDate!, days) });
      else move(task, { kind: "timelineResize", edge: "end", date: addDays(task.dueDate ?? task.startDate!, days) });
    };
    element.addEventListener("pointermove", moved);
    element.addEventListener("pointerup", up);
  };
  const shown = (task: Task, span: Span): Span => {
    const drag = dragging();
    if (!drag || drag.id !== task.id) return span;
    if (drag.part === "bar") return { ...span, from: addDays(span.from, drag.days), to: addDays(span.to, drag.days) };
    if (drag.part === "start") return { ...span, from: addDays(span.from, drag.days) < span.to ? addDays(span.from, drag.days) : span.to };
    return { ...span, to: addDays(span.to, drag.days) > span.from ? addDays(span.to, drag.days) : span.from };
  };
  const [menu, setMenu] = createSignal<{ anchor: HTMLElement; task: Task } | null>(null);
  const moveEntries = (task: Task): MenuEntry[] =>
    (
      [
        ["tl.dayEarlier", -1],
        ["tl.dayLater", 1],
        ["tl.weekLater", 7],
      ] as const
    )
      .map(([key, days]): MenuEntry => ({ kind: "item", id: key, labelKey: key, disabled: moveRefusal(props, task.id, { kind: "timelineMove", days }, tr().week, today()) !== null, run: () => move(task, { kind: "timelineMove", days }) }))
      .concat({ kind: "item", id: "pick-dates", labelKey: "tl.pickDates", run: () => setPicking(task) }, ...linkEntries(task));
  // "Depends on…" and "Remove dependency" (one entry per task it waits for), for a task the user may change.
  const linkEntries = (task: Task): MenuEntry[] => {
    const row = props.data.model().access.rows.get(task.id);
    if (!row || !canWrite(row.access) || !props.data.readDependencies) return [];
    const waitsFor = dependencies().filter((link) => link.successorId === task.id);
    const titleOf = (id: Id) => props.data.model().access.rows.get(id)?.task.title ?? "";
    return [
      { kind: "separator" },
      { kind: "item", id: "depends-on", labelKey: "editor.dependsOn", run: () => setLinking(task) },
      {
        kind: "submenu",
        id: "remove-dependency",
        labelKey: "editor.removeDependency",
        disabled: waitsFor.length === 0,
        entries: waitsFor.map((link): MenuEntry => ({ kind: "item", id: `unlink-${link.predecessorId}`, labelKey: "tl.dependsOn", params: { title: tr().U(titleOf(link.predecessorId)) }, run: () => void relink("dependency.unlink", { id: link.id, dependencies: dependencies() }) })),
      },
    ];
  };
  // A link made or removed here is drawn at once: the links are read again after the command, whether or not
  // the tasks changed with it.
  const relink = (name: "dependency.link" | "dependency.unlink", input: unknown) => props.data.run(name, input).finally(() => void rereadDependencies());
  const [linking, setLinking] = createSignal<Task | null>(null);
  // "Pick dates…": the start and due dates at once, checked as the move would be.
  const [picking, setPicking] = createSignal<Task | null>(null);
  const datesMove = (dates: PickedDates): ViewMove => ({ kind: "timelineDates", start: dates.start ?? null, due: dates.due });

  let list: HTMLDivElement | undefined;
  const { viewport } = trackViewport(() => list, "timeline");
  const rows = () => result().rows;
  const settled = settledAfterPaint(() => scopeOf(props.route));
  const shownRows = createMemo(() => rowWindow(rows().length, viewport(), ROW_PX, { settled: settled() }));
  const rowIndex = lazyOf(rows, (all) => new Map(all.flatMap((row, i) => (row.kind === "task" ? [[row.row.task.id, i] as const] : []))));

  // The arrows drawn: those with an end in the drawn rows or passing across them, following a bar being dragged.
  const endOf = (id: Id) => {
    const at = rowIndex().get(id);
    const row = at === undefined ? undefined : rows()[at];
    return row?.kind === "task" ? { row: at!, span: shown(row.row.task, row.span) } : undefined;
  };
  const paths = createMemo(() => arrowPaths(arrows(), endOf, shownRows(), x, px()));
  const headId = createUniqueId();

  const scaleDays = createMemo(() => Array.from({ length: windowOf().days }, (_, i) => addDays(windowOf().start, i)));
  const topMarks = () => scaleDays().filter((date, i) => i === 0 || (zoom() === "months" ? date.endsWith("-01-01") : date.endsWith("-01")));
  const bottomMarks = () =>
    zoom() === "days" ? scaleDays() : zoom() === "weeks" ? scaleDays().filter((date) => weekStart(date, tr().week) === date) : scaleDays().filter((date) => date.endsWith("-01"));
  const trackWidth = () => windowOf().days * px();
  // Every row's track has the scale's width: its style is worked out once, not for each row.
  const trackStyle = createMemo(() => hookStyle("view-bar-place", ["", trackWidth()]));

  const label = (row: TimelineRow) => {
    if (row.kind === "task") return row.row.task.title;
    if (row.kind === "locked") return tr().tt("tl.locked", { name: tr().U(row.name) });
    if (row.kind === "span") return tr().tt("tl.listSpan", { list: tr().U(row.name), from: tr().fmt.date(row.from, "medium"), to: tr().fmt.date(row.to, "medium") });
    return row.name === null ? tr().tt("tl.noProject") : row.count === null ? row.name : tr().tt("tl.listCount", { name: tr().U(row.name), n: row.count });
  };
  const toggleGroup = (id: string) => setCollapsed((set) => (set.has(id) ? new Set([...set].filter((other) => other !== id)) : new Set([...set, id])));

  // A task's bar: it moves and changes its title with a drag and with the links; a marker stays a marker.
  const TaskBar = (bar: { item: Extract<TimelineRow, { kind: "task" }> }) => {
    const task = bar.item.row.task;
    const { id, title } = task;
    const span = () => shown(task, bar.item.span);
    const marker = bar.item.span.marker;
    const conflictWith = () => arrows().filter((arrow) => arrow.to === id && arrow.conflict).map((arrow) => drawn().get(arrow.from)!.title);
    const dependsOn = () => arrows().filter((arrow) => arrow.to === id).map((arrow) => drawn().get(arrow.from)!.title);
    return (
      <div
        class="tl-bar"
        classList={{ "tl-bar--marker": marker, "is-done": task.status === "done", "is-conflict": conflictWith().length > 0 }}
        tabIndex={0}
        role="button"
        data-task-id={id}
        data-tl-bar
        title={[range(span()), ...dependsOn().map((t) => tr().tt("tl.dependsOn", { title: tr().U(t) })), ...conflictWith().map((t) => tr().tt("tl.conflictTip", { title: tr().U(t) }))].join("\n")}
        style={hookStyle("view-bar-place", [x(span().from), marker ? "" : width(span())])}
        onPointerDown={(event) => pointerDown(event, task, "bar")}
        onDblClick={() => props.router.openTask(id)}
        onContextMenu={(event) => (event.preventDefault(), setMenu({ anchor: event.currentTarget, task }))}
        onKeyDown={(event) => {
          if (event.key === "Enter") props.router.openTask(id);
          else if (event.altKey && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
            const later = (event.key === "ArrowRight") !== (tr().dir === "rtl");
            move(task, { kind: "timelineMove", days: later ? 1 : -1 });
          } else if ((event.shiftKey && event.key === "F10") || event.key === "ContextMenu") setMenu({ anchor: event.currentTarget, task });
          else return;
          event.preventDefault();
          event.stopPropagation();
        }}
      >
        {!marker && <span class="tl-bar__edge tl-bar__edge--start" data-edge="start" onPointerDown={(event) => pointerDown(event, task, "start")} />}
        <bdi class="tl-bar__title">{title}</bdi>
        {!marker && <span class="tl-bar__edge tl-bar__edge--end" data-edge="end" onPointerDown={(event) => pointerDown(event, task, "end")} />}
      </div>
    );
  };

  return (
    <ViewFrame
      titleKey="nav.timeline"
      state={frameStateOf(props, { anyInScope: scopeRows().length > 0 })}
      header={
        <ViewHeader {...props} view="timeline" prefs={prefs.store} summary={tr().tt("tl.summary")} addPreset={() => ({ dueDate: today() })}>
          <div class="segmented" role="radiogroup" aria-label={tr().tt("tl.zoom")}>
            <For each={ZOOMS}>
              {(choice) => (
                <button type="button" role="radio" class="btn" data-zoom={choice} aria-checked={zoom() === choice} onClick={() => go({ zoom: choice, from: timelineWindow(choice, undefined, today(), 1000).start })}>
                  {tr().tt(`tl.zoom.${choice}`)}
                </button>
              )}
            </For>
          </div>
          <button type="button" class="btn" data-action="tl-earlier" onClick={() => go({ from: shiftWindow(zoom(), windowOf().start, -1) })}>
            {tr().tt("tl.earlier")}
          </button>
          <button type="button" class="btn" data-action="tl-today" onClick={() => go({ from: timelineWindow(zoom(), undefined, today(), 1000).start })}>
            {tr().tt("date.today")}
          </button>
          <button type="button" class="btn" data-action="tl-later" onClick={() => go({ from: shiftWindow(zoom(), windowOf().start, 1) })}>
            {tr().tt("tl.later")}
          </button>
        </ViewHeader>
      }
    >
      <Show
        when={rows().some((row) => row.kind === "task" || row.kind === "locked" || row.kind === "span")}
        fallback={
          <div class="empty-state empty-state--inline" role="status">
            <h2 class="empty-state__title">{tr().tt("tl.emptyTitle")}</h2>
            <p class="empty-state__body">{tr().tt("tl.emptyBody")}</p>
          </div>
        }
      >
        <div class="tl-legend">
          <span class="tl-legend__bar">{tr().tt("tl.legendSpan")}</span>
          <span class="tl-legend__marker">{tr().tt("tl.legendDue")}</span>
          <span class="tl-legend__arrow">{tr().tt("tl.legendDepends")}</span>
          <Show when={conflicts() > 0}>
            <span class="tl-legend__conflict" data-conflicts>
              {tr().tt("tl.conflicts", { n: conflicts() })}
            </span>
          </Show>
        </div>
        <div class="tl-chart" ref={list} data-zoom={zoom()}>
          <div class="tl-row tl-scale">
            <span class="tl-label" />
            <div class="tl-track" style={trackStyle()}>
              <For each={topMarks()}>
                {(date) => (
                  <span class="tl-scale__top" style={hookStyle("view-bar-place", [x(date)])}>
                    {zoom() === "months" ? tr().fmt.num(Number(date.slice(0, 4))) : tr().fmt.date(date, "month")}
                  </span>
                )}
              </For>
              <For each={bottomMarks()}>
                {(date) => (
                  <span
                    class="tl-scale__bottom"
                    classList={{ "is-weekend": zoom() === "days" && tr().week.weekend.includes(new Date(`${date}T12:00:00Z`).getUTCDay()), "is-today": date === today() }}
                    data-day={date}
                    style={hookStyle("view-bar-place", [x(date), zoom() === "days" ? px() : ""])}
                  >
                    {zoom() === "months" ? tr().fmt.date(date, "month").split(" ")[0] : tr().fmt.num(Number(date.slice(8)))}
                  </span>
                )}
              </For>
            </div>
          </div>
          <Show when={paths().length > 0}>
            <svg
              class="tl-links"
              aria-hidden="true"
              data-tl-links
              width={trackWidth()}
              height={(shownRows().end - shownRows().start) * ROW_PX}
              style={hookStyle("view-bar-place", ["", "", SCALE_PX + shownRows().start * ROW_PX])}
            >
              <defs>
                <marker id={`${headId}-head`} class="tl-links__head" viewBox="0 0 8 8" refX="8" refY="4" markerWidth="8" markerHeight="8" orient="auto">
                  <path d="M0 0 L8 4 L0 8 Z" />
                </marker>
                {/* A conflict's head is open and its line dashed, so that it reads without colour too. */}
                <marker id={`${headId}-conflict`} class="tl-links__head tl-links__head--conflict" viewBox="0 0 8 8" refX="8" refY="4" markerWidth="8" markerHeight="8" orient="auto">
                  <path d="M1 1 L7 4 L1 7" />
                </marker>
              </defs>
              <For each={paths()}>
                {(path) => (
                  <path
                    class="tl-link"
                    classList={{ "is-conflict": path.conflict }}
                    data-link={`${path.from}>${path.to}`}
                    d={path.d}
                    marker-end={`url(#${headId}-${path.conflict ? "conflict" : "head"})`}
                  />
                )}
              </For>
            </svg>
          </Show>
          <Show when={shownRows().start > 0}>
            <div aria-hidden="true" style={hookStyle("virt-spacer", [shownRows().start * ROW_PX])} />
          </Show>
          <For each={rows().slice(shownRows().start, shownRows().end)}>
            {(row) => {
              // A drawn row never changes: new rows are drawn anew. What it is decides once what it holds, and
              // only the language, the scale and a drag redraw parts of it.
              const kind = row.kind;
              const group = row.kind === "group" ? row : null;
              const item = row.kind === "task" ? row : null;
              const listSpan = row.kind === "span" ? row : null;
              const labelStyle = item ? hookStyle("view-grid-place", [1, 1, item.depth]) : undefined;
              return (
                <div class="tl-row" classList={{ "tl-row--group": kind === "group", "tl-row--locked": kind === "locked" }} data-tl-row={kind}>
                  <span class="tl-label" style={labelStyle}>
                    {group && (
                      <button type="button" class="btn btn--link" aria-expanded={!group.collapsed} aria-label={tr().tt(group.collapsed ? "tl.expand" : "tl.collapse", { name: tr().U(group.name ?? tr().tt("tl.noProject")) })} onClick={() => toggleGroup(group.id)}>
                        {group.collapsed ? (tr().dir === "rtl" ? "◂" : "▸") : "▾"}
                      </button>
                    )}
                    <bdi>{label(row)}</bdi>
                  </span>
                  <div class="tl-track" style={trackStyle()}>
                    {item && <TaskBar item={item} />}
                    {listSpan && <div class="tl-bar tl-bar--list" data-list-span style={hookStyle("view-bar-place", [x(listSpan.from), width(listSpan)])} />}
                  </div>
                </div>
              );
            }}
          </For>
          <Show when={shownRows().end < rows().length}>
            <div aria-hidden="true" style={hookStyle("virt-spacer", [(rows().length - shownRows().end) * ROW_PX])} />
          </Show>
          {/* The links in words, for assistive technology: the drawing above is hidden from it. */}
          <ul class="tl-arrows visually-hidden" aria-label={tr().tt("tl.legendDepends")}>
            <For each={arrows()}>
              {(arrow) => (
                <li data-arrow={`${arrow.from}>${arrow.to}`} classList={{ "is-conflict": arrow.conflict }} data-rows={`${rowIndex().get(arrow.from)}-${rowIndex().get(arrow.to)}`}>
                  <bdi>{drawn().get(arrow.to)!.title}</bdi>
                  {tr().tt("view.sep")}
                  {tr().tt("tl.dependsOn", { title: tr().U(drawn().get(arrow.from)!.title) })}
                  <Show when={arrow.conflict}>
                    {tr().tt("view.sep")}
                    {tr().tt("tl.conflictTip", { title: tr().U(drawn().get(arrow.from)!.title) })}
                  </Show>
                </li>
              )}
            </For>
          </ul>
        </div>
        <Show when={result().undated > 0}>
          <p class="empty-note" data-undated>
            {tr().tt("tl.undated", { n: result().undated })}{" "}
            <button type="button" class="btn btn--link" onClick={() => props.router.navigate({ view: "upcoming" })}>
              {tr().tt("tl.seeInUpcoming")}
            </button>
          </p>
        </Show>
      </Show>
      <Show when={menu()} keyed>
        {(open) => <Menu anchor={open.anchor} labelKey="tl.moveDates" entries={moveEntries(open.task)} onClose={() => setMenu(null)} />}
      </Show>
      <Show when={linking()} keyed>
        {(task) => (
          <DependsOnDialog
            model={props.data.model()}
            taskId={task.id}
            title={task.title}
            dependencies={dependencies()}
            onPick={(predecessorId) => (setLinking(null), void relink("dependency.link", { predecessorId, successorId: task.id, dependencies: dependencies() }))}
            onClose={() => setLinking(null)}
          />
        )}
      </Show>
      <Show when={picking()} keyed>
        {(task) => (
          <PickDateDialog
            title={task.title}
            due={task.dueDate ?? task.startDate ?? today()}
            start={task.startDate}
            refusal={(dates) => moveRefusal(props, task.id, datesMove(dates), tr().week, today())}
            action={(dates) => tr().tt("tl.moveToRange", { range: range({ from: dates.start ?? dates.due, to: dates.due }) })}
            onPick={(dates) => (setPicking(null), move(task, datesMove(dates)))}
            onClose={() => setPicking(null)}
          />
        )}
      </Show>
    </ViewFrame>
  );
}
