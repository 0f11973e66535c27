// The workspace: the column of lists beside the list page of the route's list (or all lists). The list page
// shows, top to bottom: the breadcrumb, the header, the counts line, the list tools, quick add and the task
// tree with its done group. Select mode adds the bulk toolbar.
import { batch, createEffect, createMemo, createSignal, For, on, onCleanup, Show } from "solid-js";
import { kNumber } from "../../config/k";
import type { Id, Task } from "../../domain/model";
import { topLevelRowsOf, type ReadModel, type TaskRow as Row } from "../../domain/readModel";
import { inScope, listQuery, NO_FILTER, scopeListIds, statsOf, type ListSort } from "../../domain/taskQueries";
import { buildTaskTree, childrenOf } from "../../domain/tree";
import { Icon } from "../../theme/Icon";
import type { Feedback } from "../feedback/feedback";
import { ViewFrame, type FrameState } from "../frame/ViewFrame";
import { Menu, type MenuEntry } from "../layers/Menu";
import { Message } from "../Message";
import type { Route } from "../shell/route";
import type { Router } from "../shell/router";
import { ResizeHandle } from "../shell/ResizeHandle";
import { useShellLayout } from "../shell/shellLayout";
import { useTranslator } from "../translatorContext";
import { LIST_SORTS, readListPrefs, workspaceViewKey, writeListPrefs } from "./listPrefs";
import { QuickAdd } from "./QuickAdd";
import { createDragEngine } from "../dnd/dragEngine";
import { listDragView, scrollingAncestor } from "./listDrag";
import { ListsColumn } from "../lists/ListsColumn";
import { TaskRow, type TaskRowProps } from "./TaskRow";
import { keepRowFocus } from "./rowFocus";
import { rowWindow, trackViewport } from "./virtualRows";
import type { WorkspaceData } from "./workspaceData";

type WorkspaceRoute = Extract<Route, { view: "workspace" }>;

export interface WorkspaceViewProps {
  route: WorkspaceRoute;
  router: Router;
  data: WorkspaceData;
  feedback: Feedback;
}

/** The top-level rows a workspace route shows: one list's, or every visible list's in scope, each once. */
export function rowsOfRoute(model: ReadModel, listId: string, scope: string | undefined): Row[] {
  if (listId !== "all") return topLevelRowsOf(model, listId);
  const inProject = scopeListIds(model, scope ?? null);
  const seen = new Set<Id>();
  const rows: Row[] = [];
  for (const entry of model.lists) {
    if (entry.hidden || (inProject && !inProject.has(entry.list.id))) continue;
    for (const row of topLevelRowsOf(model, entry.list.id)) {
      if (seen.has(row.task.id) || !inScope(model, row, inProject)) continue;
      seen.add(row.task.id);
      rows.push(row);
    }
  }
  return rows;
}

