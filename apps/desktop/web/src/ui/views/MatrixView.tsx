// The priority matrix: top-level tasks in four quadrants by importance and urgency, with a tray for the rest.
// A task dropped on a quadrant gets the levels it needs (an axis already on the wished side keeps its level);
// the tray clears both. The toast says what changed. The quadrants are mirrored in right to left.
import { createMemo, createSignal, For, onCleanup, Show } from "solid-js";
import { localDateOf } from "../../domain/dates";
import type { Quadrant } from "../../domain/model";
import type { TaskRow as Row } from "../../domain/readModel";
import { quadrantLevels } from "../../domain/viewMoves";
import { createDragEngine } from "../dnd/dragEngine";
import { ViewFrame } from "../frame/ViewFrame";
import { scopeOf } from "../../domain/route";
import { useTranslator } from "../translatorContext";
import { TaskRow } from "../workspace/TaskRow";
import type { MenuEntry } from "../layers/Menu";
import { matrixQuadrants, quadrantChange, QUADRANTS } from "./boardModel";
import { rowWindow, settledAfterPaint, trackViewport } from "../workspace/virtualRows";
import { flatRowProps, frameStateOf, hookStyle, measured, moveRefusal, rowsInScope, runMove, ViewHeader, viewPrefs, whenSized, type ViewProps } from "./viewKit";
import { computedOncePerModel } from "./modelReads";
import "./views.css";

/** At most this many rows per quadrant are drawn; the count shows them all. */
const QUADRANT_ROWS_MAX = 200;
/** A row's height, and a quadrant's view of its rows until it is measured (its list stops at 40vh). */
const ROW_PX = 48;
const QUADRANT_VIEW_PX = 400;
/** A quadrant's rows box's most height as a share of the window's (40vh in views.css): the first frame's guess. */
const QUADRANT_VIEW_SHARE = 0.4;

