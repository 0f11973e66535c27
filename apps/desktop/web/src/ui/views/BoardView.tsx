// The board: top-level tasks as cards in columns by status, priority quadrant, importance or urgency. A card
// dropped on another column changes that field; by keyboard, Space lifts a card, the arrows choose the column
// (mirrored in right to left) and Space drops it. Each column adds a task with its own value.
import { createMemo, createSignal, For, onCleanup, Show } from "solid-js";
import { localDateOf } from "../../domain/dates";
import type { TaskRow as Row } from "../../domain/readModel";
import { createDragEngine } from "../dnd/dragEngine";
import { ViewFrame } from "../frame/ViewFrame";
import { scopeOf, type BoardGroup, type Route } from "../../domain/route";
import { useTranslator } from "../translatorContext";
import { TaskRow } from "../workspace/TaskRow";
import type { MenuEntry } from "../layers/Menu";
import { rowWindow, settledAfterPaint } from "../workspace/virtualRows";
import { BOARD_BY_OF, boardColumns, boardGroupOf, columnMove, columnOf, columnPreset, columnsOf } from "./boardModel";
import { flatRowProps, frameStateOf, hookStyle, measured, moveRefusal, rowsInScope, runMove, storeChoice, ViewHeader, whenSized, viewPrefs, ViewQuickAdd, type ViewProps } from "./viewKit";
import { computedOncePerModel } from "./modelReads";
import "./views.css";

const GROUPS: readonly BoardGroup[] = ["status", "priority", "importance", "urgency"];
const CARD_PX = 56;
/** The cards box's most height as a share of the window's (62vh in views.css): the first frame's guess, so that it
 * draws about the cards the box shows before the box is measured. */
const CARDS_VIEW_SHARE = 0.62;

