// The workspace: the column of lists beside the list page of the route's list (or all lists). The list page
// shows, top to bottom: the breadcrumb, the header, the counts line, the list tools, quick add and the task
// tree with its done group. Select mode adds the bulk toolbar.
import { clockSeconds } from "../../timer/display";
import { batch, createEffect, createMemo, createSignal, For, on, onCleanup, Show } from "solid-js";
import { kNumber } from "../../config/k";
import type { Id, Task } from "../../domain/model";
import { canWrite, roleOfList, topLevelRowsOf, type ReadModel, type TaskRow as Row } from "../../domain/readModel";
import { inScope, isFilterSet, listQuery, navigatorStats, NO_FILTER, scopeListIds, statsOf, visibleTaskTree, type ListSort, type TaskFilter } from "../../domain/taskQueries";
import { readSmartRules, smartRows } from "../../domain/smartLists";
import { Icon } from "../../theme/Icon";
import type { Feedback } from "../feedback/feedback";
import { ViewFrame, type FrameState } from "../frame/ViewFrame";
import { FirstSyncPlaceholders, useFirstSyncPlaceholders } from "../panels/FirstSyncPlaceholders";
import { Menu, type MenuEntry } from "../layers/Menu";
import { Message } from "../Message";
import type { Route } from "../../domain/route";
import type { Router } from "../shell/router";
import { ResizeHandle } from "../shell/ResizeHandle";
import { useShellLayout } from "../shell/shellLayout";
import { useTranslator } from "../translatorContext";
import { readListPrefs, workspaceViewKey, writeListPrefs } from "./listPrefs";
import { BulkBar } from "./BulkBar";
const BulkTagsDialog = lazyNamed(() => import("./BulkTagsDialog"), "BulkTagsDialog");
import { FilterLine } from "./FilterLine";
import { ListsPicker } from "./ListsPicker";
const MoveDialog = lazyNamed(() => import("./MoveDialog"), "MoveDialog");
const SaveTemplateDialog = lazyNamed(() => import("../templates/SaveTemplateDialog"), "SaveTemplateDialog");
import { templateMenuEntries } from "../templates/templateMenu";
import { listEmptyOf } from "./listFilter";
import { ListEmptyState } from "./ListEmptyState";
import { ListCrumb, ListHeading } from "./ListHeader";
import { ListTools } from "./ListTools";
import { copyTaskLink, copyText as copyTextWith } from "./copyTaskLink";
import { QuickAdd } from "./QuickAdd";
import { createDragEngine } from "../dnd/dragEngine";
import { listDragView, scrollingAncestor } from "./listDrag";
const DeleteListDialog = lazyNamed(() => import("./DeleteListDialog"), "DeleteListDialog");
const PinDialog = lazyNamed(() => import("../security/PinDialog"), "PinDialog");
import { ListsColumn, type ColumnAsk } from "../lists/ListsColumn";
import { TaskRow, type TaskRowProps } from "./TaskRow";
import { keepRowFocus } from "./rowFocus";
import { flattenRows, type FlatEntry, type FlatRows } from "./flatRows";
import { drawnRows, rowWindow, settledAfterPaint, steppedWindow, trackViewport, type RowWindow } from "./virtualRows";
import type { WorkspaceData } from "./workspaceData";
import { measureSince } from "../../platform/measures";
const ListShareDialog = lazyNamed(() => import("../sharing/ListShareDialog"), "ListShareDialog");
import { ListShareHeader } from "../sharing/ListShareHeader";
import { createShareOwner } from "../sharing/shareOwner";
import { endedBody, endedSharesOf } from "../sharing/endedShares";
import type { ShareEndedReport } from "../../sharing/collaboration";
import { shareRootOfList, shareRootOfLists, type ShareRoot } from "../sharing/shareMarks";
import { lazyNamed } from "../lazyNamed";
import { keyedReader } from "../keyedReader";

type WorkspaceRoute = Extract<Route, { view: "workspace" }>;

/** How many rows past the overscan a scrolled list draws at each edge, so that it redraws once per that many rows. */
const SCROLL_STEP_ROWS = 10;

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

/** The rows of a smart list: its matches in scope, each shown as a root; a sub-task keeps its parent's title. */
export function rowsOfSmartList(model: ReadModel, rules: unknown, scope: string | undefined, now: number): { rows: Row[]; parents: Map<Id, string> } {
  const matches = smartRows(
    model.tasks.map((row) => row.task),
    readSmartRules(rules),
    { now, scopeListIds: scopeListIds(model, scope ?? null), listsOf: (rootId) => model.rootLists.get(rootId) ?? [] },
  );
  const rows: Row[] = [];
  const parents = new Map<Id, string>();
  for (const match of matches) {
    const row = model.access.rows.get(match.task.id);
    if (!row || row.visibility !== "visible") continue;
    rows.push(row);
    if (match.parent) parents.set(match.task.id, match.parent.title);
  }
  return { rows, parents };
}

