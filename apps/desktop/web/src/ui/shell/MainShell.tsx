// The main window's shell over its container: feedback, layers, the main data and the router, built once the
// first-run check has chosen the shell. While the data loads the opening panel stays.
import { MAIN_MARKS, markMain } from "../../boot/mainMarks";
import { createResource, createSignal, onCleanup, Show } from "solid-js";
import type { AppContainer } from "../../container/container";
import { timerNotices } from "../../timer/notices";
import { TimerOverlay } from "../timer/TimerOverlay";
import { visibleTitle } from "../timer/timerCard";
import { prepareCommandIndexes } from "../../domain/commandState";
import { localDateOf } from "../../domain/dates";
import { isListVisible, rowOf } from "../../domain/readModel";
import { readWindowMemory, writeWindowMemory } from "../../platform";
import { THEMES } from "../../theme/catalogue";
import { createFeedback } from "../feedback/feedback";
import { createLayerStack } from "../layers/layerStack";
import { setFormattingPrefs, useTranslator } from "../translatorContext";
import { MainFrame } from "../frame/MainFrame";
import { ViewFrame } from "../frame/ViewFrame";
import { LayerContext } from "../layers/layerContext";
import { AppShell, preloadFirstView, preloadLater } from "./AppShell";
import { closePlan, openPlan, planGoal } from "../ai/planState";
const PlanOverlay = lazyNamed(() => import("../ai/PlanOverlay"), "PlanOverlay");
import { QuitDialog } from "./QuitDialog";
import { sampleBannerServices } from "../onboarding/sampleServices";
import { createSettingsServices } from "../settings/createSettingsServices";
import { createWindowData, type WindowData } from "./windowData";
import { createRouter, fragmentHistory, likelyFirstView, type Router } from "./router";
import { afterNextPaint } from "../afterNextPaint";
import { openSummary } from "../views/summaryState";
import { createQuickCaptureControl } from "../capture/QuickCaptureOverlay";
import { createShellOnboarding, startTourByItself } from "../onboarding/shellOnboarding";
import { checkNextStep } from "../onboarding/nextSteps";
import { clickLater, focusLater, followNextSteps } from "../onboarding/nextStepsFollow";
import type { DestinationId } from "./destinations";
import type { PaletteActions } from "../palette/commands";
import type { ShellSync, SyncSourceChoice } from "./SyncBadge";
import { accountMenuState, type AccountMenuServices, type AccountPerson } from "./accountMenu";
import { tokenUser } from "../../account/accountStore";
import { showInsecureBanner } from "../../sync/sources/insecure";
import { readServers, serverLabel, syncAddress } from "../../sync/sources/registry";
import { onlineServiceAddress } from "../../account/onlineService";
import { startMainSync } from "../../container/mainSync";
import type { SessionEnded, SourcesServices } from "../sources/sourcesServices";
import { SignInHost } from "../account/SignInHost";
import { createSharingShell } from "../../sharing/shell";
import { endedSharesOf } from "../sharing/endedShares";
import { createSourceActions } from "../binding/sourceActions";
import { SourceActionsHost } from "../binding/SourceActionsHost";
const OnlineWelcomeDialog = lazyNamed(() => import("../binding/OnlineWelcomeDialog"), "OnlineWelcomeDialog");
import { ONLINE_WELCOME_KEY, pendingOnlineWelcome, preselectedMerge } from "../../sync/binding/onlineWelcome";
import { readTarget } from "../../sync/binding/deviceBinding";
import { takeSwitchDrafts } from "../../sync/sources/drafts";
import { createDraftFields, DraftFieldsContext } from "../sources/draftFields";
import { lazyNamed } from "../lazyNamed";

const SIGN_IN_BANNER = "signInToSync";
const WEEKDAY_NUMBER: Readonly<Record<string, number>> = { sun: 0, mon: 1, sat: 6 };

