// The boot of a window's page: one routine for every role. It decides the role, opens and migrates the store,
// builds the container and renders what the role shows. A step that throws ends the boot with the boot failure
// panel, which needs neither the container nor the store.
//
//  1. (freeze.ts, before any other module) the common object prototype is frozen
//  2. the root element must exist
//  3. role from the query; the platform (and its page guards)
//  4. the menu surface renders its menus and stops here: no store, no container
//  5. scroll pinning (part of the guards)      6. an invoke function is required
//  7. launch arguments -> safe mode            8. device identity
//  9. active data source                       10. satellites follow a source switch
// 11-12. executor, migrations and repositories under the store-open lock (none for a store read as up to date)
// 14. the container                            18. the title keeper
// 20. render (with the splash hand-off) once the page's language is loaded (its load starts with step 2); the main window marks "nimbra:boot-finished" after the frame of its first screen
//     and starts its window services (tray, system surfaces, hot key, links, quit) after its first view's frame
// A boot cut short by leaving the page (a reload while it opens) shows no failure: the next page boots.
//
// What a role shows is loaded when the role is known (separate chunks of the build): the menu surface loads its menu
// and none of the store, the container or the views; a satellite loads no main view and none of the main window's
// own container parts (container/mainParts.ts), the main window no satellite.
import { render } from "solid-js/web";
import { createDesktopPlatform, createPageBridge, type DesktopPlatform, type DesktopPlatformOptions } from "../platform";
import { consoleLog, pageIpc, type Logger } from "../platform/bridge";
import type { AppContainer } from "../container/container";
import { applyRoot } from "../theme/applyRoot";
import { redactError } from "../crash/redact";
import * as v from "valibot";
import { resolveActiveSource, SOURCE_KEYS } from "./activeSource";
import { ensureDeviceId } from "./deviceId";
import { installPageGuards } from "./guards";
import type { WebLocks } from "./openStore";
import { addressAsksSafeMode, readIdentity, type WindowRole } from "./roles";
import { handOff, liftSplash } from "./splash";
import { markWhenVisible, SATELLITE_MARKS } from "./satelliteMarks";
import { BootFailurePanel } from "../ui/panels/BootFailurePanel";
import { loadTexts, textsOf } from "../i18n/loadedTexts";
import type { ShellSlot } from "../os/shellPorts";
import { pageLanguage } from "../i18n/texts";
import { sendOpen } from "../store/bridge";

// Performance marks of the boot, read by the start-up benchmark: the store is open and migrated, the root component
// has laid out, and (main only) its first frame is painted.
export const STORE_READY_MARK = "nimbra:store-ready";
export const RENDERED_MARK = "nimbra:boot-rendered";
export const BOOT_FINISHED_MARK = "nimbra:boot-finished";

export interface BootEnvironment {
  readonly win: Window;
  readonly platformOptions?: DesktopPlatformOptions;
  readonly locks?: WebLocks | null;
  readonly log?: Logger;
  /** The build's support address; none unless the build sets one. */
  readonly supportAddress?: string | null;
}

/**
 * Boots this page. Runs once, when the page script is evaluated.
 *
 *     void bootWindow({ win: window });
 */
