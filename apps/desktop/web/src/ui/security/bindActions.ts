// The screens' security and timer actions over the window's lock store and timer store.
import { createSignal } from "solid-js";
import type { LocalLock } from "../../domain/model";
import { forgotPinFlow, lockTargetFlow, removeLockFlow, setPinFlow, type FlowDeps } from "../../security/flows";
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
    lockTarget: (id) => lockTargetFlow(deps, id),
    removeLock: (id, pin) => removeLockFlow(deps, id, pin),
    forgot: () => forgotPinFlow(deps),
  };
}

export function timerActions(timer: TimerStore): TimerActions {
  const [taskId, setTaskId] = createSignal(timer.get().timer?.taskId ?? null);
  timer.subscribe((state) => setTaskId(state.timer?.taskId ?? null));
  return {
    taskId,
    start: (id, surface) => void timer.run("timer.start", { taskId: id, ...(surface ? { surface } : {}) }),
    stop: (id) => void timer.run("timer.stop", { taskId: id }),
  };
}
