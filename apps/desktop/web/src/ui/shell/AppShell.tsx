// The main window's page: the title bar with back and forward, the banner, the navigation side bar, the content
// area that shows the route's view, the editor panel and the toast region. The shell owns the window's keys
// (Escape for the layer stack, Alt with the arrows for history) and the mouse's back and forward buttons.
import { createMemo, For, Match, onCleanup, onMount, Show, Switch } from "solid-js";
import { Icon } from "../../theme/Icon";
import { startTitleKeeper } from "../../boot/titleKeeper";
import { isUndoKey } from "../../runner/undoKey";
import { TitleBar, type TitleBarWindowOps } from "../frame/TitleBar";
import { TaskEditor } from "../editor/TaskEditor";
import type { Feedback } from "../feedback/feedback";
import { ToastRegion } from "../feedback/ToastRegion";
import { LayerContext } from "../layers/layerContext";
import type { LayerStack } from "../layers/layerStack";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import { WorkspaceView } from "../workspace/WorkspaceView";
import type { WorkspaceData } from "../workspace/workspaceData";
import { NotFoundView } from "../frame/NotFoundView";
import { DESTINATIONS, viewNameKey, type NavDestination } from "./destinations";
import { panelOf, type Route } from "./route";
import type { Router } from "./router";

export interface ShellServices {
  readonly router: Router;
  readonly feedback: Feedback;
  readonly layers: LayerStack;
  readonly data: WorkspaceData;
  readonly windows: TitleBarWindowOps | null;
  readonly safeMode: boolean;
  /** Opens a satellite window of a role ("compact", "timer"). */
  readonly openWindow?: (role: string) => void;
  /** Sets the native window title (only changed texts are sent). */
  readonly setTitle?: (title: string) => Promise<void>;
  readonly log: (line: string) => void;
}

/** The views this window draws; the others show the frame's "not found" state until they exist. */
const BUILT_VIEWS = new Set<Route["view"]>(["workspace"]);

/** The view a route shows, with the views that are not built shown as not found. */
export function shownView(route: Route): Route["view"] {
  if (route.view === "task" || route.view === "join") return route.view;
  return BUILT_VIEWS.has(route.view) ? route.view : "notFound";
}

