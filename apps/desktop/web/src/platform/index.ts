// The platform layer: what every window's page uses to reach the host, the other windows and the device.
export { createDesktopPlatform, type DesktopPlatform, type DesktopPlatformOptions } from "./desktop";
export { createPageBridge, type NimbraIpc, type PageBridge } from "./bridge";
export {
  PlatformError,
  isPlatformError,
  mapNativeError,
  mapSessionError,
  bindingError,
  NATIVE_ERROR_TABLE,
  type ErrorGroup,
  type PlatformErrorCode,
} from "./errors";
export { callNative, NATIVE_COMMANDS, type NativeCommand, type NativeArgs, type NativeResult, type LaunchArgs } from "./commands";
export { listenNative, NATIVE_EVENTS, type NativeEvent } from "./events";
export { createWindowBus, BUS_CHANNEL_NAME, type WindowBus, type BusChannel } from "./bus";
export { BUS_EVENTS, type BusEvent, type BusFields, type BusPayload } from "./busEvents";
export { createFlushCoordinator, type FlushCoordinator } from "./flush";
export { createDeviceStorage, STORAGE_KEY_RULE, type DeviceStorage, type WriteResult } from "./storage";
export { createPreferencesService, type PreferencesService, type SetResult } from "./settings";
export { preferenceRegistry, type ThemeInfo } from "./preferences";
export { chordToShortcut, HOTKEY_CHORD_RULE } from "./hotkey";
export { safeFileName } from "./safeName";
export { readWindowMemory, writeWindowMemory, viewPrefs, WindowMemorySchema, type WindowMemory, type ViewPrefs } from "./memory";
