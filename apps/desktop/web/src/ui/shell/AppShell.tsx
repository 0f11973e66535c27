// The main window's page: the title bar with back and forward, the banner, the navigation side bar, the content
// area that shows the route's view, the editor panel and the toast region. The shell owns the window's keys
// (Escape for the layer stack, Alt with the arrows for history) and the mouse's back and forward buttons.
import { createEffect, createMemo, createSignal, lazy, Match, onCleanup, onMount, Show, Switch } from "solid-js";
import { Icon } from "../../theme/Icon";
import { startTitleKeeper } from "../../boot/titleKeeper";
import { rowOf } from "../../domain/readModel";
import { createShortcutDispatcher } from "../keyboard/dispatcher";
import { createRegionCycler } from "../keyboard/regions";
import { bindShellKeys } from "../keyboard/shellKeys";
const ShortcutsReference = lazyNamed(() => import("../keyboard/ShortcutsReference"), "ShortcutsReference");
import type { PaletteActions, PaletteContext } from "../palette/commands";
const Palette = lazyNamed(() => import("../palette/Palette"), "Palette");
import type { RecentStorage } from "../palette/recents";
import { viewHolds, type PaletteScope } from "../palette/search";
import { TitleBar, type TitleBarWindowOps } from "../frame/TitleBar";
// The editor is a module of its own: a first view rarely has a task open, so it is loaded once that view is painted
// (preloadLater), or by the first task opened before then.
const TaskEditor = lazyNamed(() => import("../editor/TaskEditor"), "TaskEditor");
import type { Feedback } from "../feedback/feedback";
import { SectionBoundary } from "../feedback/SectionBoundary";
import { ToastRegion } from "../feedback/ToastRegion";
import { LayerContext } from "../layers/layerContext";
import { TooltipLayer } from "../layers/Tooltip";
import { PageSwap } from "./PageSwap";
import { ResizeHandle } from "./ResizeHandle";
import { createShellLayout, ShellLayoutContext, type LayoutMemory } from "./shellLayout";
import { SideBar } from "./SideBar";
import { TitleBarActions } from "./TitleBarActions";
import { TitleBarTools, type AppearanceControl } from "./TitleBarTools";
import type { AccountMenuServices } from "./accountMenu";
import type { LayerStack } from "../layers/layerStack";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
// The lists' view is a module of its own like the other views: loaded early when the window opens on it
// (preloadFirstView), else once the first view is painted (preloadLater).
const WorkspaceView = lazyNamed(() => import("../workspace/WorkspaceView"), "WorkspaceView");
import type { WorkspaceData } from "../workspace/workspaceData";
import { NotFoundView } from "../frame/NotFoundView";
import { sectionKey } from "../settings/settingsIndex";
import type { SettingsServices } from "../settings/settingsServices";
import { OTHER_VIEWS, OtherViews, preloadView } from "../views/OtherViews";
import type { SharingShell } from "../../sharing/shell";
const SharingView = lazyNamed(() => import("../sharing/SharingView"), "SharingView");
const SummaryPanel = lazyNamed(() => import("../views/SummaryPanel"), "SummaryPanel");
import { closeSummary, summaryOpen } from "../views/summaryState";
import { destination, viewNameKey, type NavDestination } from "./destinations";
import { panelOf, type Route } from "../../domain/route";
import { SampleBanner, type SampleBannerServices } from "../onboarding/SampleBanner";
import type { Router } from "./router";
import type { DeviceStorage } from "../../platform";
import type { KeyboardService } from "../../container/interfaces";
import { hasPageTips } from "../onboarding/tour";
import { QuickCaptureOverlay, type QuickCaptureControl } from "../capture/QuickCaptureOverlay";
const TemplatesPage = lazyNamed(() => import("../templates/TemplatesPage"), "TemplatesPage");
import { createHelpToggle, OnboardingNextSteps, OnboardingOverlays, OnboardingTips, type OnboardingShell } from "../onboarding/OnboardingLayer";

