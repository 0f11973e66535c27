// The lock store of one window over its platform: the device storage, the window bus, the host's focus
// report, and the page's input and focus as activity. Which input counts as activity: keys, pointer presses
// and wheel turns in the window.
import type { DesktopPlatform } from "../platform";
import { LockStore } from "./lockStore";
import { pinCrypto } from "./pin";

export interface WindowLock {
  readonly store: LockStore;
  dispose(): void;
}

/**
 * The window's lock store, fed with the window's activity and focus.
 *
 *     const lock = createWindowLock(platform, { autoLock: () => settings.get().autoLock, hasLocks, log });
 */
export function createWindowLock(
  platform: DesktopPlatform,
  options: { autoLock(): number | null | undefined; hasLocks?: () => Promise<boolean>; onAutoLockChange?: (run: () => void) => () => void; log(line: string): void },
  target: Pick<Window, "addEventListener" | "removeEventListener"> | null = typeof window === "undefined" ? null : window,
): WindowLock {
  const store = new LockStore({
    storage: platform.storage,
    bus: { emit: (event, fields) => platform.bus.emit(event, fields), on: (event, handler) => platform.bus.on(event, handler as never) },
    label: platform.lifecycle.windowLabel,
    crypto: pinCrypto(),
    autoLock: options.autoLock,
    ...(options.hasLocks ? { hasLocks: options.hasLocks } : {}),
    focusReport: (label, focused) => platform.session.focusChanged(label, focused),
    now: () => platform.clock.now(),
    log: options.log,
  });
  const stops: (() => void)[] = [];
  if (target) {
    const activity = () => store.activity(platform.clock.now());
    for (const name of ["keydown", "pointerdown", "wheel"] as const) {
      target.addEventListener(name, activity, { passive: true, capture: true });
      stops.push(() => target.removeEventListener(name, activity, { capture: true }));
    }
    const focus = () => store.focusChanged(true);
    const blur = () => store.focusChanged(false);
    target.addEventListener("focus", focus);
    target.addEventListener("blur", blur);
    stops.push(() => target.removeEventListener("focus", focus), () => target.removeEventListener("blur", blur));
    if (typeof document !== "undefined") {
      const visibility = () => document.visibilityState === "hidden" && store.focusChanged(false);
      document.addEventListener("visibilitychange", visibility);
      stops.push(() => document.removeEventListener("visibilitychange", visibility));
    }
  }
  if (options.onAutoLockChange) stops.push(options.onAutoLockChange(() => store.autoLockChanged()));
  return {
    store,
    dispose() {
      for (const stop of stops.splice(0)) stop();
      store.dispose();
    },
  };
}
