// The application container: one per page, built once during the boot. Every screen and service of the window
// reaches the platform, the repositories and the other services through it. Members whose services are built
// elsewhere are held by their interfaces (./interfaces) and stay absent until those services exist.
import type { BindingRegistry } from "../sync/binding/replicaBinding";
import type { ActiveSource, DataSource } from "../boot/activeSource";
import type { WindowRole } from "../boot/roles";
import { createCrashLoopGuard, type CrashLoopGuard } from "../crash/crashLoop";
import { createDiagnostics, type Diagnostics } from "../crash/diagnostics";
import { redactError } from "../crash/redact";
import { safeModePlatform } from "../crash/safeMode";
import { createPreferencesService, type DesktopPlatform, type PreferencesService } from "../platform";
import type { Logger } from "../platform/bridge";
import { ROOT_ATTRIBUTE_PREFS } from "../platform/preferences";
import type { Repositories } from "../store/repositories";
import { THEMES, type Theme } from "../theme/catalogue";
import type { AppearancePrefs } from "../theme/rootAttributes";
import type { BackupRestoreAdapter, V1ImportAdapter } from "../backup/firstRun";
import { ensureDeviceId } from "../boot/deviceId";
import type { PageBridge } from "../platform/bridge";
import type {
  CommandRunnerService,
  DataService,
  FeedbackService,
  KeyboardService,
  LockService,
  ReadModelService,
  RouterService,
  SyncFacade,
  UndoHistoryService,
} from "./interfaces";
import { createWindowServices, type WindowServices } from "./services";
import type { AccountServices } from "../account/accountServices";
import { createUiStore, type UiStore } from "./uiStore";
import { createWindowLock } from "../security/windowLock";
import { createSyncFacade } from "../sync/facade";
import type { SignInPrompt } from "../account/signInPrompt";
import { createKeyboardService } from "./keyboardService";
import type { SharingSlot } from "../sharing/slot";

export interface BootOptions {
  readonly role: WindowRole;
  readonly safeMode: boolean;
  readonly devDiagnostics: false;
  readonly source: DataSource;
  /** The store's schema version after the migrations. */
  readonly diagnosticSchema: number | null;
  readonly themes: readonly Theme[];
  readonly applyRoot: (prefs: AppearancePrefs) => void;
  /** Bringing in the 1.x data of this PC (this device's store only). */
  readonly v1Import?: V1ImportAdapter;
  /** Checking and restoring backup files. */
  readonly backupRestore?: BackupRestoreAdapter;
}

export interface AppContainer {
  readonly platform: DesktopPlatform;
  readonly repos: Repositories;
  readonly role: WindowRole;
  readonly source: DataSource;
  /** The open source with its sync target and row origin (absent in containers built for tests). */
  readonly active?: ActiveSource;
  /** The store file this window opened ("nimbra.db" for this device). */
  readonly storeFile: string;
  readonly options: BootOptions;
  readonly ui: UiStore;
  readonly settings: PreferencesService;
  readonly services: WindowServices;
  readonly diagnostics: Diagnostics;
  readonly crashLoop: CrashLoopGuard;
  readonly data?: DataService;
  readonly readModel?: ReadModelService;
  readonly session?: LockService;
  readonly sync: SyncFacade;
  readonly undo?: UndoHistoryService;
  readonly feedback?: FeedbackService;
  readonly router?: RouterService;
  readonly keyboard?: KeyboardService;
  readonly commands?: CommandRunnerService;
  /** Keyring, tokens, sign-in and the account page's parts (main window only). */
  readonly accounts?: AccountServices | null;
  /** Asks for a sign-in when the open source's session ends (main window only; the shell lends its screens). */
  readonly signInPrompt?: SignInPrompt | null;
  /** The replica bindings of the open source while sync runs (main window only). */
  readonly bindings?: BindingRegistry | null;
  /** Sharing while the open source syncs with accounts (main window only). */
  readonly sharing?: SharingSlot | null;
  dispose(): void;
}

export interface ContainerInput {
  platform: DesktopPlatform;
  repos: Repositories;
  role: WindowRole;
  active: ActiveSource;
  safeMode: boolean;
  schema: number | null;
  applyRoot: (prefs: AppearancePrefs) => void;
  log: Logger;
  /** The build's support address (a build setting); none when the build sets none. */
  supportAddress?: string | null;
  /** Resolves once the window has painted its first view (the main window's services wait for it). */
  firstFrame?: Promise<void>;
  /** The main window's own parts (./mainParts, loaded by the main window alone); without them it has none of them. */
  mainParts?: MainContainerParts;
}

/** The builders of ./mainParts. */
export type MainContainerParts = typeof import("./mainParts");

/**
 * Builds the container of a window (after the store is open and migrated).
 *
 *     const container = buildContainer({ platform, repos, role: "main", active, safeMode, schema: 26, applyRoot, log });
 */
