// The activity feed: every change to the scope's tasks, newest first, grouped by day, filtered by kind chips,
// read in pages of `activityPageSize`. A page with nothing that passes the filter reads the next by itself.
// Events that arrive while the reader is scrolled away wait behind "{n} new — show".
import { createEffect, createMemo, createResource, createSignal, For, on, onCleanup, onMount, Show } from "solid-js";
import { kNumber } from "../../config/k";
import { activityFeed, redactedEvent, sentenceOf, type ActivityChip, type ActivityContext, type CollapsedItem, type DisplayItem, type StoredEvent } from "../../domain/activity";
import { localDateOf } from "../../domain/dates";
import type { Id } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import { activitySentence } from "../editor/ActivityCard";
import { ViewFrame } from "../frame/ViewFrame";
import { scopeOf, type ActivityKind, type Route } from "../../domain/route";
import { useTranslator } from "../translatorContext";
import { frameStateOf, measured, ViewHeader, viewPrefs, type ViewProps } from "./viewKit";
import { lazyNamed } from "../lazyNamed";
import { settledAfterPaint } from "../workspace/virtualRows";
import { readOncePerModel } from "./modelReads";
import "./views.css";

const PinDialog = lazyNamed(() => import("../security/PinDialog"), "PinDialog");

const KINDS: readonly ActivityKind[] = ["status", "time", "edits", "lists", "lifecycle", "comments"];
/** Less than an item's height: the first frame draws at least the items that a window's height holds. */
const ITEM_PX_AT_LEAST = 28;

/** The read model's answers about the things an event names. */
export function feedContext(model: ReadModel): ActivityContext {
  return {
    currentUserId: null,
    task: (id) => {
      const row = model.access.rows.get(id);
      if (!row) return { state: "deleted", title: "" };
      if (row.visibility === "locked" || row.visibility === "noAccess") return { state: "locked", title: "" };
      return { state: row.visibility === "deleted" ? "deleted" : "ok", title: row.task.title };
    },
    visibleList: (id) => {
      const entry = model.lists.find((l) => l.list.id === id && !l.hidden);
      return entry ? { name: entry.list.title, color: entry.list.color } : null;
    },
    firstList: (taskId) => {
      const row = model.access.rows.get(taskId);
      const entry = row ? model.lists.find((l) => l.list.id === row.listIds[0] && !l.hidden) : undefined;
      return entry ? { name: entry.list.title, color: entry.list.color } : null;
    },
    commentBody: () => null,
  };
}

