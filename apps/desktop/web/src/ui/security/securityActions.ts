// What the screens may ask of the device PIN and the device timer, bound to the window's stores by the main
// window's data. Screens hold these as optional members: where they are absent, nothing is offered.
import type { Accessor } from "solid-js";
import { kNumber } from "../../config/k";
import type { TimerState } from "../../domain/localRecords";
import type { Id } from "../../domain/model";
import type { Translator } from "../../i18n/translator";
import type { LockState, VerifyOutcome } from "../../security/lockStore";

export interface SecurityActions {
  readonly state: Accessor<LockState>;
  /** Checks the PIN and opens the lock when it is right. */
  unlock(pin: string): Promise<VerifyOutcome>;
  setPin(pin: string, again: string): Promise<string>;
  /** Changes the PIN after checking the current one. */
  changePin(current: string, pin: string, again: string): Promise<{ outcome: string; triesLeft?: number; seconds?: number }>;
  /** Removes the PIN and every lock after checking the PIN. */
  removePin(current: string): Promise<{ outcome: string; triesLeft?: number; seconds?: number }>;
  /** Locks now (editors save first). */
  lockNow(): Promise<void>;
  /** Locks a list or project: "need-pin", "locked" or "failed". */
  lockTarget(id: Id): Promise<"need-pin" | "locked" | "failed">;
  removeLock(id: Id, pin: string): Promise<{ outcome: string; triesLeft?: number; seconds?: number }>;
  /** After the user confirmed "Forgot your PIN?": every lock and the PIN go. */
  forgot(): Promise<"reset" | "failed">;
}

export interface TimerActions {
  /** The task whose timer runs or is paused, or null. */
  readonly taskId: Accessor<Id | null>;
  /** The device timer row. */
  readonly row: Accessor<TimerState | null>;
  /** Seconds of a task's entries, as last read. */
  entriesOf(taskId: Id): number;
  start(taskId: Id, surface?: "row" | "card"): void;
  startFocus(taskId: Id): void;
  pause(taskId: Id): void;
  resume(taskId: Id): void;
  stop(taskId: Id): void;
  /** An idle pause's time: kept as an entry, or dropped. */
  keepIdle(taskId: Id): void;
  discardIdle(taskId: Id): void;
  /** Sets the time spent to a new total; true when saved. */
  editSpent(taskId: Id, totalSeconds: number): Promise<boolean>;
}

/** The message of a PIN outcome that is not a success, or null for a success. */
export function pinOutcomeMessage(tr: Translator, result: { outcome: string; triesLeft?: number; seconds?: number }): string | null {
  switch (result.outcome) {
    case "correct":
    case "set":
    case "changed":
    case "removed":
    case "reset":
    case "lock-removed":
    case "locked":
      return null;
    case "wrong":
      return tr.tt("lock.wrongPin", { n: result.triesLeft ?? 0 });
    case "waiting":
      return tr.tt("lock.tooMany", { time: tr.fmt.dur(Math.max(1, Math.ceil((result.seconds ?? 0) / 60))) });
    case "format":
      return tr.tt("lock.pinRule", { pinMin: kNumber("pinMin"), pinMax: kNumber("pinMax") });
    case "mismatch":
      return tr.tt("lock.mismatch");
    case "damaged":
      return tr.tt("lock.damaged");
    case "not-saved":
      return tr.tt("lock.notSaved");
    case "unavailable":
      return tr.tt("lock.unavailable");
    default:
      return tr.tt("admin.err.generic");
  }
}