export function WorkspaceView(props: WorkspaceViewProps) {
  const tr = useTranslator();
  const layout = useShellLayout();
  const { data, router } = props;
  const listId = () => (props.route.smart !== undefined ? "all" : props.route.list);
  const viewKey = () => workspaceViewKey(props.route);
  // What the search field holds, and what the list is filtered by: the typed text after a pause.
  const [searchText, setSearchText] = createSignal("");
  const [search, setSearchNow] = createSignal("");
  let searchTimer: ReturnType<typeof setTimeout> | undefined;
  const typeSearch = (text: string) => {
    setSearchText(text);
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => setSearchNow(text), kNumber("filterDebounceMs"));
  };
  const setSearch = (text: string) => {
    clearTimeout(searchTimer);
    setSearchText(text);
    setSearchNow(text);
  };
  onCleanup(() => clearTimeout(searchTimer));
  const [sort, setSort] = createSignal<ListSort>("manual");
  const [hideDone, setHideDone] = createSignal(false);
  const [selectMode, setSelectMode] = createSignal(false);
  const [selection, setSelection] = createSignal<ReadonlySet<Id>>(new Set());
  const [lastPicked, setLastPicked] = createSignal<Id | null>(null);
  const [justAdded, setJustAdded] = createSignal<Id | null>(null);
  const [doneOpen, setDoneOpen] = createSignal<boolean | null>(null);
  const [sortAnchor, setSortAnchor] = createSignal<HTMLElement | null>(null);

  // Switching list resets search and selection and loads that list's stored sort and hideDone.
  createEffect(
    on(viewKey, (key) => {
      const prefs = readListPrefs(data.viewPrefs, key);
      batch(() => {
        setSearch("");
        setSort(prefs.sort);
        setHideDone(prefs.hideDone);
        setSelectMode(false);
        setSelection(new Set<Id>());
        setDoneOpen(data.doneExpanded(key));
      });
    }),
  );

  const model = () => data.model();
  const listEntry = () => model().lists.find((entry) => entry.list.id === listId()) ?? null;
  const visibleLists = () => model().lists.filter((entry) => !entry.hidden);
  const writableLists = () => visibleLists().map((entry) => entry.list.id);
  // The read model's own part of showing a list, measured as "ui:list-query" (the list-opening benchmark reads it).
  const listed = createMemo(() => {
    const from = performance.now();
    const rows = rowsOfRoute(model(), listId(), props.route.scope);
    const answer = listQuery(rows, model().tasks, { query: search(), filter: NO_FILTER, sort: sort(), hideDone: hideDone(), doneExpanded: doneOpen(), compareTitles: tr().compare }, { now: data.now() });
    performance.measure("ui:list-query", { start: from, end: performance.now() });
    return { rows, answer };
  });
  const topLevel = () => listed().rows;
  const result = () => listed().answer;
  const tree = createMemo(() => buildTaskTree(model().tasks.map((row) => row.task)));
  const counts = createMemo(() => statsOf(tree(), topLevel().map((row) => row.task.id), { now: data.now() }));
  const listNames = createMemo(() => new Map(model().lists.map((entry) => [entry.list.id, entry.list.title])));

  /** A row and its visible sub-tasks, in tree order, with their depth. */
  const flatten = (rows: readonly Row[]): { row: Row; depth: number }[] => {
    const out: { row: Row; depth: number }[] = [];
    const byId = model().access.rows;
    const walk = (task: Task, depth: number) => {
      const row = byId.get(task.id);
      if (!row || row.visibility !== "visible") return;
      out.push({ row, depth });
      for (const child of childrenOf(tree(), task.id)) walk(child, depth + 1);
    };
    for (const row of rows) walk(row.task, 0);
    return out;
  };
  const openRows = createMemo(() => flatten(result().open));
  const doneRows = createMemo(() => flatten(result().done));
  // Rows are drawn per task id, so a write updates the rows it changed in place and every other row keeps its
  // element (and with it focus, selection and scroll).
  const idsOf = (entries: readonly { row: Row }[]) => entries.map((entry) => entry.row.task.id);
  const openIds = createMemo(() => idsOf(openRows()), undefined, { equals: sameIds });
  const doneIds = createMemo(() => idsOf(doneRows()), undefined, { equals: sameIds });
  const entryById = createMemo(() => new Map([...openRows(), ...doneRows()].map((entry) => [entry.row.task.id, entry])));
  /** A drawn row's current entry; a row being taken out keeps its last one until it is gone. */
  const latestEntry = (id: Id) => {
    let last = entryById().get(id)!;
    return () => (last = entryById().get(id) ?? last);
  };
  let openList: HTMLUListElement | undefined;
  let doneList: HTMLUListElement | undefined;
  keepRowFocus(() => openList, openIds);
  keepRowFocus(() => doneList, doneIds);
  const { viewport, rowHeight } = trackViewport(() => openList);
  const shownWindow = createMemo(() => rowWindow(openRows().length, viewport(), rowHeight()));
  const shownRows = () => [...openRows(), ...(result().doneState === "expanded" ? doneRows() : [])];

  const frameState = (): FrameState => {
    if (!data.loaded()) return { kind: "loading" };
    if (listId() !== "all" && !listEntry()) return { kind: "notFound", titleKey: "ws.deletedTitle", bodyKey: "ws.deletedBody", action: { labelKey: "ws.allLists", run: () => router.navigate({ view: "workspace", list: "all" }) } };
    if (listEntry()?.hidden) return { kind: "lockedScope", titleKey: "ws.lockedTitle", bodyKey: "ws.lockedBody" };
    return { kind: "content" };
  };

  const run = async (name: string, input: unknown) => (await data.run(name, input)).ok;
  const toggleDone = (row: Row) => void run("view.toggleDone", { taskId: row.task.id });
  const rename = (row: Row, title: string) => void run("task.edit", { taskId: row.task.id, field: "title", value: title });
  const remove = (row: Row) => void run("task.delete", { taskIds: [row.task.id] });
  const duplicate = (row: Row) => void run("task.duplicate", { taskId: row.task.id, title: tr().tt("task.copySuffix", { title: row.task.title }) });

  // Moves inside the shown list, computed on the list as the user sees it.
  const moveRow = (row: Row, move: "up" | "down" | "indent" | "outdent") => {
    const name = move === "indent" ? "sub.indent" : move === "outdent" ? "sub.outdent" : "sub.reorder";
    void run(name, { taskId: row.task.id, listId: listId(), ...(move === "up" || move === "down" ? { direction: move } : {}) });
  };
  const pick = (row: Row, range: boolean) => {
    const next = new Set(selection());
    const ids = (from: Row) => [from.task.id, ...flatten([from]).slice(1).map((entry) => entry.row.task.id)];
    if (range && lastPicked() !== null) {
      const order = shownRows().map((entry) => entry.row.task.id);
      const [a, b] = [order.indexOf(lastPicked()!), order.indexOf(row.task.id)].sort((x, y) => x - y);
      if (a! >= 0) for (const id of order.slice(a, b! + 1)) next.add(id);
    } else {
      const on = !next.has(row.task.id);
      for (const id of ids(row)) on ? next.add(id) : next.delete(id);
    }
    setLastPicked(row.task.id);
    setSelection(next);
  };
  const allShown = () => shownRows().map((entry) => entry.row.task.id);
  const toggleAll = () => {
    const ids = allShown();
    setSelection(ids.every((id) => selection().has(id)) ? new Set<Id>() : new Set(ids));
  };
  const bulk = async (name: string, input: Record<string, unknown>) => {
    if (await run(name, { taskIds: [...selection()], ...input })) setSelection(new Set<Id>());
  };

  const markAdded = (taskId: Id | null) => {
    setJustAdded(taskId);
    if (taskId) setTimeout(() => justAdded() === taskId && setJustAdded(null), kNumber("justAddedMs"));
  };

  const sortEntries = (): MenuEntry[] =>
    LIST_SORTS.map((choice) => ({
      kind: "item" as const,
      id: choice,
      labelKey: `sort.${choice}`,
      run: () => {
        setSort(choice);
        writeListPrefs(data.viewPrefs, viewKey(), { sort: choice });
      },
    }));

  const drag = createDragEngine(
    listDragView({ model, listId, rows: () => shownRows(), run: (name, input) => void run(name, input), scroller: () => scrollingAncestor(openList) }),
    { t: (key, params) => tr().tt(key, params as never), rtl: () => document.documentElement.dir === "rtl", announce: (text, politeness) => props.feedback.announce(text, politeness) },
  );
  onCleanup(() => drag.dispose());

  const copyLink = (link: string) =>
    navigator.clipboard.writeText(link).then(
      () => props.feedback.toast({ key: "task.linkCopied" }),
      () => props.feedback.error({ key: "task.linkNotCopied" }),
    );


  // A row's props read the row's current entry only where they are used: the handlers are made once per row,
  // so reading one never ties a row's parts to the data and a write rebuilds nothing inside the row.
  type Entry = { row: Row; depth: number };
  const rowProps = (entry: () => Entry, index: () => number, all: () => readonly unknown[]): TaskRowProps => ({
    get row() {
      return entry().row;
    },
    get depth() {
      return entry().depth;
    },
    get listNames() {
      return listId() === "all" ? entry().row.listIds.map((id) => listNames().get(id) ?? "").filter(Boolean) : null;
    },
    get reorderable() {
      return result().reorderable;
    },
    get isFirst() {
      return index() === 0;
    },
    get isLast() {
      return index() === all().length - 1;
    },
    get justAdded() {
      return justAdded() === entry().row.task.id;
    },
    get selectMode() {
      return selectMode();
    },
    get selected() {
      return selection().has(entry().row.task.id);
    },
    get now() {
      return data.now();
    },
    onOpen: () => router.openTask(entry().row.task.id),
    onToggleDone: () => toggleDone(entry().row),
    onRename: (title: string) => rename(entry().row, title),
    onDelete: () => remove(entry().row),
    onDuplicate: () => duplicate(entry().row),
    get onMove() {
      return listId() !== "all" ? (move: "up" | "down" | "indent" | "outdent") => moveRow(entry().row, move) : undefined;
    },
    onSelect: (range: boolean) => pick(entry().row, range),
    drag,
    get onOpenWindow() {
      return data.openTaskWindow ? () => data.openTaskWindow!(entry().row.task.id) : undefined;
    },
    get onCopyLink() {
      return data.taskLink ? () => copyLink(data.taskLink!(entry().row.task.id)) : undefined;
    },
  });

  const title = () => (listId() === "all" ? tr().tt("ws.allLists") : (listEntry()?.list.title ?? ""));

  return (
    <div class="workspace">
      <ListsColumn route={props.route} router={router} data={data} feedback={props.feedback} taskDrag={drag} />
      <Show when={layout}>{(shell) => <ResizeHandle part="nav" layout={shell()} label={tr().tt("shell.resizeLists")} />}</Show>
      <ViewFrame
        titleKey={listId() === "all" ? "ws.allLists" : "ws.listTitle"}
        titleParams={{ name: tr().U(title()) }}
        state={frameState()}
        header={
          <>
            <p class="view-frame__summary" data-counts>
              {[tr().tt("ws.openN", { n: counts().open }), tr().tt("ws.doneN", { n: counts().done })].join(" · ")}
            </p>
            <div class="list-tools" role="toolbar" aria-label={tr().tt("ws.tools")}>
              <input type="search" class="input list-tools__search" placeholder={tr().tt("ws.search")} aria-label={tr().tt("ws.search")} value={searchText()} onInput={(event) => typeSearch(event.currentTarget.value)} />
              <button type="button" class="btn" data-action="sort" aria-haspopup="menu" onClick={(event) => setSortAnchor(event.currentTarget)}>
                <Icon name="tool.sort" size="sm" />
                <span>{tr().tt("sort.with", { choice: tr().tt(`sort.${sort()}`) })}</span>
              </button>
              <button
                type="button"
                class="btn"
                data-action="hide-done"
                aria-pressed={hideDone()}
                onClick={() => {
                  setHideDone(!hideDone());
                  writeListPrefs(data.viewPrefs, viewKey(), { hideDone: hideDone() });
                }}
              >
                {tr().tt(hideDone() ? "ws.showDone" : "ws.hideDone")}
              </button>
              <button type="button" class="btn" data-action="select" aria-pressed={selectMode()} onClick={() => (setSelectMode(!selectMode()), setSelection(new Set<Id>()))}>
                <Icon name="tool.select" size="sm" />
                <span>{tr().tt("ws.select")}</span>
              </button>
              <Show when={sortAnchor()}>{(anchor) => <Menu anchor={anchor()} labelKey="sort.label" entries={sortEntries()} onClose={() => setSortAnchor(null)} />}</Show>
            </div>
          </>
        }
      >
        <Show when={selectMode()}>
          <div
            class="bulk-bar"
            role="toolbar"
            aria-label={tr().tt("bulk.toolbar")}
            onKeyDown={(event) => event.key === "Escape" && !event.defaultPrevented && setSelectMode(false)}
          >
            <span data-selected-count>{tr().tt("bulk.selectedN", { n: selection().size })}</span>
            <button type="button" class="btn" onClick={toggleAll}>
              {tr().tt(allShown().length > 0 && allShown().every((id) => selection().has(id)) ? "bulk.deselectAll" : "bulk.selectAll")}
            </button>
            <button type="button" class="btn" data-action="bulk-done" disabled={selection().size === 0} onClick={() => void bulk("bulk.status", { status: "done" })}>
              {tr().tt("bulk.markDone")}
            </button>
            <button type="button" class="btn btn--danger" data-action="bulk-delete" disabled={selection().size === 0} onClick={() => void bulk("bulk.delete", {})}>
              {tr().tt("bulk.delete")}
            </button>
            <button type="button" class="btn btn--ghost" onClick={() => setSelectMode(false)}>
              {tr().tt("bulk.cancel")}
            </button>
          </div>
        </Show>
        <QuickAdd data={data} listId={listId() === "all" ? null : listId()} scopeListIds={props.route.scope ? [...(scopeListIds(model(), props.route.scope) ?? [])] : null} disabled={writableLists().length === 0} onAdded={markAdded} />
        <Show when={search().trim() !== ""}>
          <p class="filter-line">
            <Message k="ws.matching" params={{ q: tr().U(search().trim()) }} /> · {tr().tt("ws.hiddenN", { n: result().hiddenCount })}{" "}
            <button type="button" class="btn btn--link" onClick={() => setSearch("")}>
              {tr().tt("ws.clearSearch")}
            </button>
          </p>
        </Show>
        <Show when={writableLists().length === 0}>
          <p class="empty-note">{tr().tt("ws.createFirst")}</p>
        </Show>
        <Show when={openRows().length === 0 && writableLists().length > 0}>
          <div class="empty-state empty-state--inline" role="status">
            <Show
              when={search().trim() !== ""}
              fallback={
                <Show when={doneRows().length > 0} fallback={<EmptyText titleKey="ws.emptyTitle" bodyKey="ws.emptyBody" />}>
                  <EmptyText titleKey="ws.allDoneTitle" bodyKey="ws.allDoneBody" />
                </Show>
              }
            >
              <EmptyText titleKey="ws.noMatchTitle" bodyKey="ws.noMatchBody" />
            </Show>
          </div>
        </Show>
        <ul class="task-tree" ref={openList} aria-label={tr().tt("ws.tasks")}>
          <Show when={shownWindow().start > 0}>
            <li class="task-tree__spacer" aria-hidden="true" style={{ "block-size": `${shownWindow().start * shownWindow().rowHeight}px` }} />
          </Show>
          <For each={openIds().slice(shownWindow().start, shownWindow().end)}>
            {(id, index) => {
              const props = rowProps(latestEntry(id), () => shownWindow().start + index(), openIds);
              return <TaskRow {...props} />;
            }}
          </For>
          <Show when={shownWindow().end < openRows().length}>
            <li class="task-tree__spacer" aria-hidden="true" style={{ "block-size": `${(openRows().length - shownWindow().end) * shownWindow().rowHeight}px` }} />
          </Show>
        </ul>
        <Show when={result().doneState !== "none"}>
          <Show
            when={result().doneState !== "hidden"}
            fallback={
              <button type="button" class="btn btn--link" data-action="show-done" onClick={() => (setHideDone(false), writeListPrefs(data.viewPrefs, viewKey(), { hideDone: false }))}>
                {tr().tt("ws.showDoneN", { n: result().done.length })}
              </button>
            }
          >
            <section class="done-group" data-done-group={result().doneState}>
              <button
                type="button"
                class="done-group__toggle"
                aria-expanded={result().doneState === "expanded"}
                onClick={() => {
                  const open = result().doneState !== "expanded";
                  setDoneOpen(open);
                  data.setDoneExpanded(viewKey(), open);
                }}
              >
                <Icon name={result().doneState === "expanded" ? "act.collapse" : "act.expand"} size="sm" />
                <span>{tr().tt("ws.doneGroup")}</span>
                <span class="done-group__count">{tr().fmt.num(result().done.length)}</span>
              </button>
              <Show when={result().doneState === "expanded"}>
                <ul class="task-tree task-tree--done" ref={doneList}>
                  <For each={doneIds()}>
                    {(id, index) => {
                      const props = rowProps(latestEntry(id), index, doneIds);
                      return <TaskRow {...props} />;
                    }}
                  </For>
                </ul>
              </Show>
            </section>
          </Show>
        </Show>
      </ViewFrame>
    </div>
  );
}

function sameIds(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, i) => id === b[i]);
}

function EmptyText(props: { titleKey: string; bodyKey: string }) {
  return (
    <>
      <h2 class="empty-state__title">
        <Message k={props.titleKey} />
      </h2>
      <p class="empty-state__body">
        <Message k={props.bodyKey} />
      </p>
    </>
  );
}
