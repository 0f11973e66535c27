// The command palette: one field that searches tasks, lists and projects and runs commands. It is a modal
// layer (Escape, its scrim and Back close it); the arrow keys move through the rows and Enter opens the active
// one. Scopes narrow the search (Alt+1…4, Ctrl with the side arrows, a leading ">" for Commands); the theme and
// accent commands open a sub-list of their own.
import { createMemo, createSignal, For, onCleanup, onMount, Show, type Accessor, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import "./palette.css";
import { quadrantOf, type SmartList } from "../../domain/model";
import { rowOf, type ReadModel, type TaskRow } from "../../domain/readModel";
import type { Feedback } from "../feedback/feedback";
import { displayKeys, keyMatches, rangeIndex } from "../keyboard/keys";
import { keysOf } from "../keyboard/shortcuts";
import { layerId, useLayers } from "../layers/layerContext";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import { fixedCommands, GROUP_ORDER, rankCommands, typedCommands, type PaletteActions, type PaletteCommand, type PaletteContext } from "./commands";
import { foldText, matchRange } from "./fold";
import { readRecentCommands, readRecentSearches, recordRecentCommand, recordRecentSearch, type RecentStorage } from "./recents";
import { readQuery, SCOPES, SEARCH_CAP_COMMANDS, SEARCH_CAP_LISTS, SEARCH_CAP_TASKS, findTasks, searchPlaces, type PaletteScope, type PlaceHit } from "./search";

export interface PaletteProps {
  readonly model: Accessor<ReadModel>;
  readonly smartLists?: Accessor<readonly SmartList[]> | undefined;
  readonly actions: PaletteActions;
  readonly context: () => PaletteContext;
  readonly storage: RecentStorage;
  readonly sourceId: string;
  /** The data source's name for the footer. */
  readonly sourceName: () => string;
  readonly feedback: Feedback;
  /** Opens a task (in its own window when asked and offered). */
  openTask(taskId: string, newWindow: boolean): void;
  /** The list the window shows now, if any. */
  readonly currentList?: () => { id: string; name: string } | null;
  readonly scope?: PaletteScope;
  readonly query?: string;
  onClose(): void;
}

type Row =
  | { kind: "task"; id: string; hit: TaskRow; query: string }
  | { kind: "place"; id: string; hit: PlaceHit }
  | { kind: "command"; id: string; command: PaletteCommand }
  | { kind: "showAll"; id: string; n: number }
  | { kind: "createTask"; id: string; q: string }
  | { kind: "searchTasks"; id: string; q: string }
  | { kind: "theme"; id: string; name: string; current: boolean }
  | { kind: "accent"; id: string; current: boolean };

interface Section {
  readonly headingKey: string | null;
  readonly rows: readonly Row[];
}

const SCOPE_KEYS: Readonly<Record<PaletteScope, string>> = { everything: "pal.scope.everything", tasks: "pal.scope.tasks", places: "pal.scope.places", commands: "pal.scope.commands" };
const GROUP_KEYS: Readonly<Record<string, string>> = { goTo: "pal.g.goTo", create: "pal.g.create", places: "pal.g.places", appearance: "pal.g.appearance", windows: "pal.g.windows", data: "pal.g.data", help: "pal.g.help" };

/** Commands by group, in group order, each group under its heading. */
function groupedCommands(commands: readonly PaletteCommand[]): Section[] {
  return GROUP_ORDER.map((group) => ({ headingKey: GROUP_KEYS[group]!, rows: commands.filter((c) => c.group === group).map((command): Row => ({ kind: "command", id: `cmd:${command.id}`, command })) })).filter((s) => s.rows.length > 0);
}

export function Palette(props: PaletteProps) {
  const tr = useTranslator();
  const layers = useLayers();
  const id = layerId("palette");
  const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const [text, setText] = createSignal(props.query ?? (props.scope === "commands" ? ">" : ""));
  const [scope, setScope] = createSignal<PaletteScope>(props.scope === "commands" ? "everything" : (props.scope ?? "everything"));
  const [sub, setSub] = createSignal<"themes" | "accents" | null>(null);
  const [active, setActive] = createSignal(0);
  let input!: HTMLInputElement;
  let list!: HTMLDivElement;

  const remove = layers.push({ id, kind: "palette", returnFocus: opener, close: () => props.onClose() });
  onCleanup(() => {
    const open = layers.entries().some((layer) => layer.id === id);
    remove();
    if (open && opener?.isConnected) opener.focus();
  });
  onMount(() => input.focus());

  const read = createMemo(() => readQuery(text(), scope()));
  const commands = createMemo(() => fixedCommands(props.actions, props.context()));

  const placeRow = (hit: PlaceHit): Row => ({ kind: "place", id: `${hit.kind}:${hit.id}`, hit });
  const taskRow = (hit: TaskRow, query: string): Row => ({ kind: "task", id: `task:${hit.task.id}`, hit, query });

  const sections = createMemo<Section[]>(() => {
    const model = props.model();
    const { scope: shown, query } = read();
    const mode = sub();
    if (mode === "themes") {
      const current = props.actions.currentTheme?.();
      const needle = foldText(query);
      const themes = (props.actions.themes?.() ?? []).filter((theme) => foldText(theme.name[0]).includes(needle) || foldText(theme.name[1]).includes(needle));
      return [{ headingKey: "pal.themes", rows: themes.map((theme): Row => ({ kind: "theme", id: `theme:${theme.id}`, name: theme.name[tr().language === "ar" ? 1 : 0], current: theme.id === current })) }];
    }
    if (mode === "accents") {
      const theme = props.actions.themes?.().find((t) => t.id === props.actions.currentTheme?.());
      const needle = foldText(query);
      return [{ headingKey: "pal.accents", rows: (theme?.accents ?? []).filter((accent) => accent.includes(needle)).map((accent): Row => ({ kind: "accent", id: `accent:${accent}`, current: false })) }];
    }
    if (query === "") {
      const out: Section[] = [];
      if (shown !== "commands") {
        const recent: Row[] = [];
        for (const entry of readRecentSearches(props.storage, props.sourceId)) {
          if (entry.kind === "task") {
            const found = rowOf(model, entry.id);
            if (found.visibility === "visible" && found.row && (shown === "everything" || shown === "tasks")) recent.push(taskRow(found.row, ""));
          } else if (shown === "everything" || shown === "places") {
            const place = entry.kind === "list" ? model.lists.find((l) => l.list.id === entry.id && l.lock === "none" && !l.hidden && !l.unlisted) : null;
            const project = entry.kind === "project" ? model.projects.find((p) => p.project.id === entry.id && !p.locked && !p.hidden) : null;
            if (place) recent.push(placeRow({ kind: "list", id: place.list.id, name: place.list.title }));
            if (project) recent.push(placeRow({ kind: "project", id: project.project.id, name: project.project.name }));
          }
        }
        if (recent.length > 0) out.push({ headingKey: "pal.recent", rows: recent });
      }
      if (shown === "everything" || shown === "commands") {
        const byId = new Map(commands().map((c) => [c.id, c]));
        const recentCommands = readRecentCommands(props.storage).flatMap((cid) => (byId.get(cid) ? [byId.get(cid)!] : []));
        if (recentCommands.length > 0) out.push({ headingKey: "pal.recentCommands", rows: recentCommands.map((command): Row => ({ kind: "command", id: `recent:${command.id}`, command })) });
        out.push(...groupedCommands(shown === "commands" ? commands() : commands().filter((c) => c.isDefault)));
      }
      return out;
    }
    const out: Section[] = [];
    if (shown === "everything" || shown === "tasks") {
      const recentTasks = readRecentSearches(props.storage, props.sourceId).filter((e) => e.kind === "task").map((e) => e.id);
      const { hits, total } = findTasks(model, query, recentTasks, shown === "everything" ? SEARCH_CAP_TASKS : Number.POSITIVE_INFINITY);
      const rows: Row[] = hits.map((hit) => taskRow(hit.row, query));
      if (hits.length < total) rows.push({ kind: "showAll", id: "showAll", n: total });
      if (rows.length > 0) out.push({ headingKey: "pal.h.tasks", rows });
    }
    if (shown === "everything" || shown === "places") {
      const hits = searchPlaces(model, query);
      const capped = shown === "everything" ? hits.slice(0, SEARCH_CAP_LISTS) : hits;
      if (capped.length > 0) out.push({ headingKey: "pal.h.places", rows: capped.map(placeRow) });
    }
    if (shown === "everything" || shown === "commands") {
      const items = {
        lists: model.lists.filter((l) => l.lock === "none" && !l.hidden && !l.unlisted).map((l) => ({ id: l.list.id, name: l.list.title })),
        projects: model.projects.filter((p) => !p.locked && !p.hidden).map((p) => ({ id: p.project.id, name: p.project.name })),
        smartLists: (props.smartLists?.() ?? []).map((s) => ({ id: s.id, name: s.name })),
        tasks: shown === "commands" ? model.tasks.filter((t) => t.visibility === "visible" && t.access !== "viewer").map((t) => ({ id: t.task.id, title: t.task.title })) : [],
        currentList: props.currentList?.() ?? null,
      };
      const ranked = rankCommands([...commands(), ...typedCommands(props.actions, props.context(), items, query)], query, tr());
      const capped = shown === "everything" ? ranked.slice(0, SEARCH_CAP_COMMANDS) : ranked;
      if (capped.length > 0) out.push({ headingKey: "pal.h.commands", rows: capped.map(({ command }): Row => ({ kind: "command", id: `cmd:${command.id}`, command })) });
    }
    if (out.length === 0)
      out.push({ headingKey: null, rows: [shown === "commands" ? { kind: "searchTasks", id: "searchTasks", q: query } : { kind: "createTask", id: "createTask", q: query }] });
    return out;
  });

  const rows = createMemo(() => sections().flatMap((s) => s.rows));
  const enabled = (row: Row) => !(row.kind === "command" && row.command.disabledKey) && !(row.kind === "createTask" && !props.actions.quickCapture);
  const noResults = () => read().query !== "" && sub() === null && rows().length === 1 && (rows()[0]!.kind === "createTask" || rows()[0]!.kind === "searchTasks");
  const activeRow = () => rows()[Math.min(active(), rows().length - 1)];

  const changeScope = (next: PaletteScope) => {
    setSub(null);
    setActive(0);
    if (next === "commands") {
      if (!text().startsWith(">")) setText(`>${text()}`);
    } else {
      if (text().startsWith(">")) setText(text().slice(1).trimStart());
      setScope(next);
    }
  };
  const shownScope = () => read().scope;

  const close = () => layers.closeTop("select");
  const fail = () => props.feedback.genericError("palette");
  const attempt = (action: () => unknown) => {
    try {
      const result = action();
      if (result instanceof Promise) result.catch(fail);
    } catch {
      fail();
    }
  };

  function run(row: Row, newWindow: boolean): void {
    if (!enabled(row)) return;
    switch (row.kind) {
      case "task":
        recordRecentSearch(props.storage, props.sourceId, { kind: "task", id: row.hit.task.id });
        close();
        attempt(() => props.openTask(row.hit.task.id, newWindow));
        return;
      case "place":
        recordRecentSearch(props.storage, props.sourceId, { kind: row.hit.kind, id: row.hit.id });
        close();
        attempt(() => (row.hit.kind === "list" ? props.actions.openList(row.hit.id) : props.actions.openProject(row.hit.id)));
        return;
      case "command":
        recordRecentCommand(props.storage, row.command.id);
        if (row.command.sub) {
          setSub(row.command.sub);
          setText("");
          setActive(0);
          input.focus();
          return;
        }
        close();
        attempt(() => row.command.run());
        return;
      case "showAll":
        changeScope("tasks");
        return;
      case "createTask":
        close();
        attempt(() => props.actions.quickCapture?.(row.q));
        return;
      case "searchTasks":
        setText(row.q);
        setScope("tasks");
        setActive(0);
        return;
      case "theme":
        close();
        attempt(() => props.actions.setTheme?.(row.id.slice("theme:".length)));
        return;
      case "accent":
        close();
        attempt(() => props.actions.setAccent?.(row.id.slice("accent:".length)));
        return;
    }
  }

  const move = (step: number) => {
    const all = rows();
    if (all.length === 0) return;
    let at = Math.min(active(), all.length - 1);
    for (let i = 0; i < all.length; i++) {
      at = (at + step + all.length) % all.length;
      if (enabled(all[at]!)) break;
    }
    setActive(at);
    list.querySelector(`[data-row-index="${at}"]`)?.scrollIntoView({ block: "nearest" });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing) return;
    const scopeAt = rangeIndex("Alt+1…4", event);
    if (scopeAt >= 0) {
      event.preventDefault();
      changeScope(SCOPES[scopeAt]!);
    } else if (keyMatches("Ctrl+→", event) || keyMatches("Ctrl+←", event)) {
      event.preventDefault();
      const forward = (event.key === "ArrowRight") !== (tr().dir === "rtl");
      const at = SCOPES.indexOf(shownScope());
      changeScope(SCOPES[(at + (forward ? 1 : -1) + SCOPES.length) % SCOPES.length]!);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      move(event.key === "ArrowDown" ? 1 : -1);
    } else if (event.key === "Enter" && !event.altKey && !event.shiftKey) {
      event.preventDefault();
      const row = activeRow();
      if (row) run(row, event.ctrlKey);
    } else if (event.key === "Backspace" && !event.ctrlKey && !event.altKey) {
      if (sub() !== null && text() === "") {
        event.preventDefault();
        setSub(null);
        setText(">");
      } else if (text() === ">") {
        event.preventDefault();
        setText("");
        setScope("everything");
        setActive(0);
      }
    }
  };

  const hintOf = (command: PaletteCommand): string | null => {
    const keys = command.hint ?? (command.binding ? keysOf(command.binding)[0] : undefined);
    return keys ? displayKeys(keys, tr().tt("keys.then")) : null;
  };

  const highlighted = (title: string, query: string): JSX.Element => {
    const range = query.startsWith("#") ? null : matchRange(title, foldText(query));
    if (!range) return title;
    return (
      <>
        {title.slice(0, range.start)}
        <mark class="palette__match">{title.slice(range.start, range.end)}</mark>
        {title.slice(range.end)}
      </>
    );
  };

  const listName = (row: TaskRow) => {
    const first = row.listIds[0];
    return first ? (props.model().lists.find((l) => l.list.id === first)?.list.title ?? "") : "";
  };

  const renderRow = (row: Row): JSX.Element => {
    switch (row.kind) {
      case "task": {
        const task = row.hit.task;
        return (
          <>
            <span class="palette__quadrant" data-quadrant={quadrantOf(task.importance, task.urgency)} aria-hidden="true" />
            <bdi dir="auto" class="palette__title">
              {highlighted(task.title, row.query)}
            </bdi>
            <span class="palette__meta">
              <bdi dir="auto">{listName(row.hit)}</bdi>
              <Show when={task.dueDate}>{(due) => <span data-meta="due">{tr().fmt.rel(due())}</span>}</Show>
              <Show when={task.status === "done"}>
                <span data-meta="done">{tr().tt("pal.done")}</span>
              </Show>
            </span>
          </>
        );
      }
      case "place":
        return (
          <>
            <bdi dir="auto" class="palette__title">
              {highlighted(row.hit.name, read().query)}
            </bdi>
            <span class="palette__meta">{tr().tt(row.hit.kind === "list" ? "pal.kind.list" : "pal.kind.project")}</span>
          </>
        );
      case "command":
        return (
          <>
            <span class="palette__title">
              <Message k={row.command.labelKey} {...(row.command.labelParams ? { params: row.command.labelParams(tr()) } : {})} />
            </span>
            <Show when={row.command.disabledKey}>{(key) => <span class="palette__meta">{tr().tt(key())}</span>}</Show>
            <Show when={hintOf(row.command)}>{(hint) => <kbd class="palette__kbd">{hint()}</kbd>}</Show>
          </>
        );
      case "showAll":
        return <span class="palette__title">{tr().tt("pal.showAll", { n: row.n })}</span>;
      case "createTask":
        return (
          <>
            <span class="palette__title">
              <Message k="pal.createTask" params={{ q: tr().U(row.q) }} />
            </span>
            <span class="palette__meta">{tr().tt("pal.createTaskHint")}</span>
            <kbd class="palette__kbd">Enter</kbd>
          </>
        );
      case "searchTasks":
        return (
          <span class="palette__title">
            <Message k="pal.searchTasks" params={{ q: tr().U(row.q) }} />
          </span>
        );
      case "theme":
        return <span class="palette__title">{row.name}</span>;
      case "accent":
        return (
          <bdi dir="auto" class="palette__title">
            {row.id.slice("accent:".length)}
          </bdi>
        );
    }
  };

  const listId = `${id}-list`;
  const optionId = (index: number) => `${id}-opt-${index}`;

  return (
    <Portal>
      <div class="scrim palette-scrim" onClick={(event) => event.target === event.currentTarget && layers.top()?.id === id && layers.closeTop("scrim")}>
        <div class="palette" role="dialog" aria-modal="true" aria-label={tr().tt("pal.label")} data-palette data-layer={id} data-scope={shownScope()} data-sub={sub() ?? undefined}>
          <input
            ref={input}
            class="input palette__input"
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-activedescendant={rows().length > 0 ? optionId(Math.min(active(), rows().length - 1)) : undefined}
            aria-label={tr().tt("pal.label")}
            placeholder={tr().tt("pal.placeholder")}
            data-palette-input
            value={text()}
            onInput={(event) => {
              setText(event.currentTarget.value);
              setActive(0);
            }}
            onKeyDown={onKeyDown}
          />
          <Show when={sub() === null}>
            <div class="palette__scopes" role="tablist" aria-label={tr().tt("pal.searchIn")}>
              <For each={SCOPES}>
                {(entry, index) => (
                  <button
                    type="button"
                    role="tab"
                    class="palette__scope"
                    data-scope-tab={entry}
                    aria-selected={shownScope() === entry}
                    aria-keyshortcuts={`Alt+${index() + 1}`}
                    tabIndex={-1}
                    onClick={() => (changeScope(entry), input.focus())}
                  >
                    {tr().tt(SCOPE_KEYS[entry]!)}
                  </button>
                )}
              </For>
            </div>
          </Show>
          <div class="palette__results" id={listId} role="listbox" ref={list} aria-label={tr().tt("pal.label")}>
            <Show when={noResults()}>
              <div class="palette__empty" data-palette-empty>
                <p class="palette__emptyTitle">
                  <Message k="pal.noResults" params={{ q: tr().U(read().query) }} />
                </p>
                <p class="palette__emptyHint">{tr().tt(shownScope() === "commands" ? "pal.noResults.commands" : shownScope() === "everything" ? "pal.noResults.everything" : "pal.noResults.scope")}</p>
              </div>
            </Show>
            <For each={sections()}>
              {(section) => {
                const start = sections().slice(0, sections().indexOf(section)).reduce((n, s) => n + s.rows.length, 0);
                return (
                  <div class="palette__section" role="group" aria-label={section.headingKey ? tr().tt(section.headingKey) : undefined}>
                    <Show when={section.headingKey}>{(key) => <div class="palette__heading">{tr().tt(key())}</div>}</Show>
                    <For each={section.rows}>
                      {(row, index) => (
                        <div
                          class="palette__row"
                          role="option"
                          id={optionId(start + index())}
                          data-row={row.id}
                          data-kind={row.kind}
                          data-row-index={start + index()}
                          aria-selected={active() === start + index()}
                          aria-disabled={enabled(row) ? undefined : "true"}
                          onMouseMove={() => active() !== start + index() && enabled(row) && setActive(start + index())}
                          onClick={(event) => run(row, event.ctrlKey)}
                        >
                          {renderRow(row)}
                        </div>
                      )}
                    </For>
                  </div>
                );
              }}
            </For>
          </div>
          <div class="palette__footer" data-palette-footer>
            <span>
              <kbd>↑↓</kbd> {tr().tt("pal.f.move")}
            </span>
            <Show when={activeRow() && enabled(activeRow()!)}>
              <span>
                <kbd>Enter</kbd> {tr().tt(sub() ? "pal.f.apply" : "pal.f.open")}
              </span>
            </Show>
            <Show
              when={sub() === null}
              fallback={
                <span>
                  <kbd>Backspace</kbd> {tr().tt("pal.f.back")}
                </span>
              }
            >
              <Show
                when={shownScope() === "commands"}
                fallback={
                  <span>
                    <kbd>&gt;</kbd> {tr().tt("pal.f.commands")}
                  </span>
                }
              >
                <span>
                  <kbd>Backspace</kbd> {tr().tt("pal.f.everything")}
                </span>
              </Show>
            </Show>
            <span class="palette__source">
              <Message k="pal.f.source" params={{ source: tr().U(props.sourceName()) }} />
            </span>
          </div>
        </div>
      </div>
    </Portal>
  );
}
