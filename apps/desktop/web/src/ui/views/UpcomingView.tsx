// Upcoming: open tasks with a due date (and top-level tasks without one) in date buckets, soonest first. A row
// dragged onto a bucket's heading or body gets that bucket's date; Overdue refuses. Buckets open and close from
// their heading; done tasks completed here stay in place until their undo toast is gone.
import { createEffect, createMemo, createSignal, For, on, onCleanup, Show } from "solid-js";
import { kNumber } from "../../config/k";
import { localDateOf } from "../../domain/dates";
import type { Id } from "../../domain/model";
import { UPCOMING_BUCKETS, type UpcomingBucket } from "../../domain/upcoming";
import { createDragEngine, type DropTarget } from "../dnd/dragEngine";
import { ViewFrame } from "../frame/ViewFrame";
import { scopeOf, type Route, type UpcomingTarget } from "../../domain/route";
import { useTranslator } from "../translatorContext";
import { TaskRow } from "../workspace/TaskRow";
import { rowWindow, settledAfterPaint, trackViewport } from "../workspace/virtualRows";
import { BUCKET_HOOK, upcomingView, type UpcomingEntry, type UpcomingGroup, type UpcomingView as UpcomingViewResult } from "./upcomingModel";
import { flatRowProps, frameStateOf, measured, moveRefusal, rowsInScope, runMove, ViewHeader, viewPrefs, type ViewProps, hookStyle } from "./viewKit";
import { lazyOf } from "./lazyOf";
import { computedOncePerModel } from "./modelReads";
import "./views.css";

type Item = { kind: "head"; group: UpcomingGroup } | { kind: "row"; entry: UpcomingEntry; bucket: UpcomingBucket };

const bucketTarget = (bucket: string) => `bucket:${bucket}`;
const bucketOfTarget = (target: UpcomingTarget) => UPCOMING_BUCKETS.find((bucket) => BUCKET_HOOK[bucket] === target)!;

const itemsOfViews = new WeakMap<UpcomingViewResult, Map<string, readonly Item[]>>();
/**
 * The headings and the rows of the open buckets in order, made once per worked-out view and set of open buckets:
 * opening Upcoming again over the same data reuses them rather than making an item for every row.
 */
function itemsOf(view: UpcomingViewResult, isOpen: (bucket: UpcomingBucket) => boolean): readonly Item[] {
  const open = view.groups.map((group) => (isOpen(group.bucket) ? "1" : "0")).join("");
  let made = itemsOfViews.get(view);
  if (!made) itemsOfViews.set(view, (made = new Map()));
  let items = made.get(open);
  if (!items) {
    const out: Item[] = [];
    for (const group of view.groups) {
      out.push({ kind: "head", group });
      if (isOpen(group.bucket)) for (const entry of group.entries) out.push({ kind: "row", entry, bucket: group.bucket });
    }
    made.set(open, (items = out));
  }
  return items;
}