export function AppShell(props: { services: ShellServices; start?: string }) {
  const { router, feedback, layers, data } = props.services;
  const tr = useTranslator();
  const view = createMemo(() => shownView(router.route()));
  // The last workspace route: the list page keeps reading it while it is taken down after another view is
  // chosen, so nothing it computes on the way out meets a route of another kind.
  const workspaceRoute = createMemo<Extract<Route, { view: "workspace" }> | undefined>((last) => {
    const route = router.route();
    return route.view === "workspace" ? route : last;
  });
  const panel = createMemo(() => panelOf(router.route()));
  const modal = createMemo(() => layers.topModal() !== null);

  // Titles: "{view} · Nimbra" once the page is ready; "Nimbra" for task and join routes and while loading.
  // A view that is not drawn yet keeps its own name in the title; only an unreadable address is "Page not found".
  const documentTitle = createMemo(() => {
    const shown = router.route().view;
    const key = viewNameKey(shown);
    if (!data.loaded() || key === null || shown === "task" || shown === "join") return tr().tt("app.name");
    return tr().tt("shell.docTitle", { view: tr().tt(key) });
  });
  onCleanup(startTitleKeeper(documentTitle, (title) => props.services.setTitle?.(title) ?? Promise.resolve(), props.services.log));

  onMount(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (layers.handleKeyDown(event)) {
        event.preventDefault();
        event.stopPropagation();
        return;
      }
      // Ctrl+Z undoes the last change, except in a text entry, which keeps its own undo.
      if (!event.defaultPrevented && isUndoKey(event, document.activeElement as HTMLElement | null)) {
        event.preventDefault();
        void data.undo();
        return;
      }
      if (router.handleKey(event)) event.preventDefault();
    };
    const onMouseUp = (event: MouseEvent) => {
      if (router.handleMouseButton(event.button)) event.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("mouseup", onMouseUp);
    onCleanup(() => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("mouseup", onMouseUp);
    });
  });

  const activate = (entry: NavDestination) => {
    if (entry.host === "view" || entry.host === "panel") router.go(entry.id);
    else if (entry.host === "window") props.services.openWindow?.(entry.id === "win-compact" ? "compact" : "timer");
  };
  const current = (entry: NavDestination) => entry.view !== null && entry.view === router.route().view;
  const groups = ["views", "tools", "windows"] as const;
  const windowOps = props.services.windows;

  return (
    <LayerContext.Provider value={layers}>
      <div class="app shell" data-role="main" inert={modal() ? true : undefined}>
        <Show when={props.start}>
          <div class="app-start" data-start={props.start} hidden />
        </Show>
        <a class="skip-link" href="#content" onClick={(event) => (event.preventDefault(), document.getElementById("content")?.focus())}>
          {tr().tt("nav.skip")}
        </a>
        <TitleBar windows={windowOps} logPrefix="[shell]" log={props.services.log}>
          <div class="titlebar__history">
            <button type="button" class="icon-button" data-action="back" aria-label={tr().tt("nav.back")} title={`${tr().tt("nav.back")} (Alt+←)`} disabled={!router.canBack()} onClick={() => router.back()}>
              <Icon name="nav.back" size="sm" />
            </button>
            <button type="button" class="icon-button" data-action="forward" aria-label={tr().tt("nav.forward")} title={`${tr().tt("nav.forward")} (Alt+→)`} disabled={!router.canForward()} onClick={() => router.forward()}>
              <Icon name="nav.forward" size="sm" />
            </button>
          </div>
        </TitleBar>
        <Show when={feedback.banner()}>
          {(banner) => (
            <div class={`banner banner--${banner().tone ?? "info"}`} role="status" data-banner={banner().kind}>
              <span class="banner__text">
                <Message k={banner().key} {...(banner().params ? { params: banner().params! } : {})} />
              </span>
              <Show when={banner().action}>
                {(action) => (
                  <button type="button" class="btn" data-action={banner().kind === "safeMode" ? "leave-safe-mode" : "banner-action"} onClick={() => action().run()}>
                    {tr().tt(action().labelKey)}
                  </button>
                )}
              </Show>
            </div>
          )}
        </Show>
        <div class="shell__body">
          <nav class="sidebar" aria-label={tr().tt("nav.label")}>
            <For each={groups}>
              {(group) => (
                <div class="sidebar__group" role="group" aria-label={tr().tt(`nav.${group}`)}>
                  <div class="sidebar__heading">{tr().tt(`nav.${group}`)}</div>
                  <For each={DESTINATIONS.filter((d) => d.group === group)}>
                    {(entry) => (
                      <button
                        type="button"
                        class="sidebar__item"
                        data-nav={entry.id}
                        aria-current={current(entry) ? "page" : undefined}
                        disabled={entry.host === "window" && props.services.safeMode}
                        title={entry.host === "window" && props.services.safeMode ? tr().tt("crash.safeModeOff") : entry.goLetter ? tr().tt("nav.goThen", { key: { ltr: entry.goLetter } }) : undefined}
                        onClick={() => activate(entry)}
                      >
                        <Icon name={entry.view ? `nav.${entry.view === "templates" ? "summary" : entry.view}` : entry.id === "summary" ? "nav.summary" : entry.id === "win-compact" ? "obj.compactWindow" : "obj.timerWindow"} size="sm" />
                        <span>{tr().tt(entry.nameKey)}</span>
                      </button>
                    )}
                  </For>
                </div>
              )}
            </For>
            <div class="sidebar__footer">
              <For each={DESTINATIONS.filter((d) => d.group === "footer")}>
                {(entry) => (
                  <button type="button" class="sidebar__item" data-nav={entry.id} aria-current={current(entry) ? "page" : undefined} onClick={() => activate(entry)}>
                    <Icon name={entry.id === "settings" ? "nav.settings" : "nav.help"} size="sm" />
                    <span>{tr().tt(entry.nameKey)}</span>
                  </button>
                )}
              </For>
            </div>
          </nav>
          <main id="content" class="shell__content" tabIndex={-1} data-view={view()}>
            <Switch fallback={<NotFoundView route={router.route()} onUpcoming={() => router.navigate({ view: "upcoming" })} />}>
              <Match when={view() === "workspace" && workspaceRoute()}>
                <WorkspaceView route={workspaceRoute()!} router={router} data={data} feedback={feedback} />
              </Match>
              <Match when={view() === "task" || view() === "join"}>
                <div class="view-loading" aria-busy="true" />
              </Match>
            </Switch>
          </main>
          <Show when={panel()}>
            {(open) => (
              <aside class="shell__panel" aria-label={tr().tt("editor.panel")}>
                <TaskEditor taskId={open().taskId} state={open().state} data={data} feedback={feedback} router={router} />
              </aside>
            )}
          </Show>
        </div>
      </div>
      <ToastRegion feedback={feedback} />
      <div class="visually-hidden" aria-live="polite" data-announce="polite">
        {feedback.announcements().filter((a) => a.politeness === "polite").at(-1)?.text ?? ""}
      </div>
      <div class="visually-hidden" aria-live="assertive" data-announce="assertive">
        {feedback.announcements().filter((a) => a.politeness === "assertive").at(-1)?.text ?? ""}
      </div>
    </LayerContext.Provider>
  );
}
