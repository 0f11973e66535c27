// What the views beside the workspace share: their stored options as signals, the frame's body state, the
// header with scope, summary, "Add task" (a small quick add with the view's preset) and "View", a flat task
// row's props, the measured query, and the view moves with their refusals.
import { createMemo, createResource, createSignal, For, onCleanup, Show, type Accessor, type InitializedResource, type JSX } from "solid-js";
import type { DashboardInput } from "../../domain/dashboard";
import type { Id } from "../../domain/model";
import type { WeekInfo } from "../../domain/dates";
import type { ActivityRow } from "../../store/repositories/records";
import type { QuickAddPresets } from "../../domain/createCommands";
import { parseQuickAdd } from "../../domain/quickAdd";
import { canWrite, type ReadModel, type TaskRow as Row } from "../../domain/readModel";
import { inScope, scopeListIds, visibleTaskTree } from "../../domain/taskQueries";
import type { DataState } from "../../domain/commandState";
import { planViewMove, type ViewMove } from "../../domain/viewMoves";
import { protoStyle } from "../../theme/styleHooks";
import { computedOncePerModel, orWhenFailed, readOncePerModel } from "./modelReads";
import type { Feedback } from "../feedback/feedback";
import { ScopeControl } from "../frame/ScopeControl";
import type { FrameState } from "../frame/ViewFrame";
import { ViewOptionsButton } from "../frame/ViewOptionsButton";
import { bodyState, readViewOptions, type FrameView, type ViewOptions } from "../frame/viewOptions";
import { scopeOf, type Route } from "../../domain/route";
import type { Router } from "../shell/router";
import { useTranslator } from "../translatorContext";
import type { MenuEntry } from "../layers/Menu";
import type { TaskRowProps } from "../workspace/TaskRow";
import type { ViewPrefStore, WorkspaceData } from "../workspace/workspaceData";
import { measureSince } from "../../platform/measures";

