// The list tools: the search field, Filter, Sort, Hide or Show done, Select, Templates and on the desktop Sticky
// note. When the window is too narrow (the layout's tools-in-More tier), all but search, Filter and Sort move into
// the "More" menu, which also offers "Save as smart list".
import { createSignal, Show } from "solid-js";
import type { ListSort, TaskFilter } from "../../domain/taskQueries";
import { Icon } from "../../theme/Icon";
import { Menu, type MenuEntry } from "../layers/Menu";
import { tipProps } from "../layers/Tooltip";
import { useTranslator } from "../translatorContext";
import { DUE_CHOICES, NEXT_DAYS, PRIO_CHOICES, toggleChoice } from "./listFilter";
import { LIST_SORTS } from "./listPrefs";

export interface ListToolsProps {
  searchText: string;
  onSearch: (text: string) => void;
  filter: TaskFilter;
  onFilter: (filter: TaskFilter) => void;
  sort: ListSort;
  onSort: (sort: ListSort) => void;
  /** The sort button shows only the choice. */
  compactSort: boolean;
  hideDone: boolean;
  onHideDone: (hide: boolean) => void;
  selectMode: boolean;
  onSelectMode: (on: boolean) => void;
  /** Hide done and Select live in the "More" menu. */
  inMore: boolean;
  /** The "Templates" menu's entries; absent where no templates can be added here. */
  templateEntries?: () => MenuEntry[];
  /** Opens this list as a sticky note; absent where the desktop offers none. */
  onSticky?: () => void;
  /** Opens the smart-list builder with the current search and filter; absent where none can be saved. */
  onSaveSmart?: () => void;
}

export function ListTools(props: ListToolsProps) {
  const tr = useTranslator();
  const [open, setOpen] = createSignal<{ menu: "filter" | "sort" | "more" | "templates"; anchor: HTMLElement } | null>(null);
  const filterEntries = (): MenuEntry[] => [
    { kind: "note", labelKey: "filter.priority" },
    ...PRIO_CHOICES.map((choice): MenuEntry => ({ kind: "item", id: `prio-${choice}`, labelKey: `filter.prio.${choice}`, checked: props.filter.prio.includes(choice), run: () => props.onFilter(toggleChoice(props.filter, "prio", choice)) })),
    { kind: "separator" },
    { kind: "note", labelKey: "filter.due" },
    ...DUE_CHOICES.map(
      (choice): MenuEntry => ({
        kind: "item",
        id: `due-${choice}`,
        labelKey: `filter.due.${choice}`,
        ...(choice === "week" ? { params: { days: tr().tt("filter.days", { n: NEXT_DAYS }) } } : {}),
        checked: props.filter.due.includes(choice),
        run: () => props.onFilter(toggleChoice(props.filter, "due", choice)),
      }),
    ),
  ];
  const sortEntries = (): MenuEntry[] => LIST_SORTS.map((choice) => ({ kind: "item", id: choice, labelKey: `sort.${choice}`, checked: props.sort === choice, run: () => props.onSort(choice) }));
  const moreEntries = (): MenuEntry[] => [
    { kind: "item", id: "hide-done", labelKey: props.hideDone ? "ws.showDone" : "ws.hideDone", run: () => props.onHideDone(!props.hideDone) },
    { kind: "item", id: "select", labelKey: "ws.selectTasks", checked: props.selectMode, run: () => props.onSelectMode(!props.selectMode) },
    ...(props.templateEntries ? [{ kind: "submenu", id: "templates", labelKey: "tpl.addFrom", entries: props.templateEntries() } as MenuEntry] : []),
    ...(props.onSticky ? [{ kind: "item", id: "sticky", labelKey: "sat.openAsSticky", run: props.onSticky } as MenuEntry] : []),
    ...(props.onSaveSmart ? [{ kind: "item", id: "save-smart", labelKey: "ws.saveSmart", run: props.onSaveSmart } as MenuEntry] : []),
  ];
  const filterCount = () => props.filter.prio.length + props.filter.due.length;
  return (
    <div class="list-tools" role="toolbar" aria-label={tr().tt("ws.tools")}>
      <input type="search" class="input list-tools__search" data-list-search placeholder={tr().tt("ws.search")} aria-label={tr().tt("ws.search")} value={props.searchText} onInput={(event) => props.onSearch(event.currentTarget.value)} />
      <button type="button" class="btn" data-action="filter" aria-haspopup="menu" aria-pressed={filterCount() > 0} onClick={(event) => setOpen({ menu: "filter", anchor: event.currentTarget })}>
        <Icon name="tool.filter" size="sm" />
        <span>{tr().tt("filter.button")}</span>
        <Show when={filterCount() > 0}>
          <span class="badge">{tr().fmt.num(filterCount())}</span>
        </Show>
      </button>
      <button type="button" class="btn" data-action="sort" aria-haspopup="menu" onClick={(event) => setOpen({ menu: "sort", anchor: event.currentTarget })}>
        <Icon name="tool.sort" size="sm" />
        <span>{props.compactSort ? tr().tt(`sort.${props.sort}`) : tr().tt("sort.with", { choice: tr().tt(`sort.${props.sort}`) })}</span>
      </button>
      <Show
        when={!props.inMore}
        fallback={
          <button type="button" class="btn" data-action="more-tools" aria-haspopup="menu" onClick={(event) => setOpen({ menu: "more", anchor: event.currentTarget })}>
            <Icon name="act.more" size="sm" />
            <span>{tr().tt("common.more")}</span>
          </button>
        }
      >
        <button type="button" class="btn" data-action="hide-done" aria-pressed={props.hideDone} onClick={() => props.onHideDone(!props.hideDone)}>
          <Icon name={props.hideDone ? "tool.show" : "tool.hide"} size="sm" />
          <span>{tr().tt(props.hideDone ? "ws.showDone" : "ws.hideDone")}</span>
        </button>
        <button type="button" class="btn" data-action="select" aria-pressed={props.selectMode} onClick={() => props.onSelectMode(!props.selectMode)}>
          <Icon name="tool.select" size="sm" />
          <span>{tr().tt("ws.select")}</span>
        </button>
        <Show when={props.templateEntries}>
          <button type="button" class="btn" data-action="templates" aria-haspopup="menu" onClick={(event) => setOpen({ menu: "templates", anchor: event.currentTarget })}>
            <span>{tr().tt("tpl.menu")}</span>
          </button>
        </Show>
        <Show when={props.onSticky}>
          {(open) => (
            <button type="button" class="btn" data-action="sticky" aria-label={tr().tt("sat.openAsSticky")} {...tipProps(() => tr().tt("sat.openAsSticky"))} onClick={() => open()()}>
              <span>{tr().tt("ws.stickyNote")}</span>
            </button>
          )}
        </Show>
      </Show>
      <Show when={open()}>
        {(shown) => (
          <Menu
            anchor={shown().anchor}
            labelKey={shown().menu === "filter" ? "filter.button" : shown().menu === "sort" ? "sort.label" : shown().menu === "templates" ? "tpl.addFrom" : "common.more"}
            entries={shown().menu === "filter" ? filterEntries() : shown().menu === "sort" ? sortEntries() : shown().menu === "templates" ? (props.templateEntries?.() ?? []) : moreEntries()}
            onClose={() => setOpen(null)}
          />
        )}
      </Show>
    </div>
  );
}