export function MatrixView(props: ViewProps) {
  const tr = useTranslator();
  const prefs = viewPrefs(props.data.viewPrefs, "matrix");
  const today = () => localDateOf(props.data.now());
  const scoped = createMemo(() => rowsInScope(props.data.model(), scopeOf(props.route)));
  const result = measured("matrix", () =>
    computedOncePerModel(props.data.model(), `matrix|${scopeOf(props.route)}|${prefs.options().showDone}|${tr().language}`, () => matrixQuadrants(scoped(), prefs.options().showDone, tr().compare)),
  );
  const [trayOpen, setTrayOpen] = createSignal(false);
  const trayShown = () => trayOpen() || !result().anyPrioritized;
  const level = (value: string) => tr().tt(`level.${value}`);
  const name = (q: Quadrant) => tr().tt(`mx.q.${q}`);

  /** The move's toast: where it went and what changed. */
  const toastOf = (row: Row, q: Quadrant) => {
    if (q === "none") return { key: "mx.cleared", params: { title: row.task.title } };
    const change = quadrantChange(row.task, quadrantLevels(row.task, q));
    const params = Object.fromEntries(Object.entries(change.params).map(([k, v]) => [k, level(v)]));
    return { key: "mx.moved", params: { title: row.task.title, q: name(q), change: tr().tt(change.key, params) } };
  };
  const drop = (row: Row, q: Quadrant) => void runMove(props, row.task.id, { kind: "quadrant", quadrant: q }, tr().week, toastOf(row, q));

  /** "Set priority…": the quadrants as "Move to {q}", each refused one disabled with its reason. */
  const priorityEntries = (row: Row): MenuEntry[] => {
    const entries = QUADRANTS.filter((q) => q !== "none").map((q): MenuEntry => {
      const reason = moveRefusal(props, row.task.id, { kind: "quadrant", quadrant: q }, tr().week, today());
      return { kind: "item", id: `quadrant-${q}`, labelKey: "mx.moveTo", params: { q: name(q) }, disabled: reason !== null, ...(reason ? { disabledKey: reason } : {}), run: () => drop(row, q) };
    });
    return [{ kind: "submenu", id: "set-priority", labelKey: "mx.setPriority", entries }];
  };
  let grid: HTMLDivElement | undefined;
  const drag = createDragEngine(
    {
      targetOf: (element) => {
        const q = element.closest<HTMLElement>("[data-quadrant]")?.dataset.quadrant;
        return q ? { id: `q:${q}`, kind: "list", nesting: false } : null;
      },
      canDrop: (source, target) => moveRefusal(props, source.id, { kind: "quadrant", quadrant: target.id.slice(2) as Quadrant }, tr().week, today()),
      onDrop: (d) => {
        const row = props.data.model().access.rows.get(d.source.id);
        if (row) drop(row, d.target.id.slice(2) as Quadrant);
      },
      rows: () => [],
      scroller: () => grid ?? null,
    },
    { t: (key, params) => tr().tt(key, params as never), rtl: () => tr().dir === "rtl", announce: (text, politeness) => props.feedback.announce(text, politeness) },
  );
  onCleanup(() => drag.dispose());
  const dropOn = (q: Quadrant) => {
    const state = drag.state();
    return state?.targetId === `q:${q}` ? state : null;
  };
  const preview = (q: Quadrant) => {
    const state = drag.state();
    const row = state ? props.data.model().access.rows.get(state.sourceId) : undefined;
    if (!row) return null;
    const levels = quadrantLevels(row.task, q);
    return tr().tt("mx.levels", { imp: level(levels.importance), urg: level(levels.urgency) });
  };

  const settled = settledAfterPaint(() => scopeOf(props.route));
  const Quad = (quad: { q: Quadrant }) => {
    const rows = () => result().quadrants.get(quad.q) ?? [];
    const open = () => rows().filter((row) => row.task.status !== "done").length;
    // A quadrant scrolls its own rows: only those in its view (and a margin) are drawn.
    const capped = createMemo(() => rows().slice(0, QUADRANT_ROWS_MAX));
    const [top, setTop] = createSignal(0);
    const [height, setHeight] = createSignal(Math.ceil(window.innerHeight * QUADRANT_VIEW_SHARE) || QUADRANT_VIEW_PX);
    const [rowPx, setRowPx] = createSignal(ROW_PX);
    // The first frame draws only the rows of the part of the box that the content's scroller shows (a tray below the
    // window draws none), guessed from where the quadrant last stood until it is laid out; after it, the whole box's
    // rows and their margin.
    let list: HTMLUListElement | undefined;
    const { viewport } = trackViewport(() => list, `matrix|${quad.q}`);
    const inView = () => {
      if (settled()) return { top: top(), height: height() };
      const shown = viewport();
      const from = Math.max(0, shown.top);
      return { top: top() + from, height: Math.max(0, Math.min(height(), shown.top + shown.height) - from) };
    };
    const shown = createMemo(() => rowWindow(capped().length, inView(), rowPx(), { settled: settled(), always: true }));
    const measure = (element: HTMLElement) => {
      setHeight(element.clientHeight || QUADRANT_VIEW_PX);
      const row = element.querySelector<HTMLElement>(".task-row")?.getBoundingClientRect().height;
      if (row && Math.abs(row - rowPx()) > 0.5) setRowPx(row);
    };
    return (
      <section
        class={`mx-quad mx-quad--${quad.q}`}
        classList={{ "is-drop-on": dropOn(quad.q)?.refusal === null, "is-drop-refused": !!dropOn(quad.q)?.refusal }}
        data-quadrant={quad.q}
        data-column={quad.q}
        data-drop-id={`q:${quad.q}`}
        aria-label={name(quad.q)}
      >
        <header class="bd-column__head">
          <h2 class="bd-column__name">{name(quad.q)}</h2>
          <span class="bd-column__count" data-count>
            {tr().fmt.num(open())}
          </span>
        </header>
        <p class="mx-hint">{tr().tt(`mx.hint.${quad.q}`)}</p>
        <Show when={dropOn(quad.q)}>
          {(state) => (
            <p class="mx-preview" classList={{ "task-row__refusal": !!state().refusal }} role="note" data-drop-refusal={state().refusal ? "" : undefined}>
              {state().refusal ? tr().tt(state().refusal!) : preview(quad.q)}
            </p>
          )}
        </Show>
        <Show when={rows().length > 0} fallback={<p class="empty-note">{tr().tt(quad.q === "none" ? "mx.trayHint" : "mx.nothing")}</p>}>
          <ul
            class="task-tree"
            ref={(element) => ((list = element), whenSized(element, measure))}
            onScroll={(event) => setTop(event.currentTarget.scrollTop)}
          >
            <Show when={shown().start > 0}>
              <li class="task-tree__spacer" aria-hidden="true" style={hookStyle("virt-spacer", [shown().start * shown().rowHeight])} />
            </Show>
            <For each={capped().slice(shown().start, shown().end)}>
              {(row) => {
                // The row's props as one object of getters, not a memo that every prop the row reads goes through.
                const rowProps = flatRowProps(props, () => row, { drag, viewEntries: () => priorityEntries(row) });
                return <TaskRow {...rowProps} />;
              }}
            </For>
            <Show when={shown().end < capped().length}>
              <li class="task-tree__spacer" aria-hidden="true" style={hookStyle("virt-spacer", [(capped().length - shown().end) * shown().rowHeight])} />
            </Show>
          </ul>
        </Show>
      </section>
    );
  };

  return (
    <ViewFrame
      titleKey="nav.matrix"
      state={frameStateOf(props, { anyInScope: scoped().length > 0 })}
      header={<ViewHeader {...props} view="matrix" prefs={prefs.store} summary={tr().tt("mx.subtitle")} addPreset={() => ({})} />}
    >
      <Show when={!result().anyPrioritized}>
        <div class="empty-state empty-state--inline" role="status" data-no-priorities>
          <h2 class="empty-state__title">{tr().tt("mx.noneTitle")}</h2>
          <p class="empty-state__body">{tr().tt("mx.noneBody")}</p>
        </div>
      </Show>
      <div class="mx-grid" ref={grid}>
        <span class="mx-axis mx-axis--imp">{tr().tt("mx.important")}</span>
        <span class="mx-axis mx-axis--notImp">{tr().tt("mx.notImportant")}</span>
        <span class="mx-axis mx-axis--urg">{tr().tt("mx.urgent")}</span>
        <span class="mx-axis mx-axis--notUrg">{tr().tt("mx.notUrgent")}</span>
        <For each={QUADRANTS.slice(0, 4)}>{(q) => <Quad q={q} />}</For>
      </div>
      <div class="mx-tray">
        <button type="button" class="btn btn--link" data-action="tray" aria-expanded={trayShown()} disabled={!result().anyPrioritized} onClick={() => setTrayOpen(!trayOpen())}>
          {tr().tt("mx.q.none")}{tr().tt("view.sep")}{tr().fmt.num((result().quadrants.get("none") ?? []).length)}
        </button>
        <Show when={trayShown()}>
          <Quad q="none" />
        </Show>
      </div>
    </ViewFrame>
  );
}