export function UpcomingView(props: ViewProps) {
  const tr = useTranslator();
  const prefs = viewPrefs(props.data.viewPrefs, "upcoming");
  const [lingering, setLingering] = createSignal<ReadonlySet<Id>>(new Set());
  const timers = new Set<ReturnType<typeof setTimeout>>();
  onCleanup(() => timers.forEach((timer) => clearTimeout(timer)));
  const today = () => localDateOf(props.data.now());
  const week = () => tr().week;

  const view = measured("upcoming", () => {
    const input = { model: props.data.model(), scope: scopeOf(props.route), now: props.data.now(), week: week(), showDone: prefs.options().showDone, lingering: lingering(), compareTitles: tr().compare };
    // Rows kept after their completion here belong to this opening of the view: only the view as it opens is kept.
    if (input.lingering.size > 0) return upcomingView(input);
    return computedOncePerModel(input.model, `upcoming|${input.scope}|${today()}|${input.week.firstDay}:${input.week.weekend.join(",")}|${input.showDone}|${tr().language}`, () => upcomingView(input));
  });
  const isOpen = (bucket: UpcomingBucket) => (bucket === "noDate" ? prefs.options().noneOpen : prefs.options().upClosed[bucket] !== true);
  const toggle = (bucket: UpcomingBucket) =>
    bucket === "noDate" ? prefs.set({ noneOpen: !isOpen(bucket) }) : prefs.set({ upClosed: { ...prefs.options().upClosed, [bucket]: isOpen(bucket) } });

  const items = createMemo(() => itemsOf(view(), isOpen));

  const rowBucket = lazyOf(items, (all) => new Map(all.flatMap((item) => (item.kind === "row" ? [[item.entry.row.task.id, item.bucket] as const] : []))));

  // Completing a task here keeps it in its bucket while its undo toast shows.
  const toggleDone = (id: Id, wasDone: boolean) => {
    if (!wasDone) {
      setLingering((set) => new Set([...set, id]));
      const timer = setTimeout(() => {
        timers.delete(timer);
        setLingering((set) => new Set([...set].filter((other) => other !== id)));
      }, kNumber("toastUndoMs"));
      timers.add(timer);
    }
    void props.data.run("view.toggleDone", { taskId: id });
  };

  const bucketName = (bucket: UpcomingBucket) => tr().tt(`up.bucket.${bucket}`);
  const targetBucket = (target: DropTarget): UpcomingBucket | null => {
    const key = target.id.startsWith("bucket:") ? target.id.slice(7) : target.id.startsWith("head:") ? target.id.slice(5) : null;
    if (key === null) return rowBucket().get(target.id) ?? null;
    return (UPCOMING_BUCKETS as readonly string[]).includes(key) ? (key as UpcomingBucket) : null;
  };
  let list: HTMLUListElement | undefined;
  const drag = createDragEngine(
    {
      targetOf(element) {
        const bucket = element.closest<HTMLElement>("[data-up-bucket]")?.dataset.upBucket;
        return bucket ? { id: bucketTarget(bucket), kind: "list", nesting: false } : null;
      },
      canDrop(source, target) {
        const bucket = targetBucket(target);
        return bucket ? moveRefusal(props, source.id, { kind: "upcomingBucket", bucket }, week(), today()) : "views.refuse.unchanged";
      },
      onDrop(drop) {
        const bucket = targetBucket(drop.target);
        if (!bucket) return;
        void runMove(props, drop.source.id, { kind: "upcomingBucket", bucket }, week(), { key: "views.movedTo", params: { title: drop.source.title, to: bucketName(bucket) } });
      },
      // The keyboard walks headings and rows: a drop after either lands in that bucket.
      rows: () =>
        items().map((item) =>
          item.kind === "head"
            ? { id: `head:${item.group.bucket}`, depth: 0, parentId: null, title: bucketName(item.group.bucket) }
            : { id: item.entry.row.task.id, depth: 0, parentId: null, title: item.entry.row.task.title },
        ),
      scroller: () => list?.closest<HTMLElement>(".shell__content") ?? null,
    },
    { t: (key, params) => tr().tt(key, params as never), rtl: () => document.documentElement.dir === "rtl", announce: (text, politeness) => props.feedback.announce(text, politeness) },
  );
  onCleanup(() => drag.dispose());
  const dropState = (bucket: UpcomingBucket) => {
    const state = drag.state();
    return state && (state.targetId === bucketTarget(bucket) || state.targetId === `head:${bucket}`) ? state : null;
  };

  const { viewport, rowHeight } = trackViewport(() => list, "upcoming");
  const settled = settledAfterPaint(() => scopeOf(props.route));
  const shown = createMemo(() => rowWindow(items().length, viewport(), rowHeight(), { settled: settled() }));
  const frame = () => frameStateOf(props, { anyInScope: rowsInScope(props.data.model(), scopeOf(props.route)).length > 0 });

  const rangeText = (group: UpcomingGroup) => (group.range ? tr().fmt.dateRange(group.range.from, group.range.to) : "");
  // Up and Down walk the headings and rows in order, Home and End go to the first and last; an item out of the
  // drawn window is scrolled to and focused once drawn.
  const itemElement = (item: Item | undefined) =>
    !item
      ? null
      : item.kind === "head"
        ? list?.querySelector<HTMLElement>(`.up-head[data-up-bucket="${item.group.bucket}"] [data-up-head]`)
        : list?.querySelector<HTMLElement>(`.up-row[data-up-bucket="${item.bucket}"] [data-task-id="${CSS.escape(item.entry.row.task.id)}"] [data-task-title]`);
  const focusItem = (index: number) => {
    const all = items();
    const item = all[Math.max(0, Math.min(all.length - 1, index))];
    const drawn = itemElement(item);
    if (drawn) {
      drawn.focus();
      return;
    }
    const scroller = list?.closest<HTMLElement>(".shell__content");
    if (!scroller || !list) return;
    const at = all.indexOf(item!);
    scroller.scrollTop += list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + at * shown().rowHeight - scroller.clientHeight / 2;
    requestAnimationFrame(() => requestAnimationFrame(() => itemElement(item)?.focus()));
  };
  const indexOfElement = (element: HTMLElement): number => {
    const bucket = element.closest<HTMLElement>("[data-up-bucket]")?.dataset.upBucket;
    const taskId = element.closest<HTMLElement>("[data-task-id]")?.dataset.taskId;
    return items().findIndex((item) => (item.kind === "head" ? taskId === undefined && item.group.bucket === bucket : item.bucket === bucket && item.entry.row.task.id === taskId));
  };
  // One tab stop for the whole tree: the heading or row last focused (at first the first one drawn); every other
  // heading, row and control inside a row is reached with the keys above.
  const itemKey = (item: Item) => (item.kind === "head" ? `head:${item.group.bucket}` : `row:${item.bucket}:${item.entry.row.task.id}`);
  const [stop, setStop] = createSignal<string | null>(null);
  const placeStop = () => {
    if (!list) return;
    for (const element of list.querySelectorAll<HTMLElement>("button, input, select, textarea, a[href], [tabindex]")) if (element.tabIndex !== -1) element.tabIndex = -1;
    const at = stop() === null ? -1 : items().findIndex((item) => itemKey(item) === stop());
    // A control inside the stop's row keeps the focus where it is: Tab then leaves the tree from there.
    const focused = document.activeElement instanceof HTMLElement && list.contains(document.activeElement) ? document.activeElement : null;
    const element = (focused && at >= 0 && indexOfElement(focused) === at ? focused : null) ?? itemElement(items()[at]) ?? list.querySelector<HTMLElement>("[data-up-head], [data-task-title]");
    if (element) element.tabIndex = 0;
  };
  createEffect(on([stop, items, () => shown().start, () => shown().end], () => placeStop()));
  // Rows draw their own controls (a rename field, a toggle) after the window changes: those are placed too.
  let queued = false;
  const observer = new MutationObserver(() => {
    if (queued) return;
    queued = true;
    queueMicrotask(() => ((queued = false), placeStop()));
  });
  onCleanup(() => observer.disconnect());
  const listRef = (element: HTMLUListElement) => {
    list = element;
    observer.observe(element, { childList: true, subtree: true });
  };
  const onFocusIn = (event: FocusEvent) => {
    const at = indexOfElement(event.target as HTMLElement);
    if (at >= 0) setStop(itemKey(items()[at]!));
    placeStop();
  };

  // A link or notification naming a bucket ("/upcoming#today") opens it, brings its heading into view and
  // focuses it, once the data is read; the address then drops the bucket so that the same link works again.
  const [target, setTarget] = createSignal<UpcomingBucket | null>(null);
  createEffect(
    on(
      () => (props.route.view === "upcoming" ? props.route.bucket : undefined),
      (named) => {
        if (!named || props.route.view !== "upcoming") return;
        const { bucket: _named, ...rest } = props.route;
        setTarget(bucketOfTarget(named));
        props.router.replace(rest as Route);
      },
    ),
  );
  createEffect(() => {
    const bucket = target();
    if (bucket === null || !props.data.loaded()) return;
    setTarget(null);
    if (!view().groups.some((group) => group.bucket === bucket)) return;
    if (!isOpen(bucket)) toggle(bucket);
    setStop(`head:${bucket}`);
    focusItem(items().findIndex((item) => item.kind === "head" && item.group.bucket === bucket));
  });

  const walk = (event: KeyboardEvent) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || event.defaultPrevented) return;
    const target = event.target as HTMLElement;
    if (target.matches("input:not([type=checkbox]), textarea")) return;
    const at = indexOfElement(target);
    if (at < 0) return;
    const row = target.closest<HTMLElement>(".up-row");
    if (event.key === "ArrowDown" || event.key === "ArrowUp") focusItem(at + (event.key === "ArrowDown" ? 1 : -1));
    else if (event.key === "Home" || event.key === "End") focusItem(event.key === "Home" ? 0 : items().length - 1);
    else if (row && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
      // Inside a row the arrows across walk its own controls (the drag handle, the check, the title, its actions).
      const controls = [...row.querySelectorAll<HTMLElement>("button:not([disabled]), input:not([disabled]), [tabindex]")].filter((element) => element.getAttribute("aria-hidden") !== "true");
      const onward = (event.key === "ArrowRight") !== (tr().dir === "rtl");
      controls[controls.indexOf(target) + (onward ? 1 : -1)]?.focus();
    } else return;
    event.preventDefault();
  };

  return (
    <ViewFrame
      titleKey="nav.upcoming"
      state={frame()}
      header={<ViewHeader {...props} view="upcoming" prefs={prefs.store} summary={tr().tt("up.openCount", { n: view().open })} addPreset={() => ({ dueDate: today() })} />}
    >
      <Show
        when={view().groups.length > 0}
        fallback={
          <div class="empty-state empty-state--inline" role="status" data-up-nothing>
            <h2 class="empty-state__title">{tr().tt("up.nothingTitle")}</h2>
            <p class="empty-state__body">{tr().tt("up.nothingBody")}</p>
          </div>
        }
      >
        <Show when={view().caughtUp}>
          <p class="up-caught-up" role="status" data-caught-up>
            {tr().tt("up.caughtUp")}
          </p>
        </Show>
        <ul ref={listRef} class="task-tree up-tree" role="tree" aria-label={tr().tt("nav.upcoming")} onKeyDown={walk} onFocusIn={onFocusIn}>
          <Show when={shown().start > 0}>
            <li class="task-tree__spacer" aria-hidden="true" style={hookStyle("virt-spacer", [shown().start * shown().rowHeight])} />
          </Show>
          <For each={items().slice(shown().start, shown().end)}>
            {(item) => {
              if (item.kind === "head") {
                const group = item.group;
                return (
                  <li
                    class="up-head"
                    classList={{ "is-drop-on": dropState(group.bucket)?.refusal === null, "is-drop-refused": !!dropState(group.bucket)?.refusal }}
                    data-bucket={BUCKET_HOOK[group.bucket]}
                    data-up-bucket={group.bucket}
                    data-drop-id={bucketTarget(group.bucket)}
                  >
                    <button
                      type="button"
                      class="up-head__button"
                      data-up-head
                      aria-expanded={isOpen(group.bucket)}
                      onClick={() => toggle(group.bucket)}
                      onKeyDown={(event) => {
                        const inward = tr().dir === "rtl" ? "ArrowLeft" : "ArrowRight";
                        const outward = tr().dir === "rtl" ? "ArrowRight" : "ArrowLeft";
                        if ((event.key === inward && !isOpen(group.bucket)) || (event.key === outward && isOpen(group.bucket))) toggle(group.bucket);
                        else return;
                        event.preventDefault();
                      }}
                    >
                      <span class="up-head__name">{bucketName(group.bucket)}</span>
                      <Show when={group.range}>
                        <span class="up-head__range">{rangeText(group)}</span>
                      </Show>
                      <span class="up-head__count" data-open-count>
                        {tr().fmt.num(group.open)}
                      </span>
                    </button>
                    <Show when={dropState(group.bucket)?.refusal}>
                      {(reason) => (
                        <span class="task-row__refusal" role="note" data-drop-refusal>
                          {tr().tt(reason())}
                        </span>
                      )}
                    </Show>
                  </li>
                );
              }
              const entry = item.entry;
              const rowProps = flatRowProps(props, () => entry.row, { drag, onToggleDone: () => toggleDone(entry.row.task.id, entry.row.task.status === "done") });
              return (
                <li class="up-row" role="none" data-up-bucket={item.bucket} data-bucket-row={BUCKET_HOOK[item.bucket]}>
                  <ul class="task-tree">
                    <TaskRow {...rowProps} />
                  </ul>
                  <Show when={entry.parent || entry.doneOn}>
                    <span class="up-row__note">
                      <Show when={entry.doneOn}>{(day) => <span data-done-on>{tr().tt("up.doneOn", { day: tr().fmt.rel(day()) })}</span>}</Show>
                      <Show when={entry.parent}>{(parent) => <span data-in-parent>{tr().tt("up.inParent", { parent: tr().U(parent().title) })}</span>}</Show>
                    </span>
                  </Show>
                </li>
              );
            }}
          </For>
          <Show when={shown().end < items().length}>
            <li class="task-tree__spacer" aria-hidden="true" style={hookStyle("virt-spacer", [(items().length - shown().end) * shown().rowHeight])} />
          </Show>
        </ul>
      </Show>
    </ViewFrame>
  );
}