export async function bootWindow(env: BootEnvironment): Promise<AppContainer | null> {
  const { win } = env;
  const doc = win.document;
  const log = env.log ?? consoleLog;
  let platform: DesktopPlatform | null = null;
  let root: HTMLElement | null = null;
  // Leaving the page (a reload, a navigation) cuts its boot short: module loads and bridge calls fail from then on.
  // That is no failure to show; the next page boots anew.
  let leaving = false;
  const left = new AbortController();
  const leave = () => {
    leaving = true;
    left.abort(new Error("the page was left"));
  };
  win.addEventListener("beforeunload", leave);
  win.addEventListener("pagehide", leave);
  try {
    // 2.
    root = doc.getElementById("root");
    if (!root) throw new Error("#root is missing");
    // The pre-paint script has set the page's language: its texts load alongside the boot, before any is shown.
    const pageTexts = loadTexts(pageLanguage(doc));
    pageTexts.catch(() => undefined);
    // 3.
    const identity = readIdentity(win.location.search);
    platform = createDesktopPlatform(env.platformOptions);
    const pagePlatform = platform;
    // 4.
    if (identity.role === "popup-surface") {
      if (typeof pagePlatform.invoke !== "function") throw new Error("platform.invoke is required for the menu surface");
      installPageGuards(win, { windows: null, systemMenu: null, log });
      const bridge = createPageBridge(env.platformOptions?.ipc ?? pageIpc, log);
      const [{ MenuSurfacePage }, { createMenuSurfaceApi }] = await Promise.all([
        import("../ui/menu/MenuSurfacePage"),
        import("../ui/menu/surfaceApi"),
      ]);
      const api = createMenuSurfaceApi(bridge);
      await pageTexts;
      // The surface shows only its menu: the page's boot splash would cover it.
      root.replaceChildren();
      render(() => MenuSurfacePage({ api, log }), root);
      return null;
    }
    const role: WindowRole = identity.role;
    // Loaded while the boot goes on; awaited where they are used.
    const storeModule = import("./openStore");
    const containerModule = import("../container/container");
    // The main window's own parts of the container; the other windows load none of them.
    const mainPartsModule = role === "main" ? import("../container/mainParts") : null;
    const viewModule = role === "main" ? import("../ui/MainView").then((m) => m.MainView) : import("../ui/SatelliteHost").then((m) => m.SatelliteHost);
    // 5.
    installPageGuards(win, {
      windows: pagePlatform.capabilities.windows ? pagePlatform.windows : null,
      systemMenu: pagePlatform.systemMenu,
      log,
    });
    // 6.
    if (typeof pagePlatform.invoke !== "function") throw new Error("platform.invoke is required for the SQL executor");
    // 7.
    // Only the main window's capability grants `launch_args`: any other window would be refused, which counts as no
    // launch arguments, so it spends no round trip on the refusal and takes safe mode from its address alone.
    const launchArgs = role === "main" ? pagePlatform.launchArgs().catch(() => null) : Promise.resolve(null);
    const readLaunch = async () => {
      const launch = await launchArgs;
      const safeMode = launch?.safeMode === true || addressAsksSafeMode(win.location.search);
      pagePlatform.lifecycle.setSafeMode(safeMode);
      return safeMode;
    };
    if (role !== "main") markWhenVisible(doc, win.performance);
    // The answer is read once the store is open: nothing before the container depends on safe mode, and the
    // store's open and migration need not wait for the round trip.
    const safeModeRead = readLaunch();
    safeModeRead.catch(() => undefined);
    // 8.
    const deviceId = ensureDeviceId(pagePlatform.storage, () => pagePlatform.ids.next("task"));
    // 9.
    const active = resolveActiveSource(pagePlatform.storage, deviceId);
    // 10.
    if (role !== "main") followSourceSwitch(win, pagePlatform, root, active.source.id);
    // 11-12. The store's open goes out before the module that opens it has arrived: the host opens the file while
    // the page loads the module, and the executor takes the reply over.
    const opened = sendOpen(pagePlatform, active.storeFile, false);
    opened.catch(() => undefined);
    const { openStore, pageLocks, sessionLockMark } = await storeModule;
    const store = await openStore({
      file: active.storeFile,
      bridge: pagePlatform,
      opened,
      rowOrigin: active.rowOrigin,
      ids: { next: (kind) => `${kind}_${pagePlatform.ids.next("task").slice("task_".length)}` },
      now: pagePlatform.clock.now,
      locks: env.locks === undefined ? pageLocks() : env.locks,
      leaving: left.signal,
      lockMark: sessionLockMark(win),
      // A store read as up to date (every start after the first, and a satellite's store that main has migrated)
      // opens without the lock and the migration: it needs no write, and the lock's grant waits on a busy host. Main
      // asks for the lock while it reads: its first start, on a new store, does not wait for the read first.
      skipWhenCurrent: true,
      lockAlongside: role === "main",
    });
    win.performance.mark(STORE_READY_MARK);
    const safeMode = await safeModeRead;
    if (role !== "main") win.performance.mark(SATELLITE_MARKS.launchArgs);
    // 14.
    const { buildContainer } = await containerModule;
    const mainParts = mainPartsModule ? await mainPartsModule : undefined;
    const View = await viewModule;
    // Every window marks its modules loaded: the start-up and window benchmarks both place it in their figures.
    win.performance.mark(SATELLITE_MARKS.modules);
    // A language switch (or a stored language other than the pre-paint script's) waits for its texts.
    let languageSettled: Promise<unknown> = Promise.resolve();
    const languageReady = (language: "en" | "ar") => {
      if (textsOf(language)) return null;
      const load = loadTexts(language);
      languageSettled = load.catch((error: unknown) => log(`[window] the texts of ${language} did not load ${JSON.stringify(redactError(error))}`));
      return load;
    };
    const rootOptions = { main: role === "main", safe: safeMode, languageReady, doc, win };
    let viewShown: () => void = () => undefined;
    const firstFrame = new Promise<void>((resolve) => (viewShown = resolve));
    const container = buildContainer({
      platform: pagePlatform,
      repos: store.repos,
      role,
      active,
      safeMode,
      schema: store.migration.schemaVersion,
      applyRoot: (prefs) => applyRoot(prefs, rootOptions),
      log,
      supportAddress: env.supportAddress ?? null,
      firstFrame,
      ...(mainParts ? { mainParts } : {}),
    });
    container.diagnostics.watchUnhandled(win);
    if (role === "main") void afterFirstView(win, container.services.shell).then(viewShown);
    // 16.
    if (role === "main") container.ui.patch({ onboardingStart: "auto" });
    // 18. Every window keeps its own titles: main the view's name, a satellite its screen's.
    // 20.
    await pageTexts;
    await languageSettled;
    const splash = liftSplash(root);
    const mountRoot = root;
    root.replaceChildren();
    let laidOut = false;
    const onFirstLayout = () => {
      if (laidOut) return;
      laidOut = true;
      handOff(mountRoot, splash, log);
      win.performance.mark(RENDERED_MARK);
    };
    // The boot is finished once the frame that shows the first screen is painted: setup on a very first start, else
    // the shell with its data. The root's own layout comes before either (it waits for the first-run check).
    let viewed = false;
    const onFirstView = () => {
      if (viewed) return;
      viewed = true;
      win.requestAnimationFrame(() => win.requestAnimationFrame(() => win.performance.mark(BOOT_FINISHED_MARK)));
    };
    const viewProps = { container, log, onFirstLayout, ...(role === "main" ? { onFirstView } : {}) };
    render(() => View(viewProps), mountRoot);
    return container;
  } catch (error) {
    if (leaving) {
      log("[window] the boot was cut short by leaving the page");
      return null;
    }
    log(`[window] an uncaught error was caught ${JSON.stringify(redactError(error))}`);
    showBootFailure(win, root, platform, error, log);
    return null;
  } finally {
    win.removeEventListener("beforeunload", leave);
    win.removeEventListener("pagehide", leave);
  }
}

