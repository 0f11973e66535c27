// The security flows the dialogs and the settings call: set, change and remove the PIN, reset it after
// "Forgot your PIN?", lock a list or project and remove a lock. Locks never stay without a PIN, and a PIN
// removal that fails puts the locks back and locks at once.
import type { Id, LocalLock } from "../domain/model";
import { normalisePin } from "./pin";
import type { LockStore, VerifyOutcome } from "./lockStore";

export interface FlowDeps {
  lock: LockStore;
  /** Runs a command of the runner; true when it committed. */
  run(name: string, input: Record<string, unknown>): Promise<boolean>;
  /** The lock rows as stored. */
  readLocks(): Promise<LocalLock[]>;
}

type Failed = Exclude<VerifyOutcome, { outcome: "correct" }>;

export async function setPinFlow(deps: FlowDeps, pin: string, again: string): Promise<"set" | "format" | "mismatch" | "failed" | "not-saved" | "unavailable"> {
  const first = normalisePin(pin);
  if (first === null) return "format";
  if (normalisePin(again) !== first) return "mismatch";
  return deps.lock.setPin(first);
}

export async function changePinFlow(
  deps: FlowDeps,
  current: string,
  pin: string,
  again: string,
): Promise<{ outcome: "changed" | "mismatch" | "format" | "not-saved" | "failed" } | Failed> {
  const next = normalisePin(pin);
  if (next === null) return { outcome: "format" };
  if (normalisePin(again) !== next) return { outcome: "mismatch" };
  const verified = await deps.lock.verifyPin(current, { syncThrottle: true });
  if (verified.outcome !== "correct") return verified;
  return { outcome: await deps.lock.changePin(verified.proof, next) };
}

/** Clears the locks, then the PIN record; when the record stays, the locks come back and the lock closes. */
async function clearEverything(deps: FlowDeps, proof: Parameters<LockStore["clearPinDurably"]>[0], done: "removed" | "reset"): Promise<"removed" | "reset" | "failed"> {
  const remembered = await deps.readLocks().catch(() => null);
  if (remembered === null) return "failed";
  if (!(await deps.run("security.clearLocks", proof === true ? { confirmed: true } : { proven: true }))) return "failed";
  if (deps.lock.clearPinDurably(proof)) return done;
  await deps.run("security.restoreLocks", { locks: remembered });
  await deps.lock.lockNow();
  return "failed";
}

export async function removePinFlow(deps: FlowDeps, current: string): Promise<{ outcome: "removed" | "failed" } | Failed> {
  const verified = await deps.lock.verifyPin(current, { syncThrottle: true });
  if (verified.outcome !== "correct") return verified;
  return { outcome: (await clearEverything(deps, verified.proof, "removed")) as "removed" | "failed" };
}

/** After the user confirmed "Forgot your PIN?": every lock and the PIN go, without a PIN. */
export async function forgotPinFlow(deps: FlowDeps): Promise<"reset" | "failed"> {
  return (await clearEverything(deps, true, "reset")) as "reset" | "failed";
}

export async function lockTargetFlow(deps: FlowDeps, id: Id): Promise<"need-pin" | "locked" | "failed"> {
  if (!deps.lock.get().hasPin) return "need-pin";
  if (!(await deps.run("workspace.lock", { id, hasPin: true }))) return "failed";
  await deps.lock.lockNow();
  return "locked";
}

export async function removeLockFlow(deps: FlowDeps, id: Id, pin: string): Promise<{ outcome: "lock-removed" | "failed" } | Failed> {
  const verified = await deps.lock.verifyPin(pin, { syncThrottle: true });
  if (verified.outcome !== "correct") return verified;
  return { outcome: (await deps.run("workspace.lock", { id, remove: true, hasPin: true, proven: true })) ? "lock-removed" : "failed" };
}
