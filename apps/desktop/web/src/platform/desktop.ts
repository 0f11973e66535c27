// DesktopPlatform: the one object per window through which page code reaches the host. Every member wraps native
// commands and events, checks each result before the rest of the front end sees it, and turns every native
// failure into a PlatformError.
import { consoleLog, createPageBridge, type Logger, type NimbraIpc, type PageBridge } from "./bridge";
import { createWindowBus, openBroadcastChannel, type BusChannel, type WindowBus } from "./bus";
import { callNative, type LaunchArgs } from "./commands";
import { createPlatformFetch, type PlatformFetch } from "./fetch";
import { createFilesMember, createOpenerMember, type FilesMember, type OpenerMember } from "./files";
import { createLifecycleMember, type LifecycleMember } from "./lifecycle";
import {
  createDeepLinksMember,
  createIncomingLinks,
  createNotificationsMember,
  createSingleInstanceMember,
  type DeepLinksMember,
  type NotificationsMember,
  type SingleInstanceMember,
} from "./links";
import {
  capabilitiesFor,
  clipboard,
  clock,
  createInputMember,
  ids,
  layout,
  onConnectivityHint,
  osPrefs,
  realTimers,
  type Capabilities,
} from "./page";
import {
  createAuthMember,
  createHotkeyMember,
  createIdleMember,
  createJournalMember,
  createJumpListMember,
  createReplicasMember,
  createSecretsMember,
  createSystemMenuMember,
  createTrayMember,
  type SecretsMember,
} from "./services";
import { createSessionMember, type SessionMember } from "./session";
import { createDeviceStorage, pageLocalStorage, type DeviceBackend, type DeviceStorage } from "./storage";
import { createWindowsMember, type WindowsMember } from "./windows";

export interface DesktopPlatform {
  readonly kind: "desktop";
  readonly capabilities: Capabilities;
  readonly clock: typeof clock;
  readonly realTimers: typeof realTimers;
  readonly ids: typeof ids;
  readonly storage: DeviceStorage;
  readonly bus: WindowBus;
  readonly fetch: PlatformFetch;
  readonly onConnectivityHint: typeof onConnectivityHint;
  /** The framework's invoke: a fresh shallow copy of the arguments; the host's value on failure, unmapped. */
  readonly invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  /** The launch record of this process start, checked. */
  readonly launchArgs: () => Promise<LaunchArgs>;
  readonly replicas: ReturnType<typeof createReplicasMember>;
  readonly lifecycle: LifecycleMember;
  readonly journal: ReturnType<typeof createJournalMember>;
  readonly windows: WindowsMember;
  readonly tray: ReturnType<typeof createTrayMember>;
  readonly hotkey: ReturnType<typeof createHotkeyMember>;
  readonly notifications: NotificationsMember;
  readonly jumpList: ReturnType<typeof createJumpListMember>;
  readonly systemMenu: ReturnType<typeof createSystemMenuMember> | null;
  readonly deepLinks: DeepLinksMember;
  readonly singleInstance: SingleInstanceMember;
  readonly session: SessionMember;
  readonly files: FilesMember;
  readonly opener: OpenerMember;
  readonly idle: ReturnType<typeof createIdleMember>;
  readonly auth: ReturnType<typeof createAuthMember>;
  /** Main window only (other windows are not granted the keyring). */
  readonly secrets: SecretsMember | null;
  readonly osPrefs: typeof osPrefs;
  readonly clipboard: typeof clipboard;
  readonly input: ReturnType<typeof createInputMember>;
  readonly layout: typeof layout;
}

export interface DesktopPlatformOptions {
  /** The framework's page API; by default the one injected into this page. */
  ipc?: () => NimbraIpc | null;
  /** The page's local storage; by default `localStorage`. */
  localStorage?: () => DeviceBackend | null;
  /** The window bus's channel; by default the page's "nimbra" broadcast channel. */
  channel?: () => BusChannel | null;
  log?: Logger;
}

/**
 * Builds this window's platform; once per page, at boot.
 *
 *     const platform = createDesktopPlatform();
 *     const args = await platform.launchArgs();
 */
export function createDesktopPlatform(options: DesktopPlatformOptions = {}): DesktopPlatform {
  const log = options.log ?? consoleLog;
  const bridge: PageBridge = createPageBridge(options.ipc, log);
  const label = bridge.windowLabel;
  const storage = createDeviceStorage(options.localStorage ?? pageLocalStorage, log);
  const bus = createWindowBus(label, options.channel ?? openBroadcastChannel, log);
  const revealable = new Set<string>();
  const incomingLinks = createIncomingLinks(bridge, log);
  return {
    kind: "desktop",
    capabilities: capabilitiesFor(label),
    clock,
    realTimers,
    ids,
    storage,
    bus,
    fetch: createPlatformFetch(bridge, log),
    onConnectivityHint,
    invoke: (cmd, args) => bridge.invoke(cmd, args),
    launchArgs: () => callNative(bridge, "launch_args", {}),
    replicas: createReplicasMember(bridge),
    lifecycle: createLifecycleMember(bridge, log),
    journal: createJournalMember(bridge),
    windows: createWindowsMember(bridge, log),
    tray: createTrayMember(bridge),
    hotkey: createHotkeyMember(bridge, log),
    notifications: createNotificationsMember(bridge, incomingLinks),
    jumpList: createJumpListMember(bridge),
    systemMenu: label === "main" ? createSystemMenuMember(bridge) : null,
    deepLinks: createDeepLinksMember(incomingLinks),
    singleInstance: createSingleInstanceMember(bridge),
    session: createSessionMember({ bridge, storage, log }),
    files: createFilesMember(bridge, revealable),
    opener: createOpenerMember(bridge, revealable),
    idle: createIdleMember(bridge),
    auth: createAuthMember(bridge),
    secrets: label === "main" ? createSecretsMember(bridge) : null,
    osPrefs,
    clipboard,
    input: createInputMember(),
    layout,
  };
}