export function buildContainer(input: ContainerInput): AppContainer {
  const { log, role, safeMode } = input;
  const main = role === "main" ? (input.mainParts ?? null) : null;
  // 1. The platform, wrapped in safe mode.
  const platform = safeMode ? safeModePlatform(input.platform) : input.platform;
  // 2. The source record.
  const source = input.active.source;
  const adapters = {
    bridge: { invoke: platform.invoke } as unknown as PageBridge,
    repos: input.repos,
    now: () => new Date(platform.clock.now()).toISOString(),
    get deviceId() {
      return ensureDeviceId(platform.storage, () => platform.ids.next("task"));
    },
    log,
  };
  const options: BootOptions = Object.freeze({
    role,
    safeMode,
    devDiagnostics: false,
    source,
    diagnosticSchema: input.schema,
    themes: THEMES,
    applyRoot: input.applyRoot,
    ...(main && source.kind === "device" ? { v1Import: main.createV1ImportAdapter(adapters) } : {}),
    ...(main ? { backupRestore: main.createBackupRestoreAdapter(adapters) } : {}),
  });
  // 3. The preferences, applying the root attributes once now and on every appearance change.
  const settings = createPreferencesService({
    storage: platform.storage,
    bus: platform.bus,
    themes: THEMES,
    osLocales: platform.osPrefs.locales(),
    autostartDefault: platform.lifecycle.autostartDefault,
    osColorScheme: platform.osPrefs.colorScheme,
    log,
  });
  const applyRoot = () => {
    try {
      input.applyRoot(settings.get() as AppearancePrefs);
    } catch (error) {
      log(`[settings] the root attributes could not be applied ${JSON.stringify(redactError(error))}`);
    }
  };
  applyRoot();
  const stopRoot = settings.subscribe((_prefs, changed) => {
    if (changed.some((name) => ROOT_ATTRIBUTE_PREFS.includes(name))) applyRoot();
  });
  // 4. The UI state.
  const ui = createUiStore(source.kind, safeMode);
  // No feedback service yet: the generic error of a group is logged, with the error redacted.
  const genericError = (group: string, error: unknown) => {
    log(`[${group}] admin.err.generic ${JSON.stringify(redactError(error))}`);
  };
  // 5. Diagnostics and the crash-loop guard (no feedback service yet: the generic error is logged).
  const diagnostics = createDiagnostics({
    source,
    schema: input.schema,
    userAgent: typeof navigator !== "undefined" ? navigator.userAgent : "",
    root: () => {
      const root = document.documentElement;
      return {
        language: root.getAttribute("lang") ?? "en",
        theme: root.getAttribute("data-theme") ?? "simple",
        mode: root.getAttribute("data-mode") ?? "light",
      };
    },
    now: platform.clock.now,
    log,
    copyText: async (text) => (await platform.clipboard.writeText(text)).ok,
    openUrl: (url) => platform.opener.openExternal(url),
    fetchJson: async (url, timeoutMs) => {
      const response = await platform.fetch(url, { credentials: "omit", cache: "no-store", signal: AbortSignal.timeout(timeoutMs) });
      if (!response.ok) throw new Error("Public config unavailable");
      return response.json();
    },
    buildSupportAddress: input.supportAddress ?? null,
    genericError: () => log("[diagnostics] admin.err.generic"),
  });
  const crashLoop = createCrashLoopGuard(platform.storage, role, platform.clock.now, () => log("[crash] the crash record could not be saved"));
  // 6. The sync façade (the main window mounts the open store's service on it), then the window services.
  const sync = createSyncFacade({ mainRole: role === "main", bus: platform.bus, onConnectivityHint: platform.onConnectivityHint, log });
  const services = createWindowServices({
    platform,
    mainRole: role === "main",
    log,
    genericError,
    settings,
    safeMode,
    ...(main ? { quitData: main.createQuitData(platform, input.repos, source.id, log) } : {}),
    sync,
    ...(input.firstFrame ? { firstFrame: input.firstFrame } : {}),
  });
  const bindings = main ? new main.BindingRegistry() : null;
  const accounts = main ? main.createAccountServices(platform, log, undefined, bindings ?? undefined) : null;
  const signInPrompt = main ? main.createSignInPrompt({ accountEmail: () => sync.accountEmail(), signedIn: () => sync.signedIn(), log }) : null;
  // 7. The PIN lock of this window: it starts closed whenever a PIN exists and follows the other windows' lock.
  const session: LockService = createWindowLock(platform, {
    autoLock: () => (settings.get() as { autoLock?: number | null }).autoLock,
    hasLocks: async () => (await input.repos.locks.list()).length > 0,
    onAutoLockChange: (run) => settings.subscribe((_prefs, changed) => changed.includes("autoLock") && run()),
    log,
  });

  const keyboard = createKeyboardService();

  let disposed = false;
  return {
    platform,
    repos: input.repos,
    role,
    source,
    active: input.active,
    storeFile: input.active.storeFile,
    options,
    ui,
    settings,
    services,
    diagnostics,
    crashLoop,
    accounts,
    signInPrompt,
    session,
    sync,
    bindings,
    keyboard,
    sharing: main ? main.createSharingSlot() : null,
    dispose() {
      if (disposed) return;
      disposed = true;
      signInPrompt?.dispose();
      keyboard.dispose?.();
      sync.dispose();
      session.dispose?.();
      services.stop();
      stopRoot();
      settings.dispose();
    },
  };
}