/** A style hook's properties as Solid's style prop takes them (property names, not object-model keys). */
export function hookStyle(name: string, params: readonly (string | number)[] = []): Record<string, string> {
  return Object.fromEntries(Object.entries(protoStyle(name, params)).map(([key, value]) => [key.startsWith("--") ? key : key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`), value]));
}

export interface ViewProps {
  route: Route;
  router: Router;
  data: WorkspaceData;
  feedback: Feedback;
}

/** A view's stored record and options as signals: writes through here are seen at once. */
export function viewPrefs(store: ViewPrefStore, view: FrameView) {
  const [version, setVersion] = createSignal(0);
  const bump = () => setVersion((n) => n + 1);
  const reactive: ViewPrefStore = {
    lookup: (name) => (version(), store.lookup(name)),
    write: (name, record) => {
      const saved = store.write(name, record);
      bump();
      return saved;
    },
    ...(store.forget
      ? {
          forget: (name: string) => {
            const undo = store.forget!(name);
            bump();
            return () => (undo(), bump());
          },
        }
      : {}),
  };
  const record = createMemo(() => reactive.lookup(view));
  const options: Accessor<ViewOptions> = createMemo(() => readViewOptions(record()));
  /** Writes some keys of the record, keeping the others; answers false when they could not be stored. */
  const set = (changes: Record<string, unknown>) => reactive.write(view, { ...record(), ...changes });
  return { store: reactive, record, options, set };
}

/**
 * Stores a view's choice through `write`; when it cannot be stored, the choice stays shown and the user is told
 * "Couldn’t save “{title}”. Your change is kept here. Try again." with a retry that writes it again.
 *
 *     storeChoice(props.feedback, () => prefs.set({ calView: next }), tr().tt("nav.calendar"), "calendar-prefs");
 */
export function storeChoice(feedback: Pick<Feedback, "error">, write: () => boolean | void, title: string, group: string): void {
  if (write() !== false) return;
  feedback.error({ key: "toast.saveFailed", params: { title }, group, retry: () => storeChoice(feedback, write, title, group) });
}

/**
 * Runs a view's query and measures it as "ui:view-query:<view>" (the view-opening benchmark reads it). While
 * `waiting` says its reads are still on their way, the last answer stays and nothing is computed.
 */
export function measured<T>(view: FrameView, query: () => T, waiting?: () => boolean): Accessor<T> {
  const memo = createMemo<T | undefined>((last) => {
    if (waiting?.()) return last;
    const from = performance.now();
    const result = query();
    measureSince(`ui:view-query:${view}`, from);
    return result;
  });
  return () => memo() as T;
}

/**
 * Calls `measure(element)` once the element is laid out and again whenever its size changes: from the layout the
 * frame makes anyway, so a view that draws does not force one, and its box follows the window's size.
 *
 *     <ul ref={(element) => whenSized(element, () => setHeight(element.clientHeight))} />
 */
export function whenSized(element: HTMLElement, measure: (element: HTMLElement) => void): void {
  const observer = new ResizeObserver(() => measure(element));
  observer.observe(element);
  onCleanup(() => observer.disconnect());
}

/**
 * The answer of a read that a window does not offer: one shared empty list, so that what is worked out from it
 * (and kept by its identity) stays the same from one opening to the next.
 */
export const NOTHING_READ: never[] = [];

/** The newest completion events, read again whenever the data changes. */
export function createCompletions(data: WorkspaceData): InitializedResource<ActivityRow[]> {
  const [completions] = createResource(
    () => data.model(),
    (model) => (data.readCompletions ? orWhenFailed(readOncePerModel(model, "completions", () => data.readCompletions!(5000)), () => []) : NOTHING_READ),
    { initialValue: [] },
  );
  return completions;
}

/** The dashboard figures' input over the window's model: visible tasks, the completions and the scope. */
export function dashboardInputOf(data: WorkspaceData, completions: readonly ActivityRow[], week: WeekInfo, scope: string | undefined): DashboardInput {
  const model = data.model();
  return {
    tasks: model.tasks.map((row) => row.task),
    tree: visibleTaskTree(model),
    events: completions,
    now: new Date(data.now()).toISOString(),
    week,
    listsOf: (id) => model.rootLists.get(id) ?? [],
    projectsOf: (listId) => model.projectsOfList.get(listId) ?? [],
    isVisibleProject: (id) => !hiddenProjectsOf(model).has(id),
    projectId: scope ?? null,
  };
}

/** The hidden projects' ids, gathered once per model rather than searched for each completion. */
function hiddenProjectsOf(model: ReadModel): ReadonlySet<Id> {
  return computedOncePerModel(model, "hiddenProjects", () => new Set(model.projects.filter((p) => p.hidden).map((p) => p.project.id)));
}

/** The visible rows of the scope, picked once per state of the model and scope: every view opening reads them. */
export function rowsInScope(model: ReadModel, scope: string | undefined): readonly Row[] {
  return computedOncePerModel(model, `scope|${scope ?? ""}`, () => {
    const lists = scopeListIds(model, scope ?? null);
    return lists === null ? [...model.tasks] : model.tasks.filter((row) => inScope(model, row, lists));
  });
}

/** The frame's body state for a view over the window's data. */
export function frameStateOf(props: ViewProps, opts: { anyInScope: boolean; failed?: boolean; filteredOut?: boolean; loading?: boolean; errorTitleKey?: string }): FrameState {
  const model = props.data.model();
  const scope = scopeOf(props.route);
  const project = scope === undefined ? undefined : model.projects.find((entry) => entry.project.id === scope);
  const state = bodyState({
    scopeLocked: project?.locked === true && !model.unlocked,
    failed: opts.failed ?? false,
    loading: (opts.loading ?? false) || !props.data.loaded(),
    noTasks: model.tasks.length === 0 && !model.lists.some((entry) => entry.lock !== "none"),
    noneInScope: scope !== undefined && !opts.anyInScope,
    filteredOut: opts.filteredOut ?? false,
  });
  const all = { labelKey: "view.showAllProjects", run: () => props.router.setScope(undefined) };
  switch (state) {
    case "lockedScope":
      return { kind: "lockedScope", titleKey: "view.lockedTitle", titleParams: { project: project?.project.name ?? "" }, bodyKey: "view.lockedBody", action: all };
    case "error":
      return { kind: "error", titleKey: opts.errorTitleKey ?? "view.errorTitle", bodyKey: "view.errorBody", action: { labelKey: "common.tryAgain", run: () => location.reload() } };
    case "loading":
      return { kind: "loading" };
    case "empty":
      return { kind: "empty", titleKey: "view.emptyTitle", bodyKey: "view.emptyBody" };
    case "scopedEmpty":
      return { kind: "scopedEmpty", titleKey: "view.scopedEmptyTitle", titleParams: { project: project?.project.name ?? "" }, bodyKey: "view.scopedEmptyBody", action: all };
    case "filteredEmpty":
      return { kind: "filteredEmpty", titleKey: "view.filteredEmptyTitle", bodyKey: "view.filteredEmptyBody" };
    default:
      return { kind: "content" };
  }
}

export interface ViewHeaderProps extends ViewProps {
  view: FrameView;
  prefs: ViewPrefStore;
  summary?: string;
  /** "Add task" with this preset; none hides the button. */
  addPreset?: () => QuickAddPresets | null;
  boardGroup?: string;
  /** The view's own tools. */
  children?: JSX.Element;
  /** "View" is offered on the views with options. */
  options?: boolean;
}

/** The header of a view: scope, summary, the view's tools, "Add task" and "View". */
export function ViewHeader(props: ViewHeaderProps) {
  const tr = useTranslator();
  const [adding, setAdding] = createSignal(false);
  return (
    <>
      <Show when={props.summary}>
        <p class="view-frame__summary" data-summary>
          {props.summary}
        </p>
      </Show>
      <div class="view-frame__tools">
        <ScopeControl router={props.router} model={props.data.model()} />
        {props.children}
        <Show when={props.addPreset}>
          <button type="button" class="btn btn--primary" data-action="add-task" aria-expanded={adding()} onClick={() => setAdding(!adding())}>
            {tr().tt("views.addTask")}
          </button>
        </Show>
        <Show when={props.options !== false}>
          <ViewOptionsButton view={props.view} prefs={props.prefs} feedback={props.feedback} {...(props.boardGroup ? { boardGroup: props.boardGroup } : {})} />
        </Show>
      </div>
      <Show when={adding() && props.addPreset}>
        <ViewQuickAdd {...props} preset={props.addPreset!()} onDone={() => setAdding(false)} />
      </Show>
    </>
  );
}

/**
 * A small quick add with a preset (a due day, a status, levels); Escape closes it. With `onList` it also offers
 * "Add to list": the preset's list when it can take tasks, else the default list; the choice is handed to `onList`.
 */
export function ViewQuickAdd(props: ViewProps & { preset: QuickAddPresets | null; onDone: () => void; label?: string; onList?: (listId: Id) => void }) {
  const tr = useTranslator();
  const [failed, setFailed] = createSignal<string | null>(null);
  let input!: HTMLInputElement;
  const writable = () => props.data.model().lists.filter((entry) => !entry.hidden && entry.lock === "none");
  const startList = () => {
    const lists = writable();
    return (lists.find((entry) => entry.list.id === props.preset?.listId) ?? lists.find((entry) => entry.list.isDefault) ?? lists[0])?.list.id ?? null;
  };
  const [chosenList, setChosenList] = createSignal<Id | null>(props.onList ? startList() : null);
  const preset = (): QuickAddPresets | null => {
    const chosen = chosenList();
    return chosen ? { ...props.preset, listId: chosen } : props.preset;
  };
  const submit = async () => {
    const text = input.value;
    const parse = parseQuickAdd(text, { now: props.data.now() });
    if (parse.title.trim() === "") return;
    if (writable().length === 0) {
      setFailed("views.createListFirst");
      return;
    }
    setFailed(null);
    const scope = scopeOf(props.route);
    const lists = scope === undefined ? null : [...(scopeListIds(props.data.model(), scope) ?? [])];
    const presets = preset();
    const result = await props.data.run("createTaskFromQuickAdd", { parse, ...(presets ? { presets } : {}), ...(lists ? { scopeListIds: lists } : {}) });
    if (!result.ok) {
      setFailed("views.addFailed");
      return;
    }
    props.feedback.toast({ key: "views.added", params: { title: parse.title } });
    const chosen = chosenList();
    if (chosen) props.onList?.(chosen);
    input.value = "";
    props.onDone();
  };
  return (
    <div class="quick-add view-quick-add" data-view-quick-add>
      <input
        ref={(element) => ((input = element), queueMicrotask(() => element.focus()))}
        type="text"
        class="input quick-add__input"
        aria-label={props.label ?? tr().tt("views.addPlaceholder")}
        placeholder={props.label ?? tr().tt("views.addPlaceholder")}
        onKeyDown={(event) => {
          if (event.key === "Enter") void submit();
          else if (event.key === "Escape") {
            event.stopPropagation();
            props.onDone();
          }
        }}
      />
      <Show when={props.onList && writable().length > 0}>
        <select class="input" data-field="add-list" aria-label={tr().tt("cal.addToList")} value={chosenList() ?? ""} onChange={(event) => setChosenList(event.currentTarget.value)}>
          <For each={writable()}>{(entry) => <option value={entry.list.id}>{entry.list.title}</option>}</For>
        </select>
      </Show>
      <Show when={failed()}>
        {(key) => (
          <p class="field-error" role="alert">
            {tr().tt(key())}
          </p>
        )}
      </Show>
    </div>
  );
}

/** The props of a flat task row (list names shown) over the view's data. */
export function flatRowProps(props: ViewProps, entry: () => Row, extra: { drag?: TaskRowProps["drag"]; onToggleDone?: () => void; viewEntries?: () => MenuEntry[] } = {}): TaskRowProps {
  const data = props.data;
  const tr = useTranslator();
  const listNames = () => {
    const model = data.model();
    return entry().listIds.map((id) => model.lists.find((l) => l.list.id === id)?.list.title ?? "").filter(Boolean);
  };
  return {
    get row() {
      return entry();
    },
    depth: 0,
    get listNames() {
      return listNames();
    },
    get reorderable() {
      return extra.drag !== undefined && canWrite(entry().access);
    },
    isFirst: false,
    isLast: false,
    justAdded: false,
    selectMode: false,
    selected: false,
    get now() {
      return data.now();
    },
    onOpen: () => props.router.openTask(entry().task.id),
    onToggleDone: extra.onToggleDone ?? (() => void data.run("view.toggleDone", { taskId: entry().task.id })),
    onRename: (title: string) => void data.run("task.edit", { taskId: entry().task.id, field: "title", value: title }),
    onDelete: () => void data.run("task.delete", { taskIds: [entry().task.id] }),
    onDuplicate: () => void data.run("task.duplicate", { taskId: entry().task.id, title: tr().tt("task.copySuffix", { title: entry().task.title }) }),
    onSelect: () => undefined,
    ...(extra.drag ? { drag: extra.drag } : {}),
    ...(extra.viewEntries ? { viewEntries: extra.viewEntries } : {}),
    ...(data.openTaskWindow ? { onOpenWindow: () => data.openTaskWindow!(entry().task.id) } : {}),
  };
}

const moveStates = new WeakMap<ReadModel, DataState>();
/** The visible tasks as the move planner reads them, made once per model. */
function moveState(model: ReadModel): DataState {
  let state = moveStates.get(model);
  if (!state) {
    state = { tasks: model.tasks.map((r) => r.task), memberships: [], lists: model.lists.map((entry) => entry.list), projects: [], listProjects: [], tags: [] };
    moveStates.set(model, state);
  }
  return state;
}

/** Why a move is refused (a message key), or null when it can run. */
export function moveRefusal(props: ViewProps, taskId: string, move: ViewMove, week: { firstDay: number; weekend: readonly number[] }, today: string): string | null {
  const row = props.data.model().access.rows.get(taskId);
  if (row && !canWrite(row.access)) return "views.refuse.readOnly";
  const plan = planViewMove(moveState(props.data.model()), taskId, move, today, week);
  return plan.ok ? null : `views.refuse.${plan.reason}`;
}

/** Runs a view move with its undo toast; a failure shows "Couldn’t complete that. Try again.". */
export async function runMove(props: ViewProps, taskId: string, move: ViewMove, week: { firstDay: number; weekend: readonly number[] }, toast: { key: string; params?: Record<string, unknown> }): Promise<boolean> {
  const result = await props.data.run("view.move", { taskId, move, week, toast });
  return result.ok;
}