/** The latest the main window's services wait for its first view: a hidden window paints no frame, and setup or
 * a boot panel shows no shell. */
const SERVICES_LATEST_MS = 3000;

/**
 * Resolves after the frame that paints the shell's first view, or after SERVICES_LATEST_MS. A shell still on its
 * way then (a large store still being read) is waited for, and its first view gets SERVICES_LATEST_MS more: the
 * services never compete with the first view's reads and frame.
 */
function afterFirstView(win: Window, shell: ShellSlot): Promise<void> {
  const wait = () => new Promise<void>((resolve) => win.setTimeout(resolve, SERVICES_LATEST_MS));
  const painted = shell.ready().then(() => new Promise<void>((resolve) => win.requestAnimationFrame(() => win.requestAnimationFrame(() => resolve()))));
  const latest = wait()
    .then(() => shell.settled())
    .then(() => (shell.current() ? Promise.race([painted, wait()]) : undefined));
  return Promise.race([painted, latest]);
}

/** In a satellite: reload the page when the active source changed since it booted. At most once. */
function followSourceSwitch(win: Window, platform: DesktopPlatform, root: HTMLElement, bootedWith: string): void {
  let done = false;
  const reload = () => {
    if (done) return;
    done = true;
    root.replaceChildren();
    win.location.reload();
  };
  platform.bus.on("app:reload", reload);
  platform.windows.onShown(() => {
    const now = platform.storage.read(SOURCE_KEYS.active, v.string(), "local");
    if (now !== bootedWith) reload();
  });
}

function showBootFailure(win: Window, root: HTMLElement | null, platform: DesktopPlatform | null, error: unknown, log: Logger): void {
  if (platform) {
    platform.windows.focus(platform.lifecycle.windowLabel).catch(() => log("[windows] showCurrentWindow failed"));
  }
  const target = root ?? win.document.body;
  // The panel's texts: loaded by now unless the boot failed before they came, or their load is what failed (then
  // its keys show).
  const language = pageLanguage(win.document);
  if (textsOf(language)) renderBootFailure(win, target, platform, error, log);
  else
    void loadTexts(language)
      .catch(() => undefined)
      .then(() => renderBootFailure(win, target, platform, error, log));
}

function renderBootFailure(win: Window, target: HTMLElement, platform: DesktopPlatform | null, error: unknown, log: Logger): void {
  target.replaceChildren();
  const windows = platform ? platform.windows : null;
  const storage = platform?.storage ?? null;
  render(
    () =>
      BootFailurePanel({
        error,
        windows: windows && { minimize: () => windows.minimize(), toggleMaximize: () => windows.toggleMaximize(), close: () => windows.close() },
        log,
        reload: () => win.location.reload(),
        clearStored: storage ? (key) => storage.remove(key) : null,
      }),
    target,
  );
}
