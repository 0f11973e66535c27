// The `session` member over the session plug-in. Activity reports are throttled: the first goes at once and opens a
// quiet period; inside it only the latest time is kept and sent when the period ends (opening the next one).
import * as v from "valibot";
import { kNumber } from "../config/k";
import type { Logger, PageBridge } from "./bridge";
import { callNative, type SessionSnapshot } from "./commands";
import type { DeviceStorage } from "./storage";

export interface SessionMember {
  state(): Promise<SessionSnapshot>;
  unlock(proofToken: string): Promise<void>;
  lockNow(): Promise<void>;
  setAutoLock(minutes: number | null): Promise<void>;
  focusChanged(label: string, focused: boolean): void;
  /** Pauses notifications for that many minutes; 0 or less ends the pause. */
  pauseNotifications(minutes: number): Promise<void>;
  activity(lastInputAt?: number): void;
  dispose(): void;
}

export interface SessionOptions {
  bridge: PageBridge;
  storage: DeviceStorage;
  log: Logger;
  now?: () => number;
  throttleMs?: number;
}

export function createSessionMember(options: SessionOptions): SessionMember {
  const { bridge, log } = options;
  const now = options.now ?? Date.now;
  const throttleMs = options.throttleMs ?? kNumber("activityReportThrottleSec") * 1000;
  const label = bridge.windowLabel;
  let quiet: ReturnType<typeof setTimeout> | null = null;
  let remembered: number | null = null;

  const report = (at: number) =>
    void callNative(bridge, "plugin:nimbra-session|session_activity", { label, lastInputAt: at }).catch(() =>
      log("[session] activity report failed"),
    );
  const endOfQuiet = () => {
    quiet = null;
    if (remembered === null) return;
    const at = remembered;
    remembered = null;
    report(at);
    quiet = setTimeout(endOfQuiet, throttleMs);
  };

  // A pause chosen earlier is handed to the host again at start.
  const paused = options.storage.read("nimbra.pref.notifPausedUntil", v.nullable(v.pipe(v.string(), v.isoTimestamp())), null);
  if (paused !== null && Date.parse(paused) > now()) {
    void callNative(bridge, "plugin:nimbra-session|session_pause_notifications", { until: Date.parse(paused) }).catch(() =>
      log("[session] restoring the notification pause failed"),
    );
  }

  return {
    state: () => callNative(bridge, "plugin:nimbra-session|session_state", {}),
    async unlock(proofToken) {
      await callNative(bridge, "plugin:nimbra-session|session_unlock", { proofToken });
    },
    async lockNow() {
      await callNative(bridge, "plugin:nimbra-session|session_lock_now", {});
    },
    async setAutoLock(minutes) {
      await callNative(bridge, "plugin:nimbra-session|session_set_auto_lock", { minutes });
    },
    focusChanged(windowLabel, focused) {
      void callNative(bridge, "plugin:nimbra-session|session_focus_changed", { label: windowLabel, focused }).catch(() =>
        log("[session] focus report failed"),
      );
    },
    async pauseNotifications(minutes) {
      const until = minutes > 0 ? Math.round(now() + minutes * 60_000) : null;
      await callNative(bridge, "plugin:nimbra-session|session_pause_notifications", { until });
    },
    activity(lastInputAt = now()) {
      if (quiet !== null) {
        remembered = lastInputAt;
        return;
      }
      report(lastInputAt);
      quiet = setTimeout(endOfQuiet, throttleMs);
    },
    dispose() {
      if (quiet !== null) clearTimeout(quiet);
      quiet = null;
      if (remembered !== null) report(remembered);
      remembered = null;
    },
  };
}