export function BoardView(props: ViewProps & { route: Extract<Route, { view: "board" }> }) {
  const tr = useTranslator();
  const prefs = viewPrefs(props.data.viewPrefs, "board");
  const today = () => localDateOf(props.data.now());
  const group = () => boardGroupOf(props.route.group, prefs.record().boardBy);
  const scoped = createMemo(() => rowsInScope(props.data.model(), scopeOf(props.route)));
  const columns = measured("board", () =>
    computedOncePerModel(props.data.model(), `board|${scopeOf(props.route)}|${group()}|${prefs.options().showDone}|${tr().language}`, () => boardColumns(scoped(), group(), prefs.options().showDone, tr().compare)),
  );
  const [adding, setAdding] = createSignal<string | null>(null);
  const [lifted, setLifted] = createSignal<{ row: Row; from: string; at: string; toast: string } | null>(null);

  const chooseGroup = (next: BoardGroup) => {
    storeChoice(props.feedback, () => prefs.set({ boardBy: BOARD_BY_OF[next] }), tr().tt("view.groupBy"), "board-group");
    const scope = scopeOf(props.route);
    props.router.navigate({ view: "board", group: next, ...(scope !== undefined ? { scope } : {}) });
  };
  const columnName = (key: string) => {
    const g = group();
    if (g === "status") return tr().tt(`bd.status.${key}`);
    if (g === "priority") return tr().tt(`mx.q.${key}`);
    return tr().tt(g === "importance" ? "bd.importance" : "bd.urgency", { level: tr().tt(`bd.level.${key}`) });
  };
  const moveTo = (row: Row, column: string) =>
    void runMove(props, row.task.id, columnMove(group(), column), tr().week, { key: "views.movedTo", params: { title: row.task.title, to: columnName(column) } });
  /** "Move to column": every other column, each refused one disabled with its reason. */
  const columnEntries = (row: Row): MenuEntry[] => {
    const from = columnOf(row.task, group());
    const entries = columnsOf(group())
      .filter((key) => key !== from)
      .map((key): MenuEntry => {
        const reason = refusal(row.task.id, key);
        return { kind: "item", id: `column-${key}`, labelKey: "bd.column", params: { name: columnName(key) }, disabled: reason !== null, ...(reason ? { disabledKey: reason } : {}), run: () => moveTo(row, key) };
      });
    return [{ kind: "submenu", id: "move-to-column", labelKey: "bd.moveToColumn", entries }];
  };
  const refusal = (taskId: string, column: string) => moveRefusal(props, taskId, columnMove(group(), column), tr().week, today());

  let board: HTMLDivElement | undefined;
  const drag = createDragEngine(
    {
      targetOf: (element) => {
        const column = element.closest<HTMLElement>("[data-column]")?.dataset.column;
        return column ? { id: `col:${column}`, kind: "list", nesting: false } : null;
      },
      canDrop: (source, target) => refusal(source.id, target.id.slice(4)),
      onDrop: (drop) => {
        const row = props.data.model().access.rows.get(drop.source.id);
        if (row) moveTo(row, drop.target.id.slice(4));
      },
      rows: () => [],
      scroller: () => board ?? null,
    },
    { t: (key, params) => tr().tt(key, params as never), rtl: () => tr().dir === "rtl", announce: (text, politeness) => props.feedback.announce(text, politeness) },
  );
  onCleanup(() => drag.dispose());
  const dropOn = (column: string) => {
    const state = drag.state();
    if (state?.targetId === `col:${column}`) return state;
    const lift = lifted();
    return lift && lift.at === column ? { refusal: lift.at === lift.from ? null : refusal(lift.row.task.id, column) } : null;
  };

  // The keyboard lift: Space picks the focused card up, the arrows choose a column, Space drops, Escape cancels.
  const endLift = () => {
    const lift = lifted();
    if (lift) props.feedback.dismiss(lift.toast);
    setLifted(null);
  };
  const liftKey = (event: KeyboardEvent, row: Row, column: string) => {
    const lift = lifted();
    if (!lift) {
      if (event.key !== " " || event.ctrlKey || event.altKey || (event.target as HTMLElement).closest("input")) return;
      const toast = props.feedback.toast({ key: "bd.pickedUp", params: { title: row.task.title, arrows: "← →", space: tr().tt("bd.space"), esc: "Esc" } });
      setLifted({ row, from: column, at: column, toast });
      props.feedback.announce(tr().tt("bd.pickedUp", { title: row.task.title, arrows: "← →", space: tr().tt("bd.space"), esc: "Esc" }), "assertive");
    } else if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
      const keys = columnsOf(group());
      const forward = (event.key === "ArrowRight") !== (tr().dir === "rtl");
      const next = keys[Math.min(keys.length - 1, Math.max(0, keys.indexOf(lift.at) + (forward ? 1 : -1)))]!;
      setLifted({ ...lift, at: next });
      props.feedback.announce(columnName(next));
    } else if (event.key === " " || event.key === "Enter") {
      const reason = lift.at === lift.from ? null : refusal(lift.row.task.id, lift.at);
      endLift();
      if (reason) props.feedback.announce(tr().tt("dnd.cantDrop", { reason: tr().tt(reason) }), "assertive");
      else if (lift.at !== lift.from) moveTo(lift.row, lift.at);
    } else if (event.key === "Escape") endLift();
    else if (event.key !== "Tab") return;
    else endLift();
    event.preventDefault();
    event.stopPropagation();
  };
  onCleanup(endLift);

  const settled = settledAfterPaint(() => scopeOf(props.route));
  const Column = (col: { key: string }) => {
    const cards = () => columns().get(col.key) ?? [];
    const [top, setTop] = createSignal(0);
    const [height, setHeight] = createSignal(Math.ceil(window.innerHeight * CARDS_VIEW_SHARE) || 800);
    const shown = createMemo(() => rowWindow(cards().length, { top: top(), height: height() }, CARD_PX, { settled: settled(), always: true }));
    return (
      <section
        class="bd-column"
        classList={{ "is-drop-on": dropOn(col.key)?.refusal === null, "is-drop-refused": !!dropOn(col.key)?.refusal }}
        data-column={col.key}
        data-drop-id={`col:${col.key}`}
        aria-label={columnName(col.key)}
      >
        <header class="bd-column__head">
          <h2 class="bd-column__name">{columnName(col.key)}</h2>
          <span class="bd-column__count" data-count>
            {tr().fmt.num(cards().length)}
          </span>
          <button type="button" class="icon-button" data-action="add-to-column" aria-label={tr().tt("bd.addTo", { col: columnName(col.key) })} onClick={() => setAdding(adding() === col.key ? null : col.key)}>
            +
          </button>
        </header>
        <Show when={dropOn(col.key)?.refusal}>
          {(reason) => (
            <p class="task-row__refusal" role="note" data-drop-refusal>
              {tr().tt(reason())}
            </p>
          )}
        </Show>
        <Show when={adding() === col.key}>
          <ViewQuickAdd {...props} label={tr().tt("bd.addTo", { col: columnName(col.key) })} preset={columnPreset(group(), col.key)} onDone={() => setAdding(null)} />
        </Show>
        <Show
          when={cards().length > 0}
          fallback={
            <div class="bd-empty">
              <p class="empty-state__title">{tr().tt("bd.emptyTitle")}</p>
              <p class="empty-state__body">{tr().tt("bd.emptyBody")}</p>
            </div>
          }
        >
          <ul
            class="task-tree bd-cards"
            ref={(element) => whenSized(element, () => setHeight(element.clientHeight || 800))}
            onScroll={(event) => setTop(event.currentTarget.scrollTop)}
          >
            <Show when={shown().start > 0}>
              <li aria-hidden="true" style={hookStyle("virt-spacer", [shown().start * CARD_PX])} />
            </Show>
            <For each={cards().slice(shown().start, shown().end)}>
              {(row) => {
                // The row's props as one object of getters: spread from a call, they would be wrapped in a memo and
                // every prop the row reads would go through it.
                const rowProps = flatRowProps(props, () => row, { drag, viewEntries: () => columnEntries(row) });
                return (
                  <li class="bd-card" classList={{ "is-lifted": lifted()?.row.task.id === row.task.id }} role="none" ref={(element) => element.addEventListener("keydown", (event) => liftKey(event, row, col.key), true)}>
                    <ul class="task-tree">
                      <TaskRow {...rowProps} />
                    </ul>
                  </li>
                );
              }}
            </For>
            <Show when={shown().end < cards().length}>
              <li aria-hidden="true" style={hookStyle("virt-spacer", [(cards().length - shown().end) * CARD_PX])} />
            </Show>
          </ul>
        </Show>
      </section>
    );
  };

  return (
    <ViewFrame
      titleKey="nav.board"
      state={frameStateOf(props, { anyInScope: scoped().length > 0 })}
      header={
        <ViewHeader {...props} view="board" prefs={prefs.store} boardGroup={group()} addPreset={() => ({})}>
          <div class="segmented" role="radiogroup" aria-label={tr().tt("view.groupBy")}>
            <For each={GROUPS}>
              {(choice) => (
                <button type="button" role="radio" class="btn" data-group={choice} aria-checked={group() === choice} onClick={() => chooseGroup(choice)}>
                  {tr().tt(`bd.group.${choice}`)}
                </button>
              )}
            </For>
          </div>
        </ViewHeader>
      }
    >
      <p class="view-frame__summary">{tr().tt("bd.cardsNote")}</p>
      <div class="bd-board" ref={board} data-group={group()}>
        <For each={columnsOf(group())}>{(key) => <Column key={key} />}</For>
      </div>
    </ViewFrame>
  );
}
