// The screens' security and timer actions over the window's lock store and timer store.
import { createSignal } from "solid-js";
import type { LocalLock } from "../../domain/model";
import { changePinFlow, forgotPinFlow, lockTargetFlow, removeLockFlow, removePinFlow, setPinFlow, type FlowDeps } from "../../security/flows";
import type { LockStore } from "../../security/lockStore";
import type { TimerStore } from "../../timer/timerStore";
import type { SecurityActions, TimerActions } from "./securityActions";

export function securityActions(lock: LockStore, run: FlowDeps["run"], readLocks: () => Promise<LocalLock[]>): SecurityActions {
  const [state, setState] = createSignal(lock.get());
  lock.subscribe(setState);
  const deps: FlowDeps = { lock, run, readLocks };
  return {
    state,
    async unlock(pin) {
      const result = await lock.verifyPin(pin);
      if (result.outcome === "correct") lock.unlock(result.proof);
      return result;
    },
    setPin: (pin, again) => setPinFlow(deps, pin, again),
    changePin: (current, pin, again) => changePinFlow(deps, current, pin, again),
    removePin: (current) => removePinFlow(deps, current),
    lockNow: () => lock.lockNow(),
    lockTarget: (id) => lockTargetFlow(deps, id),
    removeLock: (id, pin) => removeLockFlow(deps, id, pin),
    forgot: () => forgotPinFlow(deps),
  };
}

export function timerActions(timer: TimerStore, prefs: () => { focusLen?: unknown }): TimerActions {
  const [state, setState] = createSignal(timer.get(), { equals: false });
  timer.subscribe(setState);
  const run = (name: string, taskId: string, extra: Record<string, unknown> = {}) => timer.run(name, { taskId, ...extra });
  return {
    taskId: () => state().timer?.taskId ?? null,
    row: () => state().timer,
    entriesOf: (taskId) => Math.max(0, state().entries[taskId] ?? 0),
    start: (id, surface) => void run("timer.start", id, surface ? { surface } : {}),
    startFocus: (id) => void run("timer.startFocus", id, { focusLengthMin: prefs().focusLen }),
    pause: (id) => void run("timer.pause", id),
    resume: (id) => void run("timer.resume", id),
    stop: (id) => void run("timer.stop", id),
    keepIdle: (id) => void run("timer.keepIdle", id),
    discardIdle: (id) => void run("timer.discardIdle", id),
    editSpent: async (id, totalSeconds) => (await run("time.editSpent", id, { totalSeconds })).ok,
  };
}
