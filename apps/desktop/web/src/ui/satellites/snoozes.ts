// The reminder snoozes that the "Next task" note honours, read from the reminder ledger: task id → the instant
// its reminder is snoozed until. Only the main window writes the ledger; it says so with "data:changed"
// naming "reminder", and the note reads the ledger again then. When the earliest snooze ends the note is
// told at once, so the task comes back without waiting for the next minute's refresh.
import type { ReminderEntry } from "../../domain/localRecords";
import { LEDGER_WORDS } from "../../reminders/poller";

/** The longest wait a browser timer keeps (about 24.8 days); a later end is checked again then. */
const MAX_TIMER_MS = 2 ** 31 - 1;

/** What the note knows of the snoozes: still loading, the last good read, or a failed read. */
export type SnoozeState = { readonly kind: "loading" } | { readonly kind: "ready"; readonly snoozedUntil: Readonly<Record<string, string>> } | { readonly kind: "failed" };

export interface SnoozeWatchOptions {
  /** Every ledger row (the reminder ledger repository's `all`). */
  read(): Promise<readonly Pick<ReminderEntry, "taskId" | "snoozedUntil">[]>;
  /** Another window's "data:changed", with the entity words it names; answers its removal. */
  onDataChanged(listener: (entities: readonly string[]) => void): () => void;
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** A new state: after each read, and (with the same snoozes) when a snooze has ended. */
  onState(state: SnoozeState): void;
}

/** The snoozes of the ledger rows: each row with a readable `snoozedUntil`. */
export function snoozesOf(rows: readonly Pick<ReminderEntry, "taskId" | "snoozedUntil">[]): Record<string, string> {
  const snoozes: Record<string, string> = {};
  for (const row of rows) if (row.snoozedUntil !== null && !Number.isNaN(Date.parse(row.snoozedUntil))) snoozes[row.taskId] = row.snoozedUntil;
  return snoozes;
}

/** The earliest end after `nowMs` among the snoozes, in epoch ms; null when none lies ahead. */
export function nextSnoozeEnd(snoozedUntil: Readonly<Record<string, string>>, nowMs: number): number | null {
  let next: number | null = null;
  for (const until of Object.values(snoozedUntil)) {
    const at = Date.parse(until);
    if (at > nowMs && (next === null || at < next)) next = at;
  }
  return next;
}

/**
 * Reads the snoozes now, again whenever the ledger changes, and tells when the earliest one ends.
 *
 *     const watch = watchSnoozes({ read: () => repos.reminders.all(), onDataChanged, now, setTimeout, clearTimeout, onState: setSnoozes });
 *     onCleanup(() => watch.dispose());
 */
export function watchSnoozes(options: SnoozeWatchOptions): { refresh(): Promise<void>; dispose(): void } {
  let asked = 0;
  let timer: unknown = null;
  let disposed = false;
  let last: SnoozeState = { kind: "loading" };

  const clearTimer = () => {
    if (timer !== null) options.clearTimeout(timer);
    timer = null;
  };
  const schedule = () => {
    clearTimer();
    if (last.kind !== "ready") return;
    const end = nextSnoozeEnd(last.snoozedUntil, options.now());
    if (end === null) return;
    timer = options.setTimeout(
      () => {
        timer = null;
        if (disposed) return;
        // A snooze ended (or the wait was cut at the timer's limit): the same snoozes, handed out again so the
        // note picks anew at the current time.
        options.onState(last);
        schedule();
      },
      Math.min(Math.max(end - options.now(), 0) + 1, MAX_TIMER_MS),
    );
  };
  const publish = (state: SnoozeState) => {
    last = state;
    options.onState(state);
    schedule();
  };

  // Reads may overlap; only the answer of the latest one counts.
  const refresh = async () => {
    const mine = ++asked;
    try {
      const rows = await options.read();
      if (!disposed && mine === asked) publish({ kind: "ready", snoozedUntil: snoozesOf(rows) });
    } catch {
      if (!disposed && mine === asked) publish({ kind: "failed" });
    }
  };
  const stop = options.onDataChanged((entities) => {
    if (entities.some((word) => LEDGER_WORDS.has(word))) void refresh();
  });
  void refresh();
  return {
    refresh,
    dispose() {
      disposed = true;
      stop();
      clearTimer();
    },
  };
}
