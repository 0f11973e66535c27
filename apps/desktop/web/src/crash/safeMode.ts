// Safe mode: the same data with the default look and no extra windows. The container's platform is a wrapped
// copy whose storage ignores stored preferences, view preferences and window memory (and refuses to write them),
// and whose window service opens only the main and capture windows. Nothing is migrated, reset or deleted.
import { PlatformError, type DesktopPlatform, type DeviceStorage } from "../platform";
import type { WindowsMember } from "../platform/windows";

const IGNORED_PREFIXES = ["nimbra.pref.", "nimbra.viewPrefs.", "nimbra.windowState"];
// Still read in safe mode (writes to them are refused like the rest).
const STILL_READ = new Set(["nimbra.pref.language", "nimbra.pref.digits", "nimbra.pref.reduceMotion", "nimbra.pref.reduceTransparency"]);
const OPEN_IN_SAFE_MODE = new Set(["main", "capture"]);

const ignored = (key: string) => IGNORED_PREFIXES.some((prefix) => key.startsWith(prefix));

export function safeModeStorage(storage: DeviceStorage): DeviceStorage {
  return {
    get persistent() {
      return storage.persistent;
    },
    read(key, schema, fallback) {
      if (ignored(key) && !STILL_READ.has(key)) return fallback;
      return storage.read(key, schema, fallback);
    },
    write(key, value) {
      if (ignored(key)) return { ok: false, reason: "unavailable" };
      return storage.write(key, value);
    },
    remove(key) {
      if (!ignored(key)) storage.remove(key);
    },
    keys: (prefix) => storage.keys(prefix),
  };
}

export function safeModeError(): PlatformError {
  return new PlatformError({ code: "unsupported", nativeCode: "safeMode", message: "window_open: extra windows are off in safe mode" });
}

export function safeModeWindows(windows: WindowsMember): WindowsMember {
  return {
    ...windows,
    async open(role, options, flags) {
      if (!OPEN_IN_SAFE_MODE.has(role)) throw safeModeError();
      return windows.open(role, options, flags);
    },
  };
}

/**
 * The platform the container uses in safe mode.
 *
 *     const platform = safeMode ? safeModePlatform(createDesktopPlatform()) : createDesktopPlatform();
 */
export function safeModePlatform(platform: DesktopPlatform): DesktopPlatform {
  return { ...platform, storage: safeModeStorage(platform.storage), windows: safeModeWindows(platform.windows) };
}