// Settings is its own module, loaded when it is first opened rather than with the window.
const SettingsView = lazy(() => import("../settings/SettingsView").then((m) => ({ default: m.SettingsView })));
import type { ShellSync } from "./SyncBadge";
import { createSyncNotices } from "../feedback/syncBanners";
import { createFirstSyncGate, FirstSyncGateView } from "../panels/FirstSyncGate";
import { FirstSyncPlaceholdersContext } from "../panels/FirstSyncPlaceholders";
import { lazyNamed } from "../lazyNamed";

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
  /** The remembered widths of the lists column and panel and the user's rail. */
  readonly layoutMemory?: LayoutMemory;
  /** Sharing needs an online account: false while the data lives on this device. */
  readonly sharingAvailable?: boolean;
  /** The sharing page's and the share dialog's services; absent where the window offers none. */
  readonly sharing?: SharingShell;
  readonly appearance?: AppearanceControl;
  /** Whether the window is maximized (its button then reads "Restore down"). */
  readonly maximized?: () => boolean;
  /** The sample workspace's banner; absent where the window offers none. */
  readonly sample?: SampleBannerServices;
  /** What the settings pages read and do; without it Settings is not drawn. */
  readonly settings?: SettingsServices;
  /** Opens the command palette; absent while the window has none. */
  readonly openPalette?: () => void;
  /** Opens quick capture; absent while the window has none (the title bar then adds in the page). */
  readonly openQuickCapture?: () => void;
  /** The quick-capture overlay of the window; absent where it has none. */
  readonly quickCapture?: { readonly control: QuickCaptureControl; readonly storage: DeviceStorage; readonly sourceId: string };
  /** The window's own command palette; absent where it has none. */
  readonly palette?: PaletteServices;
  /** The single-key shortcut preference; on when absent. */
  readonly singleKey?: () => boolean;
  /** The window offers desktop features (views by Ctrl+1…8, satellite windows). */
  readonly desktop?: boolean;
  /** The data lives on this device only (the templates page says so). */
  readonly dataOnDevice?: boolean;
  /** Tips, Next steps, the tour and the Help overlay; absent where the window offers none. */
  readonly onboarding?: OnboardingShell;
  /** The open source's sync; absent while the data lives on this device only. */
  readonly sync?: ShellSync;
  /** Copies text to the clipboard (the first-sync panel's details). */
  readonly copyText?: (text: string) => Promise<boolean>;
  /** The container's keyboard service, which the window's key dispatcher is lent to. */
  readonly keyboard?: Pick<KeyboardService, "lend">;
  /** The account menu's person and its sign-in, sign-out and quit; absent where the window offers none. */
  readonly account?: AccountMenuServices;
}

/** What the palette needs beyond the shell: its recents' storage, the data source and the window's commands. */
export interface PaletteServices {
  readonly storage: RecentStorage;
  readonly sourceId: string;
  readonly sourceName: () => string;
  readonly context: () => PaletteContext;
  /** Commands of services outside the shell (language, sync, lock, sign-out, ...). */
  readonly actions?: Partial<PaletteActions>;
}

/** The views this window draws; the others show the frame's "not found" state until they exist. */
const BUILT_VIEWS = new Set<Route["view"]>(["workspace", "settings", "templates", "sharing", ...OTHER_VIEWS]);

/**
 * Starts loading the module of the view the window is likely to open on, so that it is in by the time the view is
 * drawn. A load that fails is tried again when the view is drawn. The answer settles once the load has ended.
 *
 *     preloadFirstView("workspace");
 */
export function preloadFirstView(view: Route["view"]): Promise<void> {
  return view === "workspace" ? WorkspaceView.preload().then(() => undefined, () => undefined) : preloadView(view);
}

/**
 * Starts loading the modules the first view did not need and the next steps most often do: the editor and the
 * lists' view. A load that fails is tried again when its part is drawn.
 *
 *     requestIdleCallback(preloadLater);
 */
