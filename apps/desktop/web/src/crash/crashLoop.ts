// The crash-loop record of one window role: when a crash follows a reload within a minute, the crash panel
// proposes safe mode first. The record survives restarts and is never reset; only its timing decides a loop.
import * as v from "valibot";
import { kNumber } from "../config/k";
import type { DeviceStorage } from "../platform";

const millis = v.pipe(v.number(), v.finite(), v.minValue(0));
export const CrashStateSchema = v.strictObject({
  lastCrashAt: millis,
  lastReloadAt: v.nullable(millis),
  count: v.pipe(v.number(), v.safeInteger(), v.minValue(0)),
});
export type CrashState = v.InferOutput<typeof CrashStateSchema>;

export interface CrashLoopGuard {
  /** Saves this crash; `loop` is true when it came within the window after a reload. */
  recordCrash(): { loop: boolean; state: CrashState };
  recordReload(): void;
  peek(): CrashState | null;
}

export const crashStateKey = (role: string) => `nimbra.crash_state.${role}`;

/**
 * The guard of a role over device storage. A failed write calls `onStorageFailure` (the generic error) and
 * counts as no loop; the panel keeps working.
 *
 *     const guard = createCrashLoopGuard(storage, "main", Date.now, showGenericError);
 *     const { loop } = guard.recordCrash();
 */
export function createCrashLoopGuard(storage: DeviceStorage, role: string, now: () => number, onStorageFailure: () => void): CrashLoopGuard {
  const key = crashStateKey(role);
  const windowMs = kNumber("crashLoopWindowSec") * 1000;
  const peek = () => storage.read(key, CrashStateSchema, null);
  const save = (state: CrashState) => {
    if (storage.write(key, state).ok) return true;
    onStorageFailure();
    return false;
  };
  return {
    peek,
    recordCrash() {
      const previous = peek();
      const at = now();
      const loop =
        previous !== null && previous.count > 0 && previous.lastReloadAt !== null && at >= previous.lastReloadAt && at - previous.lastReloadAt <= windowMs;
      const state: CrashState = { lastCrashAt: at, lastReloadAt: previous?.lastReloadAt ?? null, count: (previous?.count ?? 0) + 1 };
      const saved = save(state);
      return { loop: loop && saved, state };
    },
    recordReload() {
      const previous = peek();
      save({ lastCrashAt: previous?.lastCrashAt ?? 0, lastReloadAt: now(), count: previous?.count ?? 0 });
    },
  };
}