/** Opens the workspace and then the control that creates a list, project or smart list there. */
const inWorkspace = (router: Router, action: "new-list" | "new-project" | "new-smart") => {
  router.navigate({ view: "workspace", list: "all" });
  clickLater(`[data-action='${action}']`);
};

export function MainShell(props: {
  container: AppContainer;
  start: string;
  log: (line: string) => void;
  onReady?: () => void;
  finishSetup?: () => void;
  /** Setup ran just before: the very first run, when the tour may start by itself. */
  firstRun?: boolean;
}) {
  const { container, log } = props;
  const tr = useTranslator();
  const platform = container.platform;
  const repos = container.repos;
  const clock = platform.clock;
  const feedback = createFeedback({ timers: { now: clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout as (handle: unknown) => void }, log });
  const layers = createLayerStack();
  const applyFormatting = () => {
    const prefs = container.settings.get() as { digits?: "latn" | "arab"; weekStart?: string };
    setFormattingPrefs({ digits: prefs.digits ?? "latn", region: container.settings.region(), weekStart: WEEKDAY_NUMBER[prefs.weekStart ?? ""] ?? null });
  };
  applyFormatting();
  const [maximized, setMaximized] = createSignal(false);
  void platform.windows.isMaximized().then(setMaximized, () => undefined);
  onCleanup(platform.windows.onMaximizedChange(setMaximized));
  const appearance = {
    mode: () => String((container.settings.get() as { mode?: string }).mode ?? "system"),
    theme: () => String((container.settings.get() as { theme?: string }).theme ?? "simple"),
    setMode: (mode: "light" | "dark" | "system") => void container.settings.appearance.setMode(mode),
    setTheme: (id: string) => void container.settings.appearance.setTheme(id),
    themes: THEMES.map((theme) => ({ id: theme.id, name: theme.name, accents: theme.accents })),
  };
  onCleanup(container.settings.subscribe(() => applyFormatting()));
  // New windows paint the user's background and language before their page exists: kept after every change.
  const keepFirstFrame = () => {
    const bg = getComputedStyle(document.documentElement).getPropertyValue("--bg").trim().toLowerCase();
    if (!/^#[0-9a-f]{6}$/.test(bg)) return;
    const lang = document.documentElement.lang === "ar" ? "ar" : "en";
    platform.windows.setFirstFrame({ bg, lang }).catch(() => log("[window] the first frame could not be kept"));
  };
  onCleanup(
    container.settings.subscribe((_prefs, changed) => {
      if (changed.some((name) => name === "theme" || name === "mode" || name === "language")) requestAnimationFrame(keepFirstFrame);
    }),
  );
  // The data section's sources services lend the shell the sign-in dialog and the switcher once loaded. The
  // dialog floats over the current view (SignInHost below).
  let sourcesOf: { sources: SourcesServices; router: Router } | null = null;
  const signIn = async (sourceId: string, ended?: SessionEnded, signUp = false) => {
    if (!sourcesOf) return false;
    await sourcesOf.sources.requestSignIn(sourceId, ended, signUp);
    const tokens = container.accounts?.tokens;
    return tokens ? (await tokens.load(sourceId)) !== null || (await tokens.apiKey(sourceId)) !== null : false;
  };
  const syncedSourceId = () => container.active?.target?.id ?? container.source.id;
  const sharingShell = container.sharing
    ? createSharingShell({
        slot: container.sharing,
        commits: container.repos.pendingCommits,
        clock: platform.clock,
        onBeforeQuit: (callback) => platform.lifecycle.onBeforeQuit(callback),
        signIn: () => void signIn(container.source.kind === "device" ? "online" : syncedSourceId()),
        log,
      })
    : null;
  onCleanup(() => sharingShell?.stop());
  // A share this user lost, and a write a share refused, are told where the user is.
  if (container.sharing) {
    const slot = container.sharing;
    endedSharesOf(slot);
    onCleanup(
      slot.onEnded((ended) => {
        const name = { user: ended.title };
        const owner = { user: ended.ownerName ?? "" };
        const key = ended.reason === "removed" ? "share.endedRemoved" : ended.ownerGender === "feminine" ? "share.endedBanner.f" : "share.endedBanner";
        feedback.toast({
          tone: "warning",
          key,
          params: { name, owner },
          ...(ended.copyName ? { inlineDetail: tr().tt("share.endedKept", { copy: { user: ended.copyName } }) } : {}),
        });
      }),
    );
    onCleanup(slot.onReadOnly(() => void feedback.toast({ tone: "warning", key: "share.x.readOnlyRefused" })));
  }
  const sourceChoices = {
    list: (): SyncSourceChoice[] => {
      const open = container.source.id;
      const online = onlineServiceAddress(platform.storage) !== null || open === "online";
      return [
        { id: "local", labelKey: "source.device", open: open === "local" },
        ...(online ? [{ id: "online", labelKey: "source.online", open: open === "online" }] : []),
        ...readServers(platform.storage).map((server) => ({ id: server.id, labelKey: "source.server", params: { name: { user: serverLabel(server) } }, open: open === server.id })),
      ];
    },
    choose: (id: string) => {
      if (!sourcesOf || id === container.source.id) return;
      sourcesOf.router.navigate({ view: "settings", section: "data" });
      void sourcesOf.sources.switcher.open(id).catch(() => log("[sources] the switch could not be opened"));
    },
  };
  const shellSync = (data: WindowData["data"]): ShellSync => ({
    signIn: () => signInToSource(),
    sources: sourceChoices,
    status: container.sync.store,
    sourceName: openSourceName,
    hasTasks: () => data.model().tasks.length > 0,
    syncNow: () => container.sync.syncNow(),
    continueWithoutWaiting: () => container.sync.continueWithoutWaiting(),
    timers: { now: clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout as (h: never) => void, setInterval: clock.setInterval, clearInterval: clock.clearInterval as (h: never) => void },
  });
  if (container.options.safeMode) {
    feedback.raiseBanner("safeMode", { key: "crash.safeModeBanner", action: { labelKey: "crash.leaveSafeMode", run: () => platform.lifecycle.relaunch({ safeMode: false }) } });
  }

  // The first start in the online replica after choosing it welcomes the user, offering to merge This device's tasks.
  const welcome = container.source.kind === "online" ? pendingOnlineWelcome(platform.storage, "online", new Date(clock.now())) : null;
  const [welcomeOpen, setWelcomeOpen] = createSignal(welcome !== null);
  const deviceServer = (() => {
    const target = readTarget(platform.storage);
    if (target === null) return null;
    const found = readServers(platform.storage).find((server) => server.id === target);
    return found ? serverLabel(found) : "";
  })();
  const closeWelcome = () => {
    platform.storage.remove(ONLINE_WELCOME_KEY);
    setWelcomeOpen(false);
  };

  const quickCapture = createQuickCaptureControl();
  // The account of the synced source: whether one is signed in, read from its stored credentials at start and after
  // a sign-in, and who it is: the access token's user at once, then the account's profile.
  const [signedIn, setSignedIn] = createSignal(false);
  const tokens = container.accounts?.tokens;
  const [person, setPerson] = createSignal<AccountPerson | null | undefined>(tokens && container.source.kind !== "device" ? undefined : null);
  const readProfile = () => {
    const accounts = container.accounts;
    const open = container.source;
    if (!accounts || open.kind === "device") return;
    const origin = open.kind === "online" ? onlineServiceAddress(platform.storage) : (open.url ?? null);
    // A refused session is the sign-in prompt's to tell: the menu keeps the token's user.
    const store = accounts.accountStore({ id: syncedSourceId(), origin }, () => undefined, () => undefined);
    void store.loadIdentity().then(
      () => {
        const profile = store.state.profile;
        if (profile) setPerson({ userId: profile.userId, name: profile.displayName, email: profile.email });
      },
      () => log("[account] the account's profile could not be read"),
    );
  };
  const readAccount = () => {
    if (!tokens || container.source.kind === "device") return;
    void Promise.all([tokens.load(syncedSourceId()), tokens.apiKey(syncedSourceId())]).then(
      ([record, key]) => {
        setSignedIn(record !== null || key !== null);
        const user = record ? tokenUser(record.accessToken) : null;
        setPerson(record ? { userId: user?.userId ?? "", name: user?.username ?? "", email: user?.username.includes("@") ? user.username : "" } : null);
        if (record) readProfile();
      },
      () => (setPerson(null), log("[account] the stored sign-in could not be read")),
    );
  };
  readAccount();
  /** The open source's sign-in dialog (on its sign-up step when asked); a sign-in there resumes sync. */
  const signInToSource = (signUp = false) =>
    void signIn(syncedSourceId(), undefined, signUp).then((done) => {
      if (!done) return;
      feedback.clearBanner(SIGN_IN_BANNER);
      void container.sync.signedIn();
      readAccount();
    });
  const openSignOut = (router: Router) => (router.navigate({ view: "settings", section: "account" }), clickLater("[data-action='sign-out']"));
  const openSourceName = () => (container.source.kind === "server" ? tr().tt("source.server", { name: container.source.name ?? "" }) : tr().tt("app.online"));
  const accountMenu = (router: Router): AccountMenuServices => ({
    state: () => accountMenuState({ source: container.source.kind, person: person(), syncState: container.sync.store().state }),
    sourceName: openSourceName,
    // This device signs in to the online service from the account page, which then offers to open it.
    signIn: (signUp) =>
      container.source.kind === "device"
        ? (router.navigate({ view: "settings", section: "account" }), clickLater(`[data-action='${signUp ? "sign-up" : "sign-in"}']`))
        : signInToSource(signUp),
    signOut: () => openSignOut(router),
    ...(container.services.os?.quit ? { quit: () => platform.lifecycle.quit() } : {}),
  });
  // The palette's commands of the services the main window has.
  const paletteCommands = (data: WindowData["data"], router: Router): Partial<PaletteActions> => ({
    setAccent: (accent) => {
      if (!container.settings.appearance.setAccent(accent).ok) throw new Error("the accent could not be set");
    },
    newList: () => inWorkspace(router, "new-list"),
    newProject: () => inWorkspace(router, "new-project"),
    newSmartList: () => inWorkspace(router, "new-smart"),
    ...(data.openSticky ? { openSticky: (kind: "task" | "list" | "smart", id: string) => data.openSticky!(kind, id) } : {}),
    addListToProject: (listId, projectId) => {
      const projectIds = data.model().lists.find((entry) => entry.list.id === listId)?.projectIds ?? [];
      void data.run("list.assignProjects", { listId, projectIds: [...projectIds, projectId] });
    },
    ...(data.ai ? { planWithAi: () => openPlan() } : {}),
    // A round that fails is told by the sync notices, as one the title bar starts.
    syncNow: () => container.sync.syncNow(),
    online: () => container.sync.store().state !== "offline",
    ...(tokens
      ? {
          signedIn: () => signedIn() && container.sync.store().state !== "signin",
          signOut: () => openSignOut(router),
        }
      : {}),
  });
  if (props.finishSetup) {
    const finish = props.finishSetup;
    feedback.raiseBanner("setupSkipped", { key: "onb.skipped", action: { labelKey: "onb.finishSetup", run: finish } });
  }
  // Plain HTTP to another machine: named until the user dismisses it for that origin.
  showInsecureBanner(feedback, platform.storage, syncAddress(platform.storage, container.source.id, null));
  // Unsaved texts carried over the last switch of the data source wait here for their fields.
  const draftFields = createDraftFields(takeSwitchDrafts(platform.storage, container.source.id));

  // What the satellite windows ask of main: open a place and come to the front; the notice of a captured task.
  const stops: (() => void)[] = [];
  let disposed = false;
  const followSatellites = (data: WindowData["data"], router: Router) => [
    platform.bus.on("nav:open", ({ path }) => {
      void router.openPath(path);
      platform.windows.focus(platform.lifecycle.windowLabel).catch(() => log("[windows] showCurrentWindow failed"));
    }),
    platform.bus.on("capture:added", ({ taskId, from }) => {
      const row = from === "capture" ? rowOf(data.model(), taskId).row : null;
      if (!row) return;
      const list = data.model().lists.find((entry) => entry.list.id === row.listIds[0])?.list.title ?? "";
      feedback.toast({ tone: "success", key: "sat.added", params: { title: { user: row.task.title }, list: { user: list } }, action: { labelKey: "common.open", run: () => router.openTask(taskId) } });
    }),
  ];
  // A store that cannot be read leaves the frame with the view's error state; it never ends the page.
  const openMain = async () => {
    // The view the router is likely to open on loads while the window's data is read, not after it is picked.
    void preloadFirstView(likelyFirstView(window.location.hash, () => readWindowMemory(platform.storage, "main", "main").lastRoute));
    let built;
    try {
      built = await createWindowData(container, feedback, log);
      if (sharingShell) built.data.sharing = sharingShell.shell;
    } catch (error) {
      log(`[shell] the main window's data could not be read ${error instanceof Error ? error.name : "error"}`);
      return null;
    }
    const model = () => built.data.model();
    const router = createRouter({
      page: fragmentHistory(window),
      later: afterNextPaint,
      session: `s${performance.timeOrigin}`,
      places: {
        listUsable: (id) => isListVisible(model(), id),
        smartExists: (id) => (built.data.smartLists?.() ?? []).some((smart) => smart.id === id),
        projectExists: (id) => model().projects.some((entry) => entry.project.id === id && !entry.hidden),
        resolveTask: async (taskId) => {
          let found = rowOf(model(), taskId);
          // A task not shown may be a deleted one: those are read after the first frame, or now when asked for.
          if (!(found.visibility === "visible" && found.row)) found = await built.complete().then(() => rowOf(model(), taskId), () => found);
          if (found.visibility === "visible" && found.row) return { list: found.row.listIds[0] ?? "all" };
          const state = found.visibility === "deleted" ? "deleted" : found.visibility === "locked" ? "locked" : found.row ? "noaccess" : "notfound";
          return { list: found.row?.listIds[0] ?? "all", state };
        },
      },
      memory: {
        read: () => readWindowMemory(platform.storage, "main", "main").lastRoute,
        write: (address) => writeWindowMemory(platform.storage, "main", "main", { lastRoute: address }).ok,
      },
      viewPrefs: (view) => built.data.viewPrefs.lookup(view),
      today: () => localDateOf(clock.now()),
      saveFailed: (retry) => feedback.error({ key: "save.failed", group: "window-memory", retry }),
      openSummary: () => (router.closePanel(), openSummary()),
    });
    await router.start();
    markMain(MAIN_MARKS.routed);
    // The deleted tasks are read after the frame that paints the first view; the reminders, which plan over
    // them too, start once they are in.
    const completed = new Promise<void>((resolve) => afterNextPaint(() => afterNextPaint(() => void built.complete().then(resolve, resolve))));
    // The commands' task indexes are made in idle time once every task is in, in steps, instead of by the first click.
    void completed.then(() =>
      clock.requestIdleCallback(() => void prepareCommandIndexes(built.runner.data.snapshot, () => new Promise<void>((resolve) => clock.requestIdleCallback(resolve)))),
    );
    // The editor's and the lists' modules load in idle time once the first view is painted and every task is in.
    void completed.then(() => clock.requestIdleCallback(preloadLater));
    void completed.then(() => container.services.reminders?.attach({
      settings: container.settings,
      repos,
      readModel: built.readModel,
      runCommand: async (name, input) => (await built.runner.run(name, input)).ok,
      feedback,
      openPath: (address) => void router.openPath(address),
      timer: timerNotices(built.timer),
      // A notification's action is sent to the server at once where the source syncs.
      requestSync: async () => void (await container.sync.syncNow()),
      onDataChanged: built.onDataChanged,
      commandsIdle: () => built.runner.idle(),
      afterPaint: afterNextPaint,
    }));
    const sample = sampleBannerServices(container, built, log);
    const lend = container.services.shell.attach({
      notices: {
        genericError: (group) => feedback.genericError(group),
        notice: ({ tone, key, params, action, group }) =>
          void (tone === "error"
            ? feedback.error({ key, ...(params ? { params } : {}), ...(action ? { retry: action.run } : {}), group })
            : feedback.toast({ tone, key, ...(params ? { params } : {}), ...(action ? { action } : {}), group })),
        dismissGroup: (group) => feedback.dismissGroup(group),
        raiseBanner: (kind, input) => feedback.raiseBanner(kind, input),
        clearBanner: (kind) => feedback.clearBanner(kind),
      },
      navigate: (route) => router.navigate(route),
      // The planner needs the cloud provider: the only one that writes plans.
      openAiPlan: (goal) => {
        if (built.data.ai?.provider() !== "cloud") return false;
        openPlan(goal);
        return true;
      },
      openHelp: () => router.navigate({ view: "settings", section: "keyboard" }),
      openNewList: () => router.navigate({ view: "workspace", list: "all" }),
      openHotkeySetting: () => router.navigate({ view: "settings", section: "keyboard", row: "hotkey" }),
      captureOverlay: { isOpen: quickCapture.isOpen, open: quickCapture.open },
      replayJournal: () => built.replayJournal(),
      pendingCommits: () => 0,
    });
    stops.push(...followSatellites(built.data, router));
    // The window's own writes reach sync through its read model; pulled changes refresh it and the other windows.
    stops.push(
      container.sync.followLocalWrites((listener) => built.readModel.subscribe(() => listener())),
      // The runner's copy is the read model's base: it reads the pulled rows first, then the other windows are told.
      container.sync.onPulled((entities) => {
        void built.runner
          .refresh([...entities])
          .catch(() => log("[sync] the pulled changes could not be read"))
          .then(() => built.readModel.committed({ entities: [...entities] }));
      }),
    );
    // Binding This device, unbinding, removing a server and resync ask through their dialogs over the running bindings.
    const actions = container.active
      ? createSourceActions({
          storage: platform.storage,
          current: container.source.id,
          db: repos.context.executor,
          rowOrigin: container.active.rowOrigin,
          fetch: (input, init) => platform.fetch(input, init),
          tokens: container.accounts?.tokens ?? null,
          bindings: container.bindings ?? null,
          journal: platform.journal,
          removeReplica: (sourceId) => platform.replicas.remove(sourceId),
          now: clock.now,
          pendingOf: async (id) => (sourcesOf ? sourcesOf.sources.pendingOf(id) : null),
          signIn,
          switchToDevice: async () => {
            const switcher = sourcesOf?.sources.switcher;
            if (!switcher) throw new Error("no source switcher");
            await switcher.open("local");
            if (!(await switcher.accept({ deferReload: true }))) throw new Error("source switch failed");
          },
          relaunch: (announce, pendingSeen) => {
            if (announce) platform.bus.emit("app:reload", {});
            platform.lifecycle.relaunch(pendingSeen === undefined ? {} : { pendingSeen });
          },
          log,
        })
      : null;
    const settings = createSettingsServices(container, feedback, {
      updateEndpoint: async () => (await platform.launchArgs().catch(() => null))?.updateUrl ?? import.meta.env.VITE_NIMBRA_UPDATE_URL ?? null,
      drafts: () => draftFields.drafts(),
      sources: {
        status: () => {
          const status = container.sync.store();
          return status.state === "local" ? null : { state: status.state, pending: status.pending, lastSyncedAt: status.lastSyncedAt };
        },
        syncNow: () => container.sync.syncNow(),
        stopTransport: async (id) => void (await container.bindings?.get(id)?.stopTransport()),
        onlineAddress: onlineServiceAddress(platform.storage),
        ...(actions ? { binding: actions.ports } : {}),
      },
      changed: (entities) => {
        // A backup restored from the settings is the "Import a backup" next step done.
        if (entities.includes("restore")) checkNextStep(container.settings, "import");
        void built.readModel.committed({ entities });
      },
      log,
      security: built.data.security ?? null,
    });
    stops.push(settings.dispose);
    const onboarding = createShellOnboarding({
      settings: container.settings,
      today: () => localDateOf(clock.now()),
      desktop: true,
      navigate: (view) => router.go(view as DestinationId),
      failed: () => feedback.genericError("onboarding"),
      notice: (key) => void feedback.toast({ tone: "info", key }),
      log,
      steps: {
        task: () => (router.navigate({ view: "workspace", list: "all" }), focusLater("[data-quick-add] input, [data-quick-add] textarea")),
        list: () => inWorkspace(router, "new-list"),
        project: () => inWorkspace(router, "new-project"),
        import: () => router.navigate({ view: "settings", section: "backup" }),
      },
    });
    stops.push(followNextSteps(() => built.data.model(), onboarding.prefs));
    // A very first run starts the tour before the shell is drawn, so its coach mark shows with the shell.
    if (props.firstRun && !container.options.safeMode) startTourByItself(onboarding);
    const sources = settings.services.sources;
    if (sources) sourcesOf = { sources, router };
    // When the open source's session ends, the prompt asks over whatever is on screen.
    const prompt = container.signInPrompt;
    if (prompt && sources)
      stops.push(
        prompt.attach({
          dialogOpen: () => layers.topModal() !== null,
          signIn: (email) => signIn(syncedSourceId(), { email }),
          showBanner: (open) => feedback.raiseBanner(SIGN_IN_BANNER, { key: "banner.signInToSync", action: { labelKey: "acct.signIn", run: open } }),
          clearBanner: () => feedback.clearBanner(SIGN_IN_BANNER),
          genericError: () => feedback.genericError("account"),
        }),
      );
    // Sync of the open store starts once its data is on screen; it never holds the window up.
    void startMainSync(container, { signIn, log }).then(
      (started) => {
        if (started.kind !== "running") return;
        if (disposed) started.stop();
        else stops.push(() => started.stop());
      },
      () => log("[sync] sync could not start for the open store"),
    );
    return { built, router, sample, lend, settings: settings.services, onboarding, actions, palette: paletteCommands(built.data, router) };
  };
  // The services that wait for the first view wait for the shell while its data is read, however long that takes.
  const [main] = createResource(() => {
    const arrived = container.services.shell.expect();
    return openMain().finally(arrived);
  });
  onCleanup(() => {
    disposed = true;
    main()?.lend();
    for (const stop of stops.splice(0)) stop();
    main()?.router.dispose();
    main()?.sample.dispose();
    main()?.built.dispose();
    feedback.dispose();
  });

  return (
    <Show
      when={main()}
      fallback={
        <MainFrame container={container} log={log}>
          <div class="app-start" data-start={props.start} />
          <Show when={main.state === "ready" && main() === null}>
            <ViewFrame titleKey="app.name" state={{ kind: "error", titleKey: "view.errorTitle", bodyKey: "view.errorBody", action: { labelKey: "common.tryAgain", run: () => location.reload() } }} />
          </Show>
        </MainFrame>
      }
    >
      {(ready) => {
        props.onReady?.();
        const quit = container.services.os?.quit;
        return (
          <>
          <Show when={quit}>{(coordinator) => <LayerContext.Provider value={layers}><QuitDialog quit={coordinator()} /></LayerContext.Provider>}</Show>
          <Show when={planGoal() !== null && ready().built.data.ai}>
            {(ai) => (
              <PlanOverlay
                goal={planGoal() ?? ""}
                ai={ai()}
                model={ready().built.data.model}
                run={async (name, input) => (await ready().built.data.run(name, input)).ok}
                onClose={closePlan}
              />
            )}
          </Show>
          <Show when={welcomeOpen() ? welcome : null}>
            {(record) => (
              <LayerContext.Provider value={layers}>
                <OnlineWelcomeDialog
                  merge={record().merge}
                  deviceServer={deviceServer}
                  preselected={preselectedMerge(readTarget(platform.storage))}
                  run={async (direction) => {
                    const binding = container.bindings?.get("online");
                    return binding ? binding.mergeWithDevice(direction) : { ok: false, reason: "failed", uploaded: 0, downloaded: 0 };
                  }}
                  toast={(key, params) => void feedback.toast({ key, ...(params ? { params } : {}) })}
                  onClose={closeWelcome}
                />
              </LayerContext.Provider>
            )}
          </Show>
          <Show when={ready().settings.sources}>{(sources) => <SignInHost sources={sources()} layers={layers} />}</Show>
          <Show when={ready().actions}>{(actions) => <LayerContext.Provider value={layers}><SourceActionsHost actions={actions()} /></LayerContext.Provider>}</Show>
          <DraftFieldsContext.Provider value={draftFields}>
          <AppShell
            start={props.start}
            services={{
              router: ready().router,
              feedback,
              layers,
              data: ready().built.data,
              windows: { minimize: () => platform.windows.minimize(), toggleMaximize: () => platform.windows.toggleMaximize(), close: () => platform.windows.close() },
              safeMode: container.options.safeMode,
              openWindow: (role) => void platform.windows.open(role).catch(() => log(`[windows] the ${role} window could not be opened`)),
              setTitle: (title) => platform.windows.setTitle(title),
              log,
              appearance,
              maximized,
              palette: {
                storage: platform.storage,
                sourceId: container.source.id,
                sourceName: () => (container.source.kind === "server" ? (container.source.name ?? container.source.url ?? "") : tr().tt(container.source.kind === "device" ? "pal.source.device" : "pal.source.online")),
                context: () => ({
                  desktop: true,
                  stickyWindows: !container.options.safeMode,
                  aiOn: ready().built.data.ai?.provider() === "cloud",
                  syncs: container.source.kind !== "device",
                  language: (container.settings.get() as { language?: string }).language === "ar" ? "ar" : "en",
                }),
                actions: {
                  setLanguage: (language) => {
                    if (!container.settings.set("language", language).ok) throw new Error("the language could not be set");
                  },
                  showNextTask: () =>
                    void platform.windows.open("stickyNext", {}, { focus: true }).catch(() => log("[windows] the stickyNext window could not be opened")),
                  ...ready().palette,
                },
              },
              singleKey: () => (container.settings.get() as { singleKey?: boolean }).singleKey !== false,
              desktop: true,
              sample: ready().sample,
              quickCapture: { control: quickCapture, storage: platform.storage, sourceId: container.source.id },
              sync: shellSync(ready().built.data),
              account: accountMenu(ready().router),
              copyText: async (text) => (await platform.clipboard.writeText(text)).ok,
              settings: ready().settings,
              onboarding: ready().onboarding,
              dataOnDevice: container.source.kind === "device",
              ...(container.keyboard ? { keyboard: container.keyboard } : {}),
              sharingAvailable: container.source.kind !== "device",
              ...(sharingShell ? { sharing: sharingShell.shell } : {}),
              layoutMemory: {
                read: () => readWindowMemory(platform.storage, "main", "main"),
                write: (changes) => writeWindowMemory(platform.storage, "main", "main", changes).ok,
              },
            }}
          />
          </DraftFieldsContext.Provider>
          <Show when={ready().built.data.timer}>
            {(timer) => <TimerOverlay timer={timer()} now={clock.now} titleOf={(taskId) => visibleTitle(ready().built.data.model(), taskId)} />}
          </Show>
          </>
        );
      }}
    </Show>
  );
}