export function preloadLater(): void {
  TaskEditor.preload().catch(() => undefined);
  WorkspaceView.preload().catch(() => undefined);
}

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
  const settingsRoute = createMemo(() => {
    const route = router.route();
    return route.view === "settings" ? route : undefined;
  });
  const panel = createMemo(() => panelOf(router.route()));
  const modal = createMemo(() => layers.topModal() !== null);
  const layout = createShellLayout(
    props.services.layoutMemory ?? { read: () => ({}), write: () => true },
    () => panel() !== undefined,
    () => feedback.error({ key: "save.failed", group: "window-memory" }),
  );
  const back = () => {
    if (layers.hasOpenLayer() && layers.closeTop("back")) return;
    router.back();
  };

  // Titles: "{view} · Nimbra" once the page is ready; "Nimbra" for task and join routes and while loading.
  // A view that is not drawn yet keeps its own name in the title; only an unreadable address is "Page not found".
  const documentTitle = createMemo(() => {
    const shown = router.route().view;
    const key = viewNameKey(shown);
    if (!data.loaded() || key === null || shown === "task" || shown === "join") return tr().tt("app.name");
    const route = router.route();
    if (route.view === "settings") return tr().tt("set.docTitle", { section: tr().tt(sectionKey(route.section)) });
    return tr().tt("shell.docTitle", { view: tr().tt(key) });
  });
  onCleanup(startTitleKeeper(documentTitle, (title) => props.services.setTitle?.(title) ?? Promise.resolve(), props.services.log));

  const help = createHelpToggle();
  const activate = (entry: NavDestination) => {
    if (entry.id === "help" && props.services.onboarding) help.show();
    else if (entry.host === "view" || entry.host === "panel") router.go(entry.id);
    else if (entry.host === "window") props.services.openWindow?.(entry.id === "win-compact" ? "compact" : "timer");
  };

  // The palette, the shortcuts reference and the window's keys.
  const [paletteAt, setPaletteAt] = createSignal<{ scope?: PaletteScope } | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = createSignal(false);
  const [addRequest, setAddRequest] = createSignal<{ text: string } | null>(null);
  const openPalette = props.services.palette ? () => void setPaletteAt({}) : props.services.openPalette;
  const appearance = props.services.appearance;
  const isDark = () => appearance?.mode() === "dark" || (appearance?.mode() === "system" && matchMedia("(prefers-color-scheme: dark)").matches);
  const toggleMode = () => (appearance ? (appearance.setMode(isDark() ? "light" : "dark"), true) : false);
  const quickAdd = () => document.querySelector<HTMLInputElement>("#content > :not([data-leaving]) [data-quick-add] input:not([disabled])");
  const keys = createShortcutDispatcher({
    layers,
    singleKey: () => props.services.singleKey?.() ?? true,
    desktop: () => props.services.desktop === true,
    now: () => Date.now(),
  });
  if (props.services.keyboard) onCleanup(props.services.keyboard.lend(keys));
  onCleanup(
    bindShellKeys(keys, {
      router,
      openSearch: () => (openPalette ? (paletteAt() === null && openPalette(), true) : false),
      openShortcuts: () => setShortcutsOpen(true),
      toggleMode,
      undo: () => void data.undo(),
      activate,
      addTask: () => {
        const field = quickAdd();
        if (field) field.focus();
        else if (props.services.openQuickCapture) props.services.openQuickCapture();
        else return false;
        return true;
      },
      regions: createRegionCycler(document),
      closePanel: () => (panel() ? (router.closePanel(), true) : false),
    }),
  );
  const openTask = (taskId: string, newWindow: boolean) => {
    if (newWindow && data.openTaskWindow) return data.openTaskWindow(taskId);
    const found = rowOf(data.model(), taskId).row;
    if (!found) return;
    if (viewHolds(router.route(), found)) router.openTask(taskId);
    else router.navigate({ view: "workspace", list: found.listIds[0] ?? "all", panel: { taskId } });
  };
  const onboarding = props.services.onboarding;
  const paletteActions = (): PaletteActions => ({
    go: (id) => activate(destination(id)),
    openList: (id) => router.navigate({ view: "workspace", list: id }),
    openProject: (id) => router.setScope(id),
    openSmart: (id) => router.navigate({ view: "workspace", smart: id }),
    // "Create task" hands the typed text to quick capture where the window has its overlay.
    quickCapture: (text) => {
      const capture = props.services.quickCapture;
      if (capture) capture.control.open(text);
      else if (props.services.openQuickCapture && !text) props.services.openQuickCapture();
      else setAddRequest({ text: text ?? "" });
    },
    openShortcuts: () => setShortcutsOpen(true),
    canBack: () => router.canBack(),
    back: () => router.back(),
    ...(appearance
      ? {
          toggleMode: () => void toggleMode(),
          themes: () => appearance.themes.map((theme) => ({ id: theme.id, name: theme.name, accents: (theme as { accents?: readonly string[] }).accents ?? [] })),
          currentTheme: () => appearance.theme(),
          setTheme: (id: string) => appearance.setTheme(id),
        }
      : {}),
    ...(props.services.desktop && props.services.openWindow ? { openWindow: (role: "compact" | "timer") => props.services.openWindow!(role) } : {}),
    ...(props.services.desktop && data.openSticky ? { openSticky: data.openSticky } : {}),
    scopeSet: () => scopeOfRoute() !== undefined,
    showAllProjects: () => router.setScope(undefined),
    ...(data.security ? { hasPin: () => data.model().hasPin, lockNow: () => data.security!.lockNow() } : {}),
    ...(onboarding
      ? {
          tour: () => onboarding.tour.start("user"),
          pageHasTips: () => hasPageTips(view()),
          pageTips: () => onboarding.showPageTips(view()),
          nextSteps: () => (onboarding.showNextSteps(), router.navigate({ view: "workspace", list: "all" })),
        }
      : {}),
    ...props.services.palette?.actions,
  });
  const scopeOfRoute = () => (router.route() as { scope?: string }).scope;
  const currentList = () => {
    const route = router.route();
    if (route.view !== "workspace" || route.list === undefined || route.list === "all") return null;
    const entry = data.model().lists.find((l) => l.list.id === route.list);
    return entry ? { id: entry.list.id, name: entry.list.title, projectIds: entry.projectIds } : null;
  };

  onMount(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (keys.handleKeyDown(event)) {
        event.preventDefault();
        event.stopPropagation();
        return;
      }
      // Back (Alt+← or the mouse's back button) first closes an open dialog, sheet or menu and keeps the route.
      const historyKey = event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey && event.key === "ArrowLeft";
      if (!event.defaultPrevented && historyKey && layers.hasOpenLayer() && layers.closeTop("back")) event.preventDefault();
    };
    const onMouseUp = (event: MouseEvent) => {
      if (event.button === 3) {
        event.preventDefault();
        back();
      } else if (router.handleMouseButton(event.button)) event.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("mouseup", onMouseUp);
    onCleanup(() => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("mouseup", onMouseUp);
    });
  });

  // Sync: its banners, toast and announcements, and the first-sync gate in front of the shell.
  const sync = props.services.sync;
  // A settings page the user opens hides the first-sync panel; one restored as the launch place (a switch made on
  // the data page restarts there) does not, so a source opened for the first time always shows its first sync.
  const firstSync = createFirstSyncGate(sync, () => router.route().view === "settings" && !router.atLaunchPlace());
  if (sync) {
    const notices = createSyncNotices(feedback, {
      retry: () => void sync.syncNow(),
      sourceName: () => sync.sourceName(),
      text: (key, params) => tr().tt(key, params),
    });
    createEffect(() => notices.update(sync.status(), firstSync.gate()));
  }
  const openDataSettings = () => router.navigate({ view: "settings", section: "data" });
  const placeholders = () => {
    const gate = firstSync.gate();
    return gate.kind === "stream" && gate.placeholders;
  };

  const windowOps = props.services.windows;

  return (
    <LayerContext.Provider value={layers}>
      <ShellLayoutContext.Provider value={layout}>
      <Show when={sync && firstSync.blocking()}>
        {(panel) => (
          <FirstSyncGateView
            panel={panel()}
            sync={sync!}
            gate={firstSync}
            windows={windowOps}
            openDataSettings={openDataSettings}
            copy={props.services.copyText ?? (async () => false)}
            log={props.services.log}
          />
        )}
      </Show>
      <div
        hidden={firstSync.blocking() !== null}
        class="app shell"
        data-role="main"
        data-tools-in-more={layout.tiers().toolsInMore ? "true" : "false"}
        data-compact-sort={layout.tiers().compactSort ? "true" : "false"}
        style={{ "--nav-width": `${layout.widthOf("nav")}px` }}
        inert={modal() ? true : undefined}
      >
        <Show when={props.start}>
          <div class="app-start" data-start={props.start} hidden />
        </Show>
        <a class="skip-link" href="#content" onClick={(event) => (event.preventDefault(), document.getElementById("content")?.focus())}>
          {tr().tt("nav.skip")}
        </a>
        <TitleBar windows={windowOps} logPrefix="[shell]" log={props.services.log} {...(props.services.maximized ? { maximized: props.services.maximized } : {})}>
          <div class="titlebar__history">
            <button type="button" class="icon-button" data-action="back" aria-label={tr().tt("nav.back")} title={`${tr().tt("nav.back")} (Alt+←)`} disabled={!router.canBack()} onClick={back}>
              <Icon name="nav.back" size="sm" />
            </button>
            <button type="button" class="icon-button" data-action="forward" aria-label={tr().tt("nav.forward")} title={`${tr().tt("nav.forward")} (Alt+→)`} disabled={!router.canForward()} onClick={() => router.forward()}>
              <Icon name="nav.forward" size="sm" />
            </button>
          </div>
          <span class="titlebar__spacer" />
          <TitleBarActions router={router} data={data} searchIcon={layout.tiers().searchIcon} openPalette={openPalette} openQuickCapture={props.services.openQuickCapture ?? props.services.quickCapture?.control.open} addRequest={addRequest} />
          <TitleBarTools
            router={router}
            iconOnly={layout.tiers().syncIconOnly}
            {...(props.services.appearance ? { appearance: props.services.appearance } : {})}
            {...(sync ? { sync, onSynced: () => feedback.toast({ tone: "success", key: "sync.synced", group: "sync" }) } : {})}
            {...(props.services.account ? { account: props.services.account } : {})}
            openShortcuts={() => setShortcutsOpen(true)}
            {...(onboarding ? { onboarding: { prefs: onboarding.prefs, startTour: () => onboarding.tour.start("user"), failed: onboarding.failed } } : {})}
          />
        </TitleBar>
        <Show when={feedback.banner()}>
          {(banner) => (
            <div class={`banner banner--${banner().tone ?? "info"}`} role="status" data-banner={banner().kind}>
              <span class="banner__text">
                <Message k={banner().key} {...(banner().params ? { params: banner().params! } : {})} />
              </span>
              <Show when={banner().progress !== undefined}>
                <Show
                  when={banner().progress}
                  fallback={
                    <div class="track track--indeterminate banner__progress" aria-hidden="true">
                      <span class="track__bar" />
                    </div>
                  }
                >
                  {(progress) => <progress class="banner__progress" max={progress().max} value={progress().value} aria-hidden="true" />}
                </Show>
              </Show>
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
        <Show when={props.services.sample}>{(sample) => <SampleBanner sample={sample()} />}</Show>
        <div class="shell__body">
          <SideBar
            router={router}
            data={data}
            rail={layout.tiers().rail}
            safeMode={props.services.safeMode}
            sharingAvailable={props.services.sharingAvailable ?? false}
            onToggleRail={() => layout.toggleRail()}
            activate={activate}
          />
          <main id="content" class="shell__content" tabIndex={-1} data-view={view()}>
            <Show when={props.services.onboarding}>{(onboarding) => <OnboardingTips onboarding={onboarding()} view={view()} />}</Show>
            <SectionBoundary id="content" feedback={feedback} log={props.services.log}>
            <FirstSyncPlaceholdersContext.Provider value={placeholders}>
            <PageSwap>
            <Switch fallback={<NotFoundView route={router.route()} onUpcoming={() => router.navigate({ view: "upcoming" })} />}>
              <Match when={view() === "workspace" && workspaceRoute()}>
                <Show when={props.services.onboarding && data.loaded() && data.model().tasks.length === 0}>
                  <OnboardingNextSteps onboarding={props.services.onboarding!} />
                </Show>
                <WorkspaceView route={workspaceRoute()!} router={router} data={data} feedback={feedback} />
              </Match>
              <Match when={view() === "settings" && props.services.settings && settingsRoute()}>
                <SettingsView route={settingsRoute()!} router={router} feedback={feedback} services={props.services.settings!} now={data.now} {...(data.ai ? { ai: data.ai } : {})} />
              </Match>
              <Match when={view() === "templates" && data.templates}>
                {(store) => <TemplatesPage store={store()} data={data} feedback={feedback} router={router} onDevice={props.services.dataOnDevice ?? true} />}
              </Match>
              <Match when={OTHER_VIEWS.has(view())}>
                <OtherViews route={router.route()} router={router} data={data} feedback={feedback} />
              </Match>
              <Match when={(view() === "sharing" || view() === "join") && props.services.sharing}>
                {(sharing) => <SharingView shell={sharing()} route={router.route()} feedback={feedback} />}
              </Match>
              <Match when={view() === "task" || view() === "join"}>
                <div class="view-loading" aria-busy="true" />
              </Match>
            </Switch>
            </PageSwap>
            </FirstSyncPlaceholdersContext.Provider>
            </SectionBoundary>
          </main>
          <Show when={panel()}>
            {(open) => (
              <>
              <ResizeHandle part="panel" layout={layout} label={tr().tt("panel.resize")} />
              <aside class="shell__panel" aria-label={tr().tt("editor.panel")} style={{ "inline-size": `${layout.widthOf("panel")}px` }}>
                <TaskEditor taskId={open().taskId} state={open().state} data={data} feedback={feedback} router={router}
                  offline={() => props.services.sync?.status().state === "offline"}
                  {...(data.openTaskWindow ? { onOpenWindow: () => data.openTaskWindow!(open().taskId) } : {})}
                />
              </aside>
              </>
            )}
          </Show>
          <Show when={!panel() && summaryOpen()}>
            <aside class="shell__panel" aria-label={tr().tt("sum.title")} style={{ "inline-size": `${layout.widthOf("panel")}px` }}>
              <SummaryPanel router={router} data={data} feedback={feedback} onClose={closeSummary} />
            </aside>
          </Show>
        </div>
      </div>
      <Show when={feedback.windowFailure()}>
        <div class="scrim window-error" role="alertdialog" aria-modal="true" aria-labelledby="window-error-title" data-window-error>
          <div class="dialog dialog--sm">
            <h2 id="window-error-title" class="dialog__title">
              {tr().tt("fb.windowError")}
            </h2>
            <button type="button" class="btn btn--primary" data-action="reload" onClick={() => location.reload()}>
              {tr().tt("crash.reload")}
            </button>
          </div>
        </div>
      </Show>
      <Show when={props.services.quickCapture?.control.isOpen() && props.services.quickCapture}>
        {(capture) => (
          <QuickCaptureOverlay
            control={capture().control}
            data={data}
            feedback={feedback}
            storage={capture().storage}
            sourceId={capture().sourceId}
            log={props.services.log}
            openTask={(taskId) => router.openTask(taskId)}
            openNewList={() => router.navigate({ view: "workspace", list: "all" })}
          />
        )}
      </Show>
      <Show when={props.services.palette && paletteAt()}>
        {(at) => (
          <Palette
            model={data.model}
            smartLists={data.smartLists}
            actions={paletteActions()}
            context={props.services.palette!.context}
            storage={props.services.palette!.storage}
            sourceId={props.services.palette!.sourceId}
            sourceName={props.services.palette!.sourceName}
            feedback={feedback}
            openTask={openTask}
            currentList={currentList}
            {...(at().scope ? { scope: at().scope } : {})}
            onClose={() => setPaletteAt(null)}
          />
        )}
      </Show>
      <Show when={shortcutsOpen()}>
        <ShortcutsReference singleKey={props.services.singleKey?.() ?? true} onClose={() => setShortcutsOpen(false)} openSettings={() => (setShortcutsOpen(false), router.navigate({ view: "settings", section: "keyboard", row: "singleKey" }))} />
      </Show>
      <ToastRegion feedback={feedback} />
      <Show when={props.services.onboarding}>{(onboarding) => <OnboardingOverlays onboarding={onboarding()} help={help} />}</Show>
      <TooltipLayer />
      <div class="visually-hidden" aria-live="polite" data-announce="polite">
        {feedback.announcements().filter((a) => a.politeness === "polite").at(-1)?.text ?? ""}
      </div>
      <div class="visually-hidden" aria-live="assertive" data-announce="assertive">
        {feedback.announcements().filter((a) => a.politeness === "assertive").at(-1)?.text ?? ""}
      </div>
      </ShellLayoutContext.Provider>
    </LayerContext.Provider>
  );
}