export function WorkspaceView(props: WorkspaceViewProps) {
  const tr = useTranslator();
  const layout = useShellLayout();
  const { data, router } = props;
  const listId = () => (props.route.smart !== undefined ? "all" : props.route.list);
  // The page's key changes only when another list is shown: opening a task in the panel is a new route on the
  // same page, and keeps its search, filter, selection and drawn rows.
  const viewKey = createMemo(() => workspaceViewKey(props.route));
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
  const [filter, setFilter] = createSignal<TaskFilter>(NO_FILTER);
  const [sort, setSort] = createSignal<ListSort>("manual");
  const [hideDone, setHideDone] = createSignal(false);
  const [selectMode, setSelectMode] = createSignal(false);
  const [selection, setSelection] = createSignal<ReadonlySet<Id>>(new Set());
  const [lastPicked, setLastPicked] = createSignal<Id | null>(null);
  const [justAdded, setJustAdded] = createSignal<Id | null>(null);
  const [doneOpen, setDoneOpen] = createSignal<boolean | null>(null);
  const [collapsed, setCollapsed] = createSignal<ReadonlySet<Id>>(new Set());
  const [moving, setMoving] = createSignal<{ taskIds: Id[]; title: string | null; bulk: boolean } | null>(null);
  const [savingTemplate, setSavingTemplate] = createSignal<Id | null>(null);
  const [pickingLists, setPickingLists] = createSignal<Id | null>(null);
  const [tagging, setTagging] = createSignal(false);

  // Switching list resets search and selection and loads that list's stored sort and hideDone. The list's query
  // and its element read the page's key through this memo, so the reset is done before either computes: left to
  // run in its own turn, it could come after the new list's rows were drawn with the old list's state (another
  // sort, done tasks hidden or not), and the query and those rows would run a second time.
  const pageKey = createMemo(
    on(viewKey, (key) => {
      const prefs = readListPrefs(data.viewPrefs, key);
      batch(() => {
        setSearch("");
        setFilter(NO_FILTER);
        setSort(prefs.sort);
        setHideDone(prefs.hideDone);
        setSelectMode(false);
        // An empty set stays the same set, so the rows that read it are not woken for nothing.
        setSelection((picked) => (picked.size === 0 ? picked : new Set<Id>()));
        setCollapsed((shut) => (shut.size === 0 ? shut : new Set<Id>()));
        setDoneOpen(data.doneExpanded(key));
      });
      return key;
    }),
  );

  const model = () => data.model();
  // Memos, as the frame's state below: the page asks for the shown list's entry and the frame's state many times
  // over in one update (the frame reads its state once per part it shows), and each ask would look through every list.
  const listEntry = createMemo(() => (props.route.smart !== undefined ? null : (model().lists.find((entry) => entry.list.id === listId()) ?? null)));
  const smartList = () => (props.route.smart !== undefined ? (data.smartLists?.().find((smart) => smart.id === props.route.smart) ?? null) : null);
  const smartListed = createMemo(() => {
    const smart = smartList();
    return smart ? rowsOfSmartList(model(), smart.rules, props.route.scope, data.now()) : null;
  });
  const visibleLists = () => model().lists.filter((entry) => !entry.hidden);
  const writableLists = () => visibleLists().map((entry) => entry.list.id);
  // The read model's own part of showing a list, measured as "ui:list-query" (the list-opening benchmark reads it).
  const listed = createMemo(() => {
    pageKey();
    const from = performance.now();
    const rows = smartListed()?.rows ?? (props.route.smart !== undefined ? [] : rowsOfRoute(model(), listId(), props.route.scope));
    const answer = listQuery(rows, model().tasks, { query: search(), filter: filter(), sort: sort(), hideDone: hideDone(), doneExpanded: doneOpen(), compareTitles: tr().compare }, { now: data.now() });
    measureSince("ui:list-query", from);
    return { rows, answer };
  });
  const topLevel = () => listed().rows;
  const result = () => listed().answer;
  // Whether rows may be dragged: a memo, so that a write (a new answer that allows the same) wakes no drawn row.
  const reorderable = createMemo(() => result().reorderable);
  const tree = createMemo(() => visibleTaskTree(model()));
  // A list's counts are the lists column's, made once per change of the data for every list; "All lists" and a
  // smart list count their own rows.
  const counts = createMemo(() => {
    const clock = { now: data.now() };
    const ofList = props.route.smart === undefined && listId() !== "all" ? navigatorStats(model(), clock).lists.get(listId()) : undefined;
    return ofList ?? statsOf(tree(), topLevel().map((row) => row.task.id), clock);
  });
  const listNames = createMemo(() => new Map(model().lists.map((entry) => [entry.list.id, entry.list.title])));

  type Entry = FlatEntry;
  /** A row and its visible sub-tasks, in tree order, with their depth; a collapsed row's sub-tasks are left out. */
  const flatten = (rows: readonly Row[], all = false): Entry[] => flattenRows(rows, model().access.rows, tree(), all ? NONE_SHUT : collapsed()).entries;
  // The drawn orders, each made from its last one: a write walks again only the rows whose subtrees it changed.
  const openFlat = createMemo<FlatRows | null>((last) => flattenRows(result().open, model().access.rows, tree(), collapsed(), last), null);
  const doneFlat = createMemo<FlatRows | null>((last) => flattenRows(result().done, model().access.rows, tree(), collapsed(), last), null);
  const openRows = () => openFlat()!.entries;
  const doneRows = () => doneFlat()!.entries;
  // Rows are drawn per task id, so a write updates the rows it changed in place and every other row keeps its
  // element (and with it focus, selection and scroll).
  const idsOf = (entries: readonly { row: Row }[]) => entries.map((entry) => entry.row.task.id);
  const openIds = createMemo(() => idsOf(openRows()), undefined, { equals: sameItems });
  const doneIds = createMemo(() => idsOf(doneRows()), undefined, { equals: sameItems });
  // Where an id stands, for the few rows asked for by id (the focused, dragged or revealed one, a done row whose
  // place moved): made on the first ask for each list of ids, so opening a long list builds no map of all its rows.
  const openIndexOf = indexOfIds(openIds);
  const doneIndexOf = indexOfIds(doneIds);
  /**
   * A drawn row's current entry, found by the place it is drawn at; a row being taken out keeps its last one until
   * it is gone. A write that left the row's task and depth as they were wakes nothing inside the row.
   */
  const latestEntry = (id: Id, find: () => Entry | undefined) => {
    let last = find()!;
    return createMemo(() => (last = find() ?? last), last, { equals: (a, b) => a.row === b.row && a.depth === b.depth });
  };
  /** The entry at `index` of `entries` when it is the row `id`'s, else none. */
  const entryAt = (entries: readonly Entry[], index: number, id: Id): Entry | undefined => {
    const entry = index >= 0 ? entries[index] : undefined;
    return entry?.row.task.id === id ? entry : undefined;
  };
  let openList: HTMLUListElement | undefined;
  let doneList: HTMLUListElement | undefined;
  keepRowFocus(() => openList, openIds);
  keepRowFocus(() => doneList, doneIds);
  const { viewport, rowHeight } = trackViewport(() => openList);
  const settled = settledAfterPaint(viewKey);
  // Once the list is painted, the window moves in steps, so a scroll adds and drops rows every few frames.
  const shownWindow = createMemo<RowWindow>((previous) => {
    const count = openRows().length;
    const needed = rowWindow(count, viewport(), rowHeight(), { settled: settled() });
    return settled() ? steppedWindow(previous, needed, count, SCROLL_STEP_ROWS) : needed;
  });
  const shownRows = () => [...openRows(), ...(result().doneState === "expanded" ? doneRows() : [])];

  // The share the shown list is in, remembered while the list exists so that a list whose share ended (and
  // whose rows went with it) shows the ended state rather than "deleted".
  const shareRoot = createMemo(() => (listEntry() ? shareRootOfList(model(), listId()) : null));
  const [lastRoot, setLastRoot] = createSignal<{ listId: Id; root: ShareRoot } | null>(null);
  createEffect(() => {
    const root = shareRoot();
    if (root) setLastRoot({ listId: listId(), root });
  });
  const endedReports = data.sharing ? endedSharesOf(data.sharing.slot) : () => new Map<string, ShareEndedReport>();
  const endedShare = (): { ended: boolean; report?: ShareEndedReport | undefined } => {
    const id = listId();
    if (id === "all") return { ended: false };
    const last = lastRoot()?.listId === id ? lastRoot()!.root : null;
    const report = endedReports().get(id) ?? (last ? endedReports().get(last.id) : undefined);
    if (model().access.shares.endedLists.has(id)) return { ended: true, report };
    if (listEntry()) return { ended: false };
    const ended = !!report || model().access.shares.endedRoots.has(id) || (last !== null && model().access.shares.endedRoots.has(last.id));
    return { ended, report };
  };
  const frameState = createMemo((): FrameState => {
    if (!data.loaded()) return { kind: "loading" };
    if (props.route.smart !== undefined && !smartList()) return { kind: "notFound", titleKey: "ws.deletedTitle", bodyKey: "ws.deletedBody", action: { labelKey: "ws.allLists", run: () => router.navigate({ view: "workspace", list: "all" }) } };
    const ended = endedShare();
    if (ended.ended) {
      const body = endedBody(ended.report);
      return { kind: "notFound", titleKey: "ws.endedTitle", bodyKey: body.key, ...(body.params ? { bodyParams: body.params } : {}), action: { labelKey: "ws.allLists", run: () => router.navigate({ view: "workspace", list: "all" }) } };
    }
    if (listId() !== "all" && !listEntry()) return { kind: "notFound", titleKey: "ws.deletedTitle", bodyKey: "ws.deletedBody", action: { labelKey: "ws.allLists", run: () => router.navigate({ view: "workspace", list: "all" }) } };
    if (listEntry()?.hidden) return { kind: "lockedScope", titleKey: "ws.lockedTitle", bodyKey: "ws.lockedBody", ...(data.security ? { action: { labelKey: "lock.unlock", run: () => setPinDialog({ mode: "unlock" }) } } : {}) };
    return { kind: "content" };
  });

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
    // View-only tasks cannot be acted on, so they are skipped, except on "All lists".
    const pickable = (id: Id) => props.route.list === "all" || canWrite(model().access.rows.get(id)?.access ?? "viewer");
    const ids = (from: Row) => [from.task.id, ...flatten([from], true).slice(1).map((entry) => entry.row.task.id)].filter(pickable);
    if (range && lastPicked() !== null) {
      const order = shownRows().map((entry) => entry.row.task.id);
      const [a, b] = [order.indexOf(lastPicked()!), order.indexOf(row.task.id)].sort((x, y) => x - y);
      if (a! >= 0) for (const id of order.slice(a, b! + 1).filter(pickable)) next.add(id);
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
    const picked = selection();
    if (await run(name, { taskIds: [...picked], ...input })) afterBulk(picked, name === "bulk.delete");
  };
  /** After a bulk action the focus goes to the first row still shown (after a delete, the first one not picked). */
  const afterBulk = (picked: ReadonlySet<Id>, deleted: boolean) => {
    // A selection the user changed while the action was saved is theirs now: keep it and the focus.
    if (selection() !== picked) return;
    setSelection(new Set<Id>());
    queueMicrotask(() => {
      const first = shownRows().find((entry) => !deleted || !picked.has(entry.row.task.id));
      if (first) document.querySelector<HTMLElement>(`[data-task-id="${CSS.escape(first.row.task.id)}"] [data-task-title]`)?.focus();
    });
  };
  const pickedTasks = () => [...selection()].map((id) => model().access.rows.get(id)?.task).filter((task): task is Task => task !== undefined);
  // Worked out when the tags dialog asks, not at every write.
  const knownTags = () => {
    const tags = new Map<Id, Task["tags"][number]>();
    for (const row of model().tasks) for (const tag of row.task.tags) tags.set(tag.id, tag);
    return [...tags.values()].sort((a, b) => tr().compare(a.name, b.name));
  };
  const openMove = (row: Row) => setMoving({ taskIds: [row.task.id], title: row.task.title, bulk: false });

  // The minutes a running row timer shows move while a timer runs.
  const [timerNow, setTimerNow] = createSignal(Date.now());
  createEffect(() => {
    if (!data.timer?.taskId()) return;
    setTimerNow(Date.now());
    const tick = setInterval(() => setTimerNow(Date.now()), 15_000);
    onCleanup(() => clearInterval(tick));
  });
  const markAdded = (taskId: Id | null) => {
    setJustAdded(taskId);
    if (taskId) setTimeout(() => justAdded() === taskId && setJustAdded(null), kNumber("justAddedMs"));
  };
  // A template added from the list tools: its root is marked as just added, its group opened, and its row drawn
  // wherever it lands in a long list and scrolled into view once it shows.
  const [revealing, setRevealing] = createSignal<Id | null>(null);
  const addedFromTemplate = (rootId: Id | null) => {
    markAdded(rootId);
    if (rootId === null) return;
    if (collapsed().has(rootId)) setCollapsed(new Set([...collapsed()].filter((id) => id !== rootId)));
    setRevealing(rootId);
    // Kept drawn while it is marked: by then the scroll has brought it inside the drawn window.
    setTimeout(() => revealing() === rootId && setRevealing(null), kNumber("justAddedMs"));
  };
  let revealed: Id | null = null;
  createEffect(on(viewKey, () => setRevealing(null), { defer: true }));


  const drag = createDragEngine(
    listDragView({ model, listId, rows: () => shownRows(), run: (name, input) => void run(name, input), scroller: () => scrollingAncestor(openList) }),
    { t: (key, params) => tr().tt(key, params as never), rtl: () => document.documentElement.dir === "rtl", announce: (text, politeness) => props.feedback.announce(text, politeness) },
  );
  onCleanup(() => drag.dispose());

  // The rows drawn of a long list: the window, plus the focused and the dragged row wherever they are.
  const [focusedId, setFocusedId] = createSignal<Id | null>(null);
  const trackFocus = {
    in: (event: FocusEvent) => setFocusedId((event.target as HTMLElement).closest<HTMLElement>(".task-row[data-task-id]")?.dataset.taskId ?? null),
    out: (event: FocusEvent) => {
      const next = event.relatedTarget instanceof Node ? event.relatedTarget : null;
      if (next && !openList?.contains(next)) setFocusedId(null);
    },
  };
  // Where each open row stands: made once per change of the rows, not again at every scroll step.
  // The places of the rows drawn, then their ids and where each stands: made from the window's places alone, not
  // from a map of every open row.
  const drawnAt = createMemo(
    () => {
      const keep = [focusedId(), drag.state()?.sourceId ?? null, revealing()].filter((id): id is Id => id !== null).map(openIndexOf);
      return drawnRows(shownWindow(), openIds().length, keep);
    },
    undefined,
    { equals: sameItems },
  );
  const drawnIds = createMemo(() => drawnAt().map((i) => openIds()[i]!), undefined, { equals: sameItems });
  createEffect(() => {
    const id = revealing();
    if (id === null || id === revealed || !drawnIds().includes(id)) return;
    const row = openList?.querySelector(`.task-row[data-task-id="${CSS.escape(id)}"]`);
    const entry = drawnEntry(id);
    if (!row || !entry) return;
    revealed = id;
    row.scrollIntoView({ block: "nearest" });
    // Then as much of its open group as fits below it, the row itself staying in view.
    const scroller = scrollingAncestor(openList);
    if (!scroller) return;
    const box = row.getBoundingClientRect();
    const view = scroller === document.scrollingElement ? { top: 0, bottom: window.innerHeight } : scroller.getBoundingClientRect();
    const overflow = box.top + flatten([entry.row]).length * box.height - view.bottom;
    if (overflow > 0) scroller.scrollBy({ top: Math.min(overflow, box.top - view.top) });
  });
  const drawnIndex = createMemo(() => {
    const at = drawnAt();
    const ids = openIds();
    return new Map(at.map((index, i) => [ids[index]!, { index, previous: i === 0 ? -1 : at[i - 1]! }]));
  });
  /** A drawn open row's entry, found by the place it is drawn at. */
  const drawnEntry = (id: Id) => entryAt(openRows(), drawnIndex().get(id)?.index ?? -1, id);
  const lastDrawn = () => {
    const last = drawnIds().at(-1);
    return last === undefined ? -1 : (drawnIndex().get(last)?.index ?? -1);
  };

  // The list actions menu and the delete dialog.
  const [listMenu, setListMenu] = createSignal<{ anchor: HTMLElement; listId: Id; index: number } | null>(null);
  // The smart-list builder and a smart list's menu live in the lists column; the page asks it to open them.
  const [columnAsk, setColumnAsk] = createSignal<ColumnAsk | null>(null, { equals: false });
  const stickyTool = (): (() => void) | undefined => {
    const open = data.openSticky;
    const smart = smartList();
    if (!open) return undefined;
    if (smart) return () => open("smart", smart.id);
    const entry = listEntry();
    return entry && entry.lock === "none" ? () => open("list", entry.list.id) : undefined;
  };
  const saveSmartTool = (): (() => void) | undefined =>
    data.smartLists && !smartList() ? () => setColumnAsk({ kind: "builder", rules: { words: search(), prio: [...filter().prio], due: [...filter().due] } }) : undefined;
  // The comment counts of the rows, read again with each change of the data; a failed read keeps the last ones.
  // A read that finds the counts as they were keeps the shown ones, so that no drawn row is woken for it.
  const [commentCounts, setCommentCounts] = createSignal<ReadonlyMap<Id, number>>(new Map(), { equals: sameCounts });
  let countsAsked = 0;
  createEffect(
    on(model, () => {
      const read = data.readCommentCounts;
      if (!read) return;
      const asked = ++countsAsked;
      read().then(
        (counts) => asked === countsAsked && setCommentCounts(counts),
        () => undefined,
      );
    }),
  );
  const [deleting, setDeleting] = createSignal<{ listId: Id; next: Id } | null>(null);
  const listTitle = (id: Id) => model().lists.find((entry) => entry.list.id === id)?.list.title ?? "";
  // The device PIN's entries of a list's menu and its dialog.
  const [pinDialog, setPinDialog] = createSignal<{ mode: "unlock" | "set" | "removeLock"; targetId?: Id } | null>(null);
  /** What the lists column adds to a list's menu: the note and the lock. */
  const columnListEntries = (id: Id): MenuEntry[] => [...shareEntries(id), ...stickyEntries("list", id), ...lockEntries(id)];
  // "Share…" for the owner (or a list not shared yet), "Leave…" for an editor or viewer of someone's share
  const [sharingList, setSharingList] = createSignal<{ id: Id; leave: boolean } | null>(null);
  const [shareDialogsClosed, setShareDialogsClosed] = createSignal(0);
  const shareOwner = createShareOwner(data.sharing, shareRoot);
  const shareEntries = (id: Id): MenuEntry[] => {
    if (!data.sharing) return [];
    const role = model().access.shares.listRole.get(id) ?? "owner";
    const leave = role !== "owner";
    return [{ kind: "separator" }, { kind: "item", id: leave ? "leave-share" : "share", labelKey: leave ? "share.menu.leave" : "share.menu.share", run: () => setSharingList({ id, leave }) } as MenuEntry];
  };
  const stickyEntries = (kind: "list" | "smart", id: Id): MenuEntry[] =>
    data.openSticky ? [{ kind: "separator" }, { kind: "item", id: "open-sticky", labelKey: "sat.openAsSticky", run: () => data.openSticky!(kind, id) }] : [];
  const lockEntries = (id: Id): MenuEntry[] => {
    const security = data.security;
    if (!security) return [];
    const lock = model().lists.find((candidate) => candidate.list.id === id)?.lock ?? "none";
    const entry = (entryId: string, labelKey: string, run: () => void) => ({ kind: "item", id: entryId, labelKey, run }) as MenuEntry;
    const lockNow = () =>
      void security.lockTarget(id).then((outcome) => {
        if (outcome === "need-pin") setPinDialog({ mode: "set", targetId: id });
        else if (outcome === "locked") props.feedback.toast({ key: "toast.listLocked", params: { name: { user: model().lists.find((c) => c.list.id === id)?.list.title ?? "" } } });
      });
    if (lock === "none") return [{ kind: "separator" }, entry("lock-list", "lock.lockWithPin", lockNow)];
    return [
      { kind: "separator" },
      ...(security.state().unlocked ? [] : [entry("unlock-list", "lock.unlockMenu", () => setPinDialog({ mode: "unlock" }))]),
      ...(lock === "locked" ? [entry("remove-lock", "lock.removeLock", () => setPinDialog({ mode: "removeLock", targetId: id }))] : []),
    ];
  };
  const listMenuEntries = (id: Id, index: number): MenuEntry[] => {
    const editable = canWrite(roleOfList(model().access.shares, model().projectsOfList, id));
    const last = visibleLists().length - 1;
    const move = (direction: "up" | "down"): MenuEntry => {
      const blocked = direction === "up" ? index === 0 : index === last;
      return {
        kind: "item",
        id: `list-${direction}`,
        labelKey: direction === "up" ? "task.moveUp" : "task.moveDown",
        hint: direction === "up" ? "Alt+↑" : "Alt+↓",
        disabled: blocked,
        ...(blocked ? { disabledKey: direction === "up" ? "task.atTop" : "task.atBottom" } : {}),
        run: () => void run("nav.reorder", { kind: "list", id, direction }),
      };
    };
    return [move("up"), move("down"), ...stickyEntries("list", id), ...lockEntries(id), ...(editable ? [{ kind: "separator" } as MenuEntry, { kind: "item", id: "delete-list", labelKey: "lists.delete", run: () => setDeleting({ listId: id, next: nextListAfter(id) }) } as MenuEntry] : [])];
  };
  /** Alt+↑/↓ on a list: one step, announced with its new place. */
  const reorderList = async (id: Id, index: number, direction: "up" | "down") => {
    const total = visibleLists().length;
    const to = direction === "up" ? index - 1 : index + 1;
    if (to < 0 || to >= total) return;
    if (await run("nav.reorder", { kind: "list", id, direction })) props.feedback.announce(tr().tt("lists.moved", { name: listTitle(id), pos: to + 1, total }));
  };
  /** The list that opens when `id` goes while it is shown: the next one, else the one before, else all lists. */
  const nextListAfter = (id: Id): Id => {
    const ids = visibleLists().map((entry) => entry.list.id);
    const at = ids.indexOf(id);
    return ids[at + 1] ?? ids[at - 1] ?? "all";
  };
  const leaveDeleted = (deleted: { listId: Id; next: Id }) => {
    if (listId() === deleted.listId) router.navigate({ view: "workspace", list: deleted.next, ...(props.route.scope ? { scope: props.route.scope } : {}) });
  };

  const copyText = (text: string) => copyTextWith(data, text);


  // Each drawn row's sub-tasks: a write wakes the rows whose sub-tasks it changed, not every drawn row.
  const childrenAt = keyedReader(() => tree().children);
  // What a row's share mark is worked out from, the shares and the lists' projects: a write of tasks keeps both, and
  // then wakes no row's mark.
  const shareFacts = createMemo(() => model(), undefined, { equals: (a, b) => a.access.shares === b.access.shares && a.projectsOfList === b.projectsOfList });
  // A row's props read the row's current entry only where they are used: the handlers are made once per row,
  // so reading one never ties a row's parts to the data and a write rebuilds nothing inside the row.
  const rowProps = (entry: () => Entry, index: () => number, all: () => readonly unknown[]): TaskRowProps => {
    // Every write makes a new tree and a new model, from which most rows read the same sub-tasks and share: made
    // once per row, these wake the row only when they change.
    const children = createMemo(() => childrenAt(entry().row.task.id) ?? NO_CHILDREN, undefined, { equals: sameItems });
    const shared = createMemo(() => shareRootOfLists(shareFacts(), entry().row.listIds)?.role ?? null);
    return {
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
        return reorderable();
      },
      get shared() {
        return shared();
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
      get mixed() {
        const below = flatten([entry().row], true).slice(1);
        const picked = below.filter((sub) => selection().has(sub.row.task.id)).length;
        return picked > 0 && picked < below.length;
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
      get hasChildren() {
        return children().length > 0;
      },
      get collapsed() {
        return collapsed().has(entry().row.task.id);
      },
      onToggleCollapse: () => {
        const id = entry().row.task.id;
        const next = new Set(collapsed());
        next.has(id) ? next.delete(id) : next.add(id);
        setCollapsed(next);
      },
      get progress() {
        const below = children();
        return below.length > 0 ? { done: below.filter((child) => child.status === "done").length, total: below.length } : null;
      },
      get parent() {
        const title = entry().depth === 0 ? smartListed()?.parents.get(entry().row.task.id) : undefined;
        return title !== undefined ? { title, smart: true } : null;
      },
      onMoveTo: () => openMove(entry().row),
      onRefused: (key: string) => props.feedback.toast({ key, group: "row-keys" }),
      get onSaveAsTemplate() {
        return data.templates ? () => setSavingTemplate(entry().row.task.id) : undefined;
      },
      onAddToLists: () => setPickingLists(entry().row.task.id),
      get onOpenWindow() {
        return data.openTaskWindow ? () => data.openTaskWindow!(entry().row.task.id) : undefined;
      },
      get onStick() {
        return data.openSticky ? () => data.openSticky!("task", entry().row.task.id) : undefined;
      },
      get timer() {
        const timer = data.timer;
        if (!timer) return undefined;
        const id = entry().row.task.id;
        const running = timer.taskId() === id;
        const row = running ? timer.row() : null;
        return { running, toggle: () => (running ? timer.stop(id) : timer.start(id, "row")), minutes: row ? Math.floor(clockSeconds(row, new Date(timerNow()).toISOString()) / 60) : 0 };
      },
      get comments() {
        return commentCounts().get(entry().row.task.id) ?? 0;
      },
      get onCopyLink() {
        return data.taskLink ? () => void copyTaskLink(data, props.feedback, entry().row.task.id) : undefined;
      },
    };
  };

  // Kept as text, so that a change to the model that leaves the name as it was rebuilds nothing of the header.
  const title = createMemo(() => smartList()?.name ?? (listId() === "all" ? tr().tt("ws.allLists") : (listEntry()?.list.title ?? "")));
  /** Whether the shown list is one of the model's lists: the header's sharing and actions hang on this alone. */
  const listShown = createMemo(() => listEntry() !== null);
  const scopeName = () => (props.route.scope ? (model().projects.find((entry) => entry.project.id === props.route.scope)?.project.name ?? null) : null);
  const clearFilters = () => batch(() => (setSearch(""), setFilter(NO_FILTER)));
  const showDone = () => (setHideDone(false), writeListPrefs(data.viewPrefs, viewKey(), { hideDone: false }));
  const placeholders = useFirstSyncPlaceholders();
  const empty = () => listEmptyOf({ open: openRows().length, done: result().done.length, query: search(), filter: filter() });
  const viewerOnly = () => listId() !== "all" && !!listEntry() && !canWrite(roleOfList(model().access.shares, model().projectsOfList, listId()));
  // "Press C to jump to quick add" shows once a key has been pressed here; C outside a text field does so.
  const [keyboardUser, setKeyboardUser] = createSignal(false);
  const onWindowKey = (event: KeyboardEvent) => {
    setKeyboardUser(true);
    const target = event.target as HTMLElement | null;
    const typing = !!target?.closest("input:not([type=checkbox]), textarea, select, [contenteditable], [data-layer]");
    // In select mode Ctrl+A picks every shown row (or none), and Escape leaves the mode.
    if (selectMode() && !event.defaultPrevented && !typing) {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && (event.key === "a" || event.key === "A")) {
        event.preventDefault();
        toggleAll();
        return;
      }
      if (event.key === "Escape") {
        setSelectMode(false);
        setSelection(new Set<Id>());
        return;
      }
    }
    if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey || (event.key !== "c" && event.key !== "C")) return;
    if (target?.closest("input, textarea, select, [contenteditable], [data-layer]")) return;
    const field = document.querySelector<HTMLInputElement>(".quick-add__input:not([disabled])");
    if (!field) return;
    event.preventDefault();
    field.focus();
  };
  window.addEventListener("keydown", onWindowKey);
  onCleanup(() => window.removeEventListener("keydown", onWindowKey));

  return (
    <div class="workspace">
      <ListsColumn route={props.route} router={router} data={data} feedback={props.feedback} taskDrag={drag} listEntries={columnListEntries} smartEntries={(id) => stickyEntries("smart", id)} ask={columnAsk} />
      <Show when={listMenu()}>
        {(open) => <Menu anchor={open().anchor} labelKey="lists.actions" labelParams={{ name: tr().U(listTitle(open().listId)) }} entries={listMenuEntries(open().listId, open().index)} onClose={() => setListMenu(null)} />}
      </Show>
      <Show when={data.sharing && sharingList()}>
        {(open) => <ListShareDialog sharing={data.sharing!} listId={open().id} name={listTitle(open().id)} leave={open().leave} feedback={props.feedback} copyText={copyText} onClose={() => (setSharingList(null), setShareDialogsClosed((n) => n + 1))} />}
      </Show>
      <Show when={data.security && pinDialog()}>
        {(open) => (
          <PinDialog
            mode={open().mode}
            security={data.security!}
            {...(open().targetId ? { targetId: open().targetId } : {})}
            onDone={(outcome) => {
              const target = open().targetId;
              if (outcome === "set" && target) void data.security!.lockTarget(target);
            }}
            onClose={() => setPinDialog(null)}
          />
        )}
      </Show>
      <Show when={deleting()}>
        {(listToDelete) => (
          <DeleteListDialog listId={listToDelete().listId} model={model()} run={run} sharing={data.sharing} onDeleted={() => leaveDeleted(listToDelete())} onClose={() => setDeleting(null)} />
        )}
      </Show>
      <Show when={layout}>{(shell) => <ResizeHandle part="nav" layout={shell()} label={tr().tt("shell.resizeLists")} />}</Show>
      <ViewFrame
        titleKey={listId() === "all" && !smartList() ? "ws.allLists" : "ws.listTitle"}
        titleParams={{ name: tr().U(title()) }}
        state={frameState()}
        crumb={<ListCrumb projectName={scopeName()} title={title()} onAllProjects={() => router.setScope(undefined)} />}
        header={
          <>
            <ListHeading
              colour={listEntry()?.list.color ?? (listId() === "all" ? null : "gray")}
              counts={counts()}
              actionsLabel={tr().tt(smartList() ? "smart.actions" : "lists.actions", { name: tr().U(title()) })}
              {...(data.sharing && listShown()
                ? {
                    share: (
                      <ListShareHeader
                        sharing={data.sharing}
                        root={shareRoot() ? { entity: shareRoot()!.entity, id: shareRoot()!.id } : null}
                        role={shareRoot()?.role ?? null}
                        version={shareDialogsClosed()}
                        onShare={() => setSharingList({ id: listId(), leave: false })}
                      />
                    ),
                  }
                : {})}
              {...(listShown() ? { onActions: (anchor: HTMLElement) => setListMenu({ anchor, listId: listId(), index: visibleLists().findIndex((entry) => entry.list.id === listId()) }) } : {})}
              {...(smartList() ? { onActions: (anchor: HTMLElement) => setColumnAsk({ kind: "smartMenu", anchor, smartId: smartList()!.id }) } : {})}
            />
            <ListTools
              searchText={searchText()}
              onSearch={typeSearch}
              filter={filter()}
              onFilter={setFilter}
              sort={sort()}
              onSort={(choice) => {
                setSort(choice);
                writeListPrefs(data.viewPrefs, viewKey(), { sort: choice });
              }}
              compactSort={layout?.tiers().compactSort ?? false}
              hideDone={hideDone()}
              onHideDone={(hide) => {
                setHideDone(hide);
                writeListPrefs(data.viewPrefs, viewKey(), { hideDone: hide });
              }}
              selectMode={selectMode()}
              onSelectMode={(on) => (setSelectMode(on), setSelection(new Set<Id>()))}
              inMore={layout?.tiers().toolsInMore ?? false}
              {...(data.templates && listId() !== "all" && writableLists().includes(listId())
                ? { templateEntries: () => templateMenuEntries({ store: data.templates!, listId: listId(), data, added: addedFromTemplate, manage: () => props.router.go("templates") }) }
                : {})}
              {...(stickyTool() ? { onSticky: stickyTool()! } : {})}
              {...(saveSmartTool() ? { onSaveSmart: saveSmartTool()! } : {})}
            />
          </>
        }
      >
        <Show when={selectMode()}>
          <BulkBar
            picked={selection().size}
            open={pickedTasks().filter((task) => task.status !== "done").length}
            done={pickedTasks().filter((task) => task.status === "done").length}
            allPicked={allShown().length > 0 && allShown().every((id) => selection().has(id))}
            onToggleAll={toggleAll}
            onDone={() => void bulk("bulk.status", { status: "done" })}
            onReopen={() => void bulk("bulk.status", { status: "todo" })}
            onMove={() => setMoving({ taskIds: pickedTasks().filter((task) => task.parentId === null).map((task) => task.id), title: null, bulk: true })}
            onTags={() => setTagging(true)}
            onDelete={() => void bulk("bulk.delete", {})}
            onCancel={() => setSelectMode(false)}
          />
        </Show>
        <Show when={moving()}>
          {(move) => (
            <MoveDialog
              model={model()}
              taskIds={move().taskIds}
              title={move().title}
              currentListId={listId() === "all" ? null : listId()}
              run={run}
              onDone={() => {
                const wasBulk = move().bulk;
                const picked = selection();
                setMoving(null);
                if (wasBulk) afterBulk(picked, false);
              }}
              onClose={() => setMoving(null)}
            />
          )}
        </Show>
        <Show when={savingTemplate() !== null && data.templates}>
          {(store) => <SaveTemplateDialog taskId={savingTemplate()!} data={data} feedback={props.feedback} templates={store().templates} onClose={() => setSavingTemplate(null)} />}
        </Show>
        <Show when={pickingLists()}>{(taskId) => <ListsPicker model={model()} taskId={taskId()} run={run} feedback={props.feedback} onClose={() => setPickingLists(null)} />}</Show>
        <Show when={tagging()}>
          <BulkTagsDialog
            taskIds={[...selection()]}
            tags={knownTags()}
            run={run}
            onDone={() => {
              setTagging(false);
              afterBulk(selection(), false);
            }}
            onClose={() => setTagging(false)}
          />
        </Show>
        <Show when={!viewerOnly()}>
        <QuickAdd data={data} listId={listId() === "all" ? null : listId()} scopeListIds={props.route.scope ? [...(scopeListIds(model(), props.route.scope) ?? [])] : null} disabled={writableLists().length === 0} onAdded={markAdded} />
        </Show>
        <Show when={search().trim() !== "" || isFilterSet(filter())}>
          <FilterLine query={search()} filter={filter()} hidden={result().hiddenCount} onClear={clearFilters} />
        </Show>
        <Show when={viewerOnly()}>
          <p class="empty-note" data-viewer-note>
            <Message k="ws.viewerNote" params={{ owner: shareOwner() ? tr().U(shareOwner()!) : tr().tt("ws.theOwner") }} />
          </p>
        </Show>
        <Show when={writableLists().length === 0 && !placeholders()}>
          <p class="empty-note">{tr().tt("ws.createFirst")}</p>
        </Show>
        <FirstSyncPlaceholders />
        <Show when={writableLists().length > 0 && !placeholders() && empty()}>
          {(state) => (
            <ListEmptyState
              empty={state()}
              hiddenDone={result().doneState === "hidden" ? result().done.length : 0}
              onClear={() => (state().kind === "noMatch" && (state() as { clear: string }).clear === "filters" ? clearFilters() : setSearch(""))}
              onShowDone={showDone}
              keyboardUser={keyboardUser()}
            />
          )}
        </Show>
        {/* A list element of its own per page: leaving a list drops its rows with their container, in one step (the
            child takes the key as its argument, which is what makes it drawn anew for each page). */}
        <Show when={pageKey()} keyed>
          {(_key: string) => (
            <ul class="task-tree" ref={openList} aria-label={tr().tt("ws.tasks")} onFocusIn={trackFocus.in} onFocusOut={trackFocus.out}>
              <For each={drawnIds()}>
                {(id) => {
                  const place = () => drawnIndex().get(id) ?? { index: 0, previous: -1 };
                  const gap = () => place().index - place().previous - 1;
                  const props = rowProps(latestEntry(id, () => drawnEntry(id)), () => place().index, openIds);
                  // The spacer for the rows left out before this one: seldom there (only before a row kept drawn
                  // outside the window), so one memo stands for it, made anew when its height changes.
                  const spacer = createMemo(() => {
                    const height = gap() * shownWindow().rowHeight;
                    return gap() > 0 ? <li class="task-tree__spacer" aria-hidden="true" style={{ "block-size": `${height}px` }} /> : null;
                  });
                  return (
                    <>
                      {spacer}
                      <TaskRow {...props} />
                    </>
                  );
                }}
              </For>
              <Show when={lastDrawn() < openRows().length - 1}>
                <li class="task-tree__spacer" aria-hidden="true" style={{ "block-size": `${(openRows().length - 1 - lastDrawn()) * shownWindow().rowHeight}px` }} />
              </Show>
            </ul>
          )}
        </Show>
        <Show when={result().doneState !== "none"}>
          <Show
            when={result().doneState !== "hidden"}
            fallback={
              <button type="button" class="btn btn--link" data-action="show-done" onClick={showDone}>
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
                      const props = rowProps(
                        latestEntry(id, () => entryAt(doneRows(), index(), id) ?? entryAt(doneRows(), doneIndexOf(id), id)),
                        index,
                        doneIds,
                      );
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

const NONE_SHUT: ReadonlySet<Id> = new Set();
const NO_CHILDREN: readonly Task[] = [];

/** Whether two maps of counts hold the same count for every key. */
function sameCounts<K>(a: ReadonlyMap<K, number>, b: ReadonlyMap<K, number>): boolean {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  for (const [key, count] of a) if (b.get(key) !== count) return false;
  return true;
}

function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

/**
 * Where an id stands in the ids `ids` reads, -1 when it is not there. The map is made on the first ask for each
 * array of ids (and read under the asker's tracking), so ids that are never asked about build none.
 */
function indexOfIds(ids: () => readonly Id[]): (id: Id) => number {
  let of: readonly Id[] | null = null;
  let at = new Map<Id, number>();
  return (id) => {
    const list = ids();
    if (list !== of) {
      of = list;
      at = new Map(list.map((one, i) => [one, i]));
    }
    return at.get(id) ?? -1;
  };
}