export function ActivityView(props: ViewProps & { route: Extract<Route, { view: "activity" }> }) {
  const tr = useTranslator();
  const prefs = viewPrefs(props.data.viewPrefs, "activity");
  const pageSize = kNumber("activityPageSize");
  const chips = (): readonly ActivityKind[] => {
    const routed = props.route.filter;
    if (routed !== undefined) return routed === "all" ? [] : routed;
    const stored = prefs.record().filter;
    return Array.isArray(stored) ? KINDS.filter((kind) => stored.includes(kind)) : [];
  };
  const setChips = (next: readonly ActivityKind[]) => {
    const ordered = KINDS.filter((kind) => next.includes(kind));
    prefs.set({ filter: ordered });
    const scope = scopeOf(props.route);
    props.router.navigate({ view: "activity", filter: ordered.length === 0 ? "all" : ordered, ...(scope !== undefined ? { scope } : {}) });
  };
  const [pages, setPages] = createSignal(1);
  // Unlocking from an item about a locked task; the focus goes back to the same item after, as it is drawn anew.
  const [unlocking, setUnlocking] = createSignal<{ itemId: string; opener: HTMLElement } | null>(null);
  const unlocked = (itemId: string) =>
    requestAnimationFrame(() => document.querySelector<HTMLElement>(`[data-feed-id="${CSS.escape(itemId)}"] button, [data-feed-id="${CSS.escape(itemId)}"]`)?.focus());
  const [failed, setFailed] = createSignal<"first" | "more" | null>(null);
  // Reads again when the data, the page count or the filter changes.
  const [read, { refetch }] = createResource(
    () => ({ model: props.data.model(), pages: pages() }),
    ({ model, pages: n }) => {
      if (!props.data.readActivity) return { events: [] as StoredEvent[], more: false };
      const page = (rows: StoredEvent[]) => {
        setFailed(null);
        return { events: rows.slice(0, n * pageSize), more: rows.length > n * pageSize };
      };
      const failedPage = () => {
        setFailed(n === 1 ? "first" : "more");
        return { events: [] as StoredEvent[], more: false };
      };
      try {
        // Events come with a new model, so the feed opened again over the same data reuses the page it read, and
        // draws it as it opens.
        const limit = n * pageSize + 1;
        const rows = readOncePerModel(model, `activity:${limit}`, () => props.data.readActivity!({}, { limit }));
        return rows instanceof Promise ? rows.then((answer) => page(answer as StoredEvent[]), failedPage) : page(rows as StoredEvent[]);
      } catch {
        return failedPage();
      }
    },
  );
  const events = () => read.latest?.events ?? [];
  const more = () => read.latest?.more ?? false;
  const context = createMemo(() => feedContext(props.data.model()));
  const scope = () => {
    const projectId = scopeOf(props.route);
    const model = props.data.model();
    return projectId === undefined ? null : { projectId, projectsOfList: (id: Id) => model.projectsOfList.get(id) ?? [], rootListsOfTask: (id: Id) => model.rootLists.get(model.access.rows.get(id)?.rootId ?? id) ?? null };
  };

  // Held back while scrolled away: events that arrived after the reader left the top.
  let scroller: HTMLElement | null = null;
  const [away, setAway] = createSignal(false);
  // A set with the same events counts as unchanged: the feed is worked out (and its items drawn) again only when
  // what is held back changes, not each time the events are read or the reader scrolls near the top.
  const [held, setHeld] = createSignal<ReadonlySet<Id>>(new Set(), { equals: sameIds });
  let known = new Set<Id>();
  createEffect(
    on(events, (now) => {
      if (away() && known.size > 0) setHeld(new Set([...held(), ...now.filter((e) => !known.has(e.id)).map((e) => e.id)]));
      else setHeld(new Set<Id>());
      known = new Set(now.map((e) => e.id));
    }),
  );
  createEffect(on([chips, () => scopeOf(props.route)], () => setHeld(new Set<Id>()), { defer: true }));
  onMount(() => {
    scroller = document.querySelector<HTMLElement>(".shell__content");
    const update = () => {
      const top = (scroller?.scrollTop ?? 0) < 8;
      setAway(!top);
      if (top) setHeld(new Set<Id>());
    };
    scroller?.addEventListener("scroll", update, { passive: true });
    onCleanup(() => scroller?.removeEventListener("scroll", update));
  });
  const showHeld = () => {
    setHeld(new Set<Id>());
    scroller?.scrollTo({ top: 0 });
  };

  const feed = measured("activity", () => {
    const shown = events().filter((e) => !held().has(e.id));
    return activityFeed(shown, context(), { chips: chips() as ActivityChip[], scope: scope(), now: new Date(props.data.now()).toISOString() });
  });
  const anyEvents = () => events().length > 0;
  // The first frame of an opening draws the items the window can show; the rest of the page follows in the frame
  // after it is painted, below the fold, with the items already drawn kept.
  const settled = settledAfterPaint(() => scopeOf(props.route));
  const firstItems = Math.ceil((typeof window === "undefined" ? 1000 : window.innerHeight) / ITEM_PX_AT_LEAST);
  /** The number of items in the feed's groups before each group, and in all of them last. */
  const itemsBefore = createMemo(() => {
    let count = 0;
    return [...feed().map((group) => ((count += group.items.length), count - group.items.length)), count];
  });
  const allDrawn = () => settled() || itemsBefore().at(-1)! <= firstItems;
  const drawnItems = <T,>(items: readonly T[], index: number): readonly T[] => (allDrawn() ? items : items.slice(0, Math.max(0, firstItems - itemsBefore()[index]!)));
  // A page with nothing that passes the filter reads the next one by itself.
  createEffect(() => {
    if (!read.loading && failed() === null && more() && feed().length === 0) setPages((n) => n + 1);
  });

  const byId = createMemo(() => new Map(events().map((e) => [e.id, e])));
  const text = (item: DisplayItem) => {
    const event = byId().get(item.id);
    const sentence = event ? sentenceOf(item.locked ? redactedEvent(event) : event, null) : null;
    return sentence ? activitySentence(tr(), sentence) : "";
  };
  const dayTitle = (offset: number) => (offset === 0 ? tr().tt("date.today") : offset === -1 ? tr().tt("date.yesterday") : tr().fmt.date(localDateOf(props.data.now() + offset * 86_400_000), "long"));
  const [expanded, setExpanded] = createSignal<ReadonlySet<string>>(new Set());
  const toggle = (id: string, open: boolean) => setExpanded((set) => (open ? new Set([...set, id]) : new Set([...set].filter((other) => other !== id))));
  const scopedProject = () => props.data.model().projects.find((p) => p.project.id === scopeOf(props.route))?.project.name ?? "";

  const Item = (entry: { item: DisplayItem }) => (
    <li class="act-item" data-feed-item data-feed-id={entry.item.id} data-task-id={entry.item.task?.id}>
      <span class="act-item__text">{text(entry.item)}</span>{" "}
      <Show
        when={entry.item.task && entry.item.task.state === "ok" && entry.item.task}
        fallback={
          <Show when={entry.item.locked}>
            <span class="act-item__task">{tr().tt("act.lockedTask")}</span>{" "}
            <Show when={props.data.security && !props.data.security.state().unlocked}>
              <button type="button" class="btn btn--link" data-action="unlock" onClick={(event) => setUnlocking({ itemId: entry.item.id, opener: event.currentTarget })}>
                {tr().tt("lock.unlockMenu")}
              </button>
            </Show>
          </Show>
        }
      >
        {(task) => (
          <button type="button" class="btn btn--link act-item__task" onClick={() => props.router.openTask(task().id)}>
            <bdi>{task().title}</bdi>
          </button>
        )}
      </Show>
      <time class="act-item__time">{tr().fmt.relTime(Date.parse(entry.item.at), props.data.now())}</time>
    </li>
  );
  const Collapsed = (entry: { item: CollapsedItem }) => {
    const open = () => expanded().has(entry.item.id);
    return (
      <li class="act-item act-item--collapsed" data-feed-item data-collapsed={entry.item.count}>
        <button
          type="button"
          class="btn btn--link"
          aria-expanded={open()}
          onClick={() => toggle(entry.item.id, !open())}
          onKeyDown={(event) => {
            const inward = tr().dir === "rtl" ? "ArrowLeft" : "ArrowRight";
            const outward = tr().dir === "rtl" ? "ArrowRight" : "ArrowLeft";
            if (event.key === inward) toggle(entry.item.id, true);
            else if (event.key === outward) toggle(entry.item.id, false);
            else return;
            event.preventDefault();
          }}
        >
          {open() ? "▾" : tr().dir === "rtl" ? "◂" : "▸"} {tr().tt("act.changesTo", { count: entry.item.count, task: tr().U(entry.item.taskTitle) })}
        </button>
        <Show when={open()}>
          <ul class="act-list">
            <For each={entry.item.items}>{(item) => <Item item={item} />}</For>
          </ul>
        </Show>
      </li>
    );
  };

  return (
    <ViewFrame
      titleKey="nav.activity"
      state={frameStateOf(props, { anyInScope: true, errorTitleKey: "act.loadFailedTitle", failed: failed() === "first", loading: read.loading && read.latest === undefined })}
      header={
        <ViewHeader {...props} view="activity" prefs={prefs.store} summary={tr().tt("act.summary")} options={false}>
          <div class="act-chips" role="group" aria-label={tr().tt("act.showActivity")}>
            <button type="button" class="chip" data-chip="all" aria-pressed={chips().length === 0} onClick={() => setChips([])}>
              {tr().tt("act.chip.all")}
            </button>
            <For each={KINDS}>
              {(kind) => (
                <button type="button" class="chip" data-chip={kind} aria-pressed={chips().includes(kind)} onClick={() => setChips(chips().includes(kind) ? chips().filter((k) => k !== kind) : [...chips(), kind])}>
                  {tr().tt(`act.chip.${kind}`)}
                </button>
              )}
            </For>
          </div>
        </ViewHeader>
      }
    >
      <Show when={props.data.security && unlocking()}>
        {(open) => (
          <PinDialog
            mode="unlock"
            security={props.data.security!}
            onDone={() => unlocked(open().itemId)}
            onClose={() => setUnlocking(null)}
          />
        )}
      </Show>
      <Show when={held().size > 0}>
        <button type="button" class="btn btn--primary act-new" data-action="show-new" onClick={showHeld}>
          {tr().tt("act.newShow", { n: held().size })}
        </button>
      </Show>
      <Show
        when={feed().length > 0}
        fallback={
          <div class="empty-state empty-state--inline" role="status" data-feed-empty>
            <Show
              when={anyEvents() && chips().length > 0}
              fallback={
                <Show when={scopeOf(props.route) !== undefined && anyEvents()} fallback={<><h2 class="empty-state__title">{tr().tt("act.emptyTitle")}</h2><p class="empty-state__body">{tr().tt("act.emptyBody")}</p></>}>
                  <h2 class="empty-state__title">{tr().tt("act.scopedEmpty", { project: tr().U(scopedProject()) })}</h2>
                  <button type="button" class="btn" onClick={() => props.router.setScope(undefined)}>
                    {tr().tt("view.showAllProjects")}
                  </button>
                </Show>
              }
            >
              <h2 class="empty-state__title">{tr().tt("view.filteredEmptyTitle")}</h2>
              <p class="empty-state__body">{tr().tt("view.filteredEmptyBody")}</p>
              <button type="button" class="btn" onClick={() => setChips([])}>
                {tr().tt("view.showAllActivity")}
              </button>
            </Show>
          </div>
        }
      >
        <For each={feed()}>
          {(group, index) => (
            <Show when={allDrawn() || itemsBefore()[index()]! < firstItems}>
              <section class="act-day" data-day-offset={group.dayOffset}>
                <h2 class="act-day__title">{dayTitle(group.dayOffset)}</h2>
                <ul class="act-list">
                  <For each={drawnItems(group.items, index())}>{(item) => ("count" in item ? <Collapsed item={item} /> : <Item item={item} />)}</For>
                </ul>
              </section>
            </Show>
          )}
        </For>
      </Show>
      <div class="act-more" hidden={!allDrawn()}>
        <Show when={failed() === "more"}>
          <p class="field-error" role="alert">
            {tr().tt("act.loadFailed")}{" "}
            <button type="button" class="btn btn--link" onClick={() => (setFailed(null), void refetch())}>
              {tr().tt("common.tryAgain")}
            </button>
          </p>
        </Show>
        <Show when={more()} fallback={<Show when={anyEvents()}><p class="empty-note" data-feed-end>{tr().tt("act.everything")}</p></Show>}>
          <button type="button" class="btn" data-action="load-earlier" disabled={read.loading} onClick={() => setPages((n) => n + 1)}>
            {tr().tt(read.loading ? "act.loadingMore" : "act.loadEarlier")}
          </button>
        </Show>
      </div>
    </ViewFrame>
  );
}

function sameIds(a: ReadonlySet<Id>, b: ReadonlySet<Id>): boolean {
  if (a.size !== b.size) return false;
  for (const id of a) if (!b.has(id)) return false;
  return true;
}
