// The main window's reminder poller: once a minute, and whenever the tasks or the reminder preferences change,
// it plans which reminders are due, writes the ledger first and only then delivers them. Runs and snoozes go one
// after another on one promise chain; a generation counter drops the results of a run that outlived `stop`.
import { kNumber } from "../config/k";
import { localZone, type Zone } from "../domain/dates";
import { changedKeys } from "../domain/layeredMap";
import type { ReminderEntry } from "../domain/localRecords";
import { fireSignature } from "../domain/reminderFire";
import type { FlushTimers } from "../platform/flush";
import {
  allDayTimeOf,
  ascending,
  ledgerIndexOf,
  noteLedgerWrite,
  planReminders,
  ReminderPlanner,
  snoozeOp,
  type ReminderLedgerOp,
  type ReminderPlan,
  type ReminderRecord,
  type ReminderSettings,
  type ReminderTaskView,
} from "./planner";

/** The tasks as the read model has them. */
export interface ReminderTaskSource {
  /** "loading" until the first load ended; "failed" when it could not load. */
  status(): "loading" | "loaded" | "failed";
  tasks(): readonly ReminderTaskView[];
  /**
   * The same tasks by id, where the source can keep them so: each map made from the last one with
   * `LayeredMap.over`, so that a run plans only the tasks that changed.
   */
  byId?(): ReadonlyMap<string, ReminderTaskView>;
  /** Makes ready, `every` tasks at a time with `pause()` awaited between two, what `byId()` answers next. */
  prepare?(every: number, pause: () => Promise<void>): Promise<void>;
  /** Calls back on every change of the loaded data. */
  subscribe(listener: () => void): () => void;
}

export interface ReminderLedger {
  all(): Promise<ReminderEntry[]>;
  /** The ids among `taskIds` whose task rows exist in the store (readable or not). */
  existing(taskIds: readonly string[]): Promise<string[]>;
  /** Applies the operations as one system write at `now`. */
  apply(ops: readonly ReminderLedgerOp[], now: string): Promise<void>;
}

export interface ReminderDelivery {
  show(reminder: ReminderRecord): Promise<void>;
  fallback(reminder: ReminderRecord): Promise<void>;
  withdraw(taskId: string): void;
  /** Runs the deliveries of one poll together, where the delivery can share what they read. */
  batch?<T>(deliveries: () => Promise<T>): Promise<T>;
}

/** The poller's interval and its read-model retry. */
export type PollerTimers = FlushTimers;

/** Entity words of "data:changed" after which the ledger is read again. */
export const LEDGER_WORDS: ReadonlySet<string> = new Set(["reminder", "reminder_ledger", "restore"]);

export interface PollerOptions {
  mainRole: boolean;
  source: ReminderTaskSource;
  ledger: ReminderLedger;
  /**
   * Calls back whenever another writer may have changed the ledger (a change naming LEDGER_WORDS, of this window
   * or another); answers its removal. With it the poller keeps the ledger it read and wrote between runs, instead
   * of reading every row again at each run.
   */
  ledgerChanged?(listener: () => void): () => void;
  settings(): ReminderSettings;
  delivery: ReminderDelivery;
  now(): number;
  timers: PollerTimers;
  log(line: string, ...details: unknown[]): void;
  zone?: Zone;
  /** Ledger operations written at most in one write of a run (LEDGER_STEP when not given). */
  ledgerStep?: number;
  /**
   * Awaited before each ledger step after the first: resolves once the user's commands in flight are done, so
   * that a long run gives them the store between two of its writes.
   */
  yieldTo?(): Promise<void>;
}

export interface ReminderPoller {
  /** False outside the main window. */
  start(): boolean;
  stop(): void;
  /** Asks for a run; a run already waiting is shared. */
  refresh(): Promise<void>;
  /** Snoozes a shown reminder; with `rethrow` a failure reaches the caller, else it is logged. */
  snooze(taskId: string, signature: string, options?: { rethrow?: boolean }): Promise<void>;
}

const READ_MODEL_RETRY_MS = 2000;

/**
 * Ledger operations written together at most. A run that plans more (the first run over a store of tens of
 * thousands of due tasks) writes them in steps, leaving the page's main thread between two.
 */
export const LEDGER_STEP = 500;

/** Tasks planned at most between two pauses of a run. */
const PLAN_STEP = 5000;

/**
 * The poller of the main window.
 *
 *     const poller = createReminderPoller({ mainRole: true, source, ledger, settings, delivery, now, timers, log });
 *     poller.start();
 */
export function createReminderPoller(options: PollerOptions): ReminderPoller {
  const { source, ledger, delivery, timers, log } = options;
  const zone = options.zone ?? localZone;
  let generation = 0;
  let started = false;
  let interval: unknown = null;
  let retry: unknown = null;
  let chain: Promise<void> = Promise.resolve();
  let waiting: Promise<void> | null = null;
  let failing = false;
  let stopWatching: (() => void) | null = null;
  // The ledger as last read, with this poller's own writes applied to it: kept only while `ledgerChanged` tells
  // of every other writer. A change told while a read is under way drops what that read brings.
  let kept: readonly ReminderEntry[] | null = null;
  let ledgerVersion = 0;
  let stopLedger: (() => void) | null = null;
  const readLedger = async (): Promise<{ rows: readonly ReminderEntry[]; kept: boolean }> => {
    if (kept !== null) return { rows: kept, kept: true };
    const version = ledgerVersion;
    const rows = await ledger.all();
    if (stopLedger !== null && version === ledgerVersion) kept = rows;
    return { rows, kept: false };
  };
  // The ledger rows whose task the tasks did not know, as last found: in `rows` (an array never changed) against
  // `known`. A run whose tasks were made from `known` by layers looks only at the tasks they changed.
  let unknownFound: { rows: readonly ReminderEntry[]; known: ReadonlyMap<string, ReminderTaskView>; ids: readonly string[] } | null = null;
  const applyLedger = async (ops: readonly ReminderLedgerOp[], now: string) => {
    const version = ledgerVersion;
    const before = kept;
    kept = null;
    await ledger.apply(ops, now);
    if (before !== null && version === ledgerVersion) {
      kept = withLedgerOps(before, ops);
      // The kept rows differ from those before only in the rows of the written tasks.
      if (unknownFound !== null && unknownFound.rows === before) unknownFound = { ...unknownFound, rows: kept, ids: unknownAfterOps(unknownFound.ids, unknownFound.known, ops) };
    }
  };
  /** What this poller delivered in this session: task id → signature and locked flag. */
  const delivered = new Map<string, { signature: string; locked: boolean }>();

  const enqueue = <T>(step: () => Promise<T>): Promise<T> => {
    const next = chain.then(step);
    chain = next.then(
      () => undefined,
      () => undefined,
    );
    return next;
  };

  const planner = new ReminderPlanner();
  /** Leaves the page's main thread between two steps of a long run. */
  const pause = () => new Promise<void>((resolve) => timers.setTimeout(resolve, 0));

  /** The tasks and all-day time the delivered reminders were last checked against. */
  let checked: { byId: ReadonlyMap<string, ReminderTaskView>; allDayTime: string } | null = null;

  const withdrawStale = (byId: ReadonlyMap<string, ReminderTaskView>, allDayTime: string) => {
    const stale = (taskId: string, shown: { signature: string; locked: boolean }) => {
      const task = byId.get(taskId);
      const live = task !== undefined && task.status !== "done" && task.deletedAt === null;
      if (live && fireSignature(task, allDayTime) === shown.signature && task.locked === shown.locked) return;
      delivered.delete(taskId);
      delivery.withdraw(taskId);
    };
    // Every reminder delivered so far matched the tasks it was last checked against (or planned from): when the
    // map was made from those by layers, only the tasks it changed can have made one stale.
    const changed = checked !== null && checked.allDayTime === allDayTime ? changedKeys(checked.byId, byId) : null;
    checked = { byId, allDayTime };
    if (changed === null) {
      for (const [taskId, shown] of delivered) stale(taskId, shown);
      return;
    }
    for (const taskId of changed) {
      const shown = delivered.get(taskId);
      if (shown !== undefined) stale(taskId, shown);
    }
  };

  const run = async (gen: number) => {
    const current = () => gen === generation;
    // 1. The tasks.
    const status = source.status();
    if (status === "failed") throw new Error("the read model could not be loaded");
    if (status === "loading") {
      if (retry === null) {
        retry = timers.setTimeout(() => {
          retry = null;
          void refresh();
        }, READ_MODEL_RETRY_MS);
      }
      return;
    }
    if (stopWatching === null) stopWatching = source.subscribe(() => void refresh());
    if (source.byId && source.prepare) {
      await source.prepare(PLAN_STEP, pause);
      if (!current()) return;
    }
    const byId = source.byId?.() ?? null;
    const tasks = byId === null ? source.tasks() : null;
    const known = byId ?? new Map(tasks!.map((task) => [task.id, task]));
    const settings = options.settings();
    // 2. Reminders shown earlier whose task changed are taken back.
    withdrawStale(known, allDayTimeOf(settings));
    // 3. The plan. A ledger row whose task exists but could not be read is left alone. A kept ledger that names a
    // task the tasks do not know is read again: the store drops the rows of a task removed for good by itself.
    let read = await readLedger();
    if (!current()) return;
    const unknownOf = (rows: readonly ReminderEntry[]) => {
      const ids = unknownFound !== null && unknownFound.rows === rows ? unknownSince(unknownFound.known, unknownFound.ids, known, rows) : null;
      const found = ids ?? rows.filter((row) => !known.has(row.taskId)).map((row) => row.taskId);
      unknownFound = { rows, known, ids: found };
      return found;
    };
    let unknown = unknownOf(read.rows);
    if (read.kept && unknown.length > 0) {
      kept = null;
      read = await readLedger();
      if (!current()) return;
      unknown = unknownOf(read.rows);
    }
    const rows = read.rows;
    const unreadableTaskIds = unknown.length > 0 ? await ledger.existing(unknown) : [];
    if (!current()) return;
    const now = new Date(options.now()).toISOString();
    const plan =
      byId === null
        ? planReminders({ tasks: tasks!, settings, ledger: rows, now, zone, unreadableTaskIds })
        : await planner.planPaced({ byId, settings, ledger: rows, now, zone, unreadableTaskIds }, PLAN_STEP, pause);
    if (!current()) return;
    const steps = ledgerSteps(plan, options.ledgerStep ?? LEDGER_STEP);
    for (const [index, step] of steps.entries()) {
      if (index > 0) {
        await pause();
        if (options.yieldTo) await options.yieldTo();
        if (!current()) return;
      }
      // 4. The ledger is written before anything is shown.
      if (step.ops.length > 0) await applyLedger(step.ops, now);
      if (!current()) return;
      // 5. Delivery, one reminder after another, as one batch.
      if (step.fire.length === 0) continue;
      const deliverAll = async () => {
        for (const reminder of step.fire) {
          if (!current()) return;
          delivered.set(reminder.taskId, { signature: reminder.signature, locked: reminder.locked });
          try {
            await (plan.paused ? delivery.fallback(reminder) : delivery.show(reminder));
          } catch {
            log("[reminders] a reminder could not be delivered");
          }
        }
      };
      await (delivery.batch ? delivery.batch(deliverAll) : deliverAll());
    }
  };

  const refresh = (): Promise<void> => {
    if (!started) return Promise.resolve();
    if (waiting) return waiting;
    const gen = generation;
    const queued = enqueue(async () => {
      waiting = null;
      if (gen !== generation) return;
      try {
        await run(gen);
        failing = false;
      } catch (error) {
        if (!failing) log("[reminders] reminders: the reminder poll failed", error);
        failing = true;
      }
    });
    waiting = queued;
    return queued;
  };

  return {
    start() {
      if (!options.mainRole) return false;
      if (started) return true;
      started = true;
      interval = timers.setInterval(() => void refresh(), kNumber("reminderPollSec") * 1000);
      stopLedger =
        options.ledgerChanged?.(() => {
          ledgerVersion++;
          kept = null;
        }) ?? null;
      void refresh();
      return true;
    },
    stop() {
      if (!started) return;
      started = false;
      generation++;
      waiting = null;
      if (interval !== null) timers.clearInterval(interval);
      if (retry !== null) timers.clearTimeout(retry);
      interval = retry = null;
      stopWatching?.();
      stopWatching = null;
      stopLedger?.();
      stopLedger = null;
      kept = null;
      unknownFound = null;
    },
    refresh,
    snooze(taskId, signature, snoozeOptions = {}) {
      const gen = generation;
      const done = enqueue(async () => {
        if (gen !== generation || !started) return;
        const now = new Date(options.now()).toISOString();
        await applyLedger([snoozeOp(taskId, signature, now)], now);
      });
      if (snoozeOptions.rethrow) return done;
      return done.catch(() => log("[reminders] reminders: the snooze could not be saved"));
    },
  };
}

/**
 * The ledger after `ops` went through as one write: an upsert puts its entry, a removal drops the task's row. The
 * rows stay in the order the store reads them, by task id.
 *
 *     withLedgerOps([{ taskId: "a", ... }], [{ kind: "reminder.remove", taskId: "a" }]); // []
 */
export function withLedgerOps(rows: readonly ReminderEntry[], ops: readonly ReminderLedgerOp[]): ReminderEntry[] {
  // A plan's operations come ordered by task id, as the stored rows do: the two are merged in one walk.
  if (ascending(rows) && ascendingBy(ops, ledgerOpTaskId)) {
    // A few operations (a run after one change): one copy of the rows, changed in place from the last operation
    // to the first, so that the place each one found among the rows still holds when its turn comes. A run of
    // slices joined afterwards would copy every row twice, and the ledger holds a row for most tasks.
    if (ops.length <= FEW_OPS) {
      const next = rows.slice();
      for (let k = ops.length - 1; k >= 0; k--) {
        const op = ops[k]!;
        const taskId = ledgerOpTaskId(op);
        const at = ledgerIndexOf(rows, taskId);
        const present = at < rows.length && rows[at]!.taskId === taskId;
        if (op.kind === "reminder.upsert") {
          if (present) next[at] = op.entry;
          else next.splice(at, 0, op.entry);
        } else if (present) next.splice(at, 1);
      }
      noteLedgerWrite(rows, next, ops.map(ledgerOpTaskId), true);
      return next;
    }
    const next: ReminderEntry[] = [];
    let i = 0;
    for (const op of ops) {
      const taskId = ledgerOpTaskId(op);
      while (i < rows.length && rows[i]!.taskId < taskId) next.push(rows[i++]!);
      if (i < rows.length && rows[i]!.taskId === taskId) i++;
      if (op.kind === "reminder.upsert") next.push(op.entry);
    }
    while (i < rows.length) next.push(rows[i++]!);
    noteLedgerWrite(rows, next, ops.map(ledgerOpTaskId), true);
    return next;
  }
  // Otherwise each op finds its place by halving.
  const next = rows.slice();
  const present = new Set(rows.map((row) => row.taskId));
  for (const op of ops) {
    const taskId = ledgerOpTaskId(op);
    const low = ledgerIndexOf(next, taskId);
    // Ids whose order here differs from the store's (outside ASCII) are looked for one by one, when there is one.
    const at =
      low < next.length && next[low]!.taskId === taskId ? low : present.has(taskId) ? next.findIndex((row) => row.taskId === taskId) : -1;
    if (op.kind === "reminder.upsert") {
      next.splice(at >= 0 ? at : low, at >= 0 ? 1 : 0, op.entry);
      present.add(taskId);
    } else if (at >= 0) {
      next.splice(at, 1);
      present.delete(taskId);
    }
  }
  noteLedgerWrite(rows, next, ops.map(ledgerOpTaskId), false);
  return next;
}

/**
 * A plan's writes and deliveries in steps of at most `size` operations: one step when they fit. Else the rows of
 * the tasks that fire nothing come first, then the reminders in their order of delivery, each step holding the
 * rows of the reminders it delivers: a delivered reminder's row is always written before it is shown, and a write
 * that fails leaves the reminders after it unwritten, to fire on the next run.
 *
 *     for (const step of ledgerSteps(plan, LEDGER_STEP)) { await write(step.ops); deliver(step.fire); }
 */
export function ledgerSteps(plan: Pick<ReminderPlan, "ledgerOps" | "fire">, size: number): { ops: readonly ReminderLedgerOp[]; fire: readonly ReminderRecord[] }[] {
  if (plan.ledgerOps.length <= size) return [{ ops: plan.ledgerOps, fire: plan.fire }];
  const firing = new Map<string, ReminderLedgerOp | null>(plan.fire.map((reminder) => [reminder.taskId, null]));
  const quiet: ReminderLedgerOp[] = [];
  for (const op of plan.ledgerOps) {
    const taskId = ledgerOpTaskId(op);
    if (firing.has(taskId)) firing.set(taskId, op);
    else quiet.push(op);
  }
  const steps: { ops: readonly ReminderLedgerOp[]; fire: readonly ReminderRecord[] }[] = [];
  for (let at = 0; at < quiet.length; at += size) steps.push({ ops: quiet.slice(at, at + size), fire: [] });
  for (let at = 0; at < plan.fire.length; at += size) {
    const fire = plan.fire.slice(at, at + size);
    // Within one write the rows go in the plan's order, by task id.
    const ops = fire.flatMap((reminder) => firing.get(reminder.taskId) ?? []).sort((a, b) => (ledgerOpTaskId(a) < ledgerOpTaskId(b) ? -1 : 1));
    steps.push({ ops, fire });
  }
  return steps;
}

/**
 * The task ids of the ledger rows `after` does not know, given those `before` did not know among the same rows:
 * when `after` was made from `before` by layers (keys replaced or removed, none added), only a removed task can
 * have joined them. Null when the two maps are not so related.
 *
 *     unknownSince(byId, [], LayeredMap.over(byId, new Map(), new Set(["a"])), rows)   // ["a"] when a has a row
 */
export function unknownSince(
  before: ReadonlyMap<string, unknown>,
  unknownBefore: readonly string[],
  after: ReadonlyMap<string, unknown>,
  rows: readonly ReminderEntry[],
): string[] | null {
  const changed = changedKeys(before, after);
  if (changed === null) return null;
  const ids = unknownBefore.filter((taskId) => !after.has(taskId));
  let withRow: Set<string> | null = null;
  for (const taskId of changed) {
    if (after.has(taskId) || !before.has(taskId)) continue;
    withRow ??= new Set(rows.map((row) => row.taskId));
    if (withRow.has(taskId)) ids.push(taskId);
  }
  return ids;
}

/** The unknown task ids of a ledger after `ops` went through: a removed row leaves them, a row put for a task `known` lacks joins them. */
function unknownAfterOps(ids: readonly string[], known: ReadonlyMap<string, unknown>, ops: readonly ReminderLedgerOp[]): string[] {
  const next = new Set(ids);
  for (const op of ops) {
    const taskId = ledgerOpTaskId(op);
    if (op.kind === "reminder.remove") next.delete(taskId);
    else if (!known.has(taskId)) next.add(taskId);
  }
  return [...next];
}

/** Operations at most that withLedgerOps applies by copying the runs of rows between them. */
const FEW_OPS = 64;

function ledgerOpTaskId(op: ReminderLedgerOp): string {
  return op.kind === "reminder.upsert" ? op.entry.taskId : op.taskId;
}

function ascendingBy<T>(items: readonly T[], key: (item: T) => string): boolean {
  for (let i = 1; i < items.length; i++) if (!(key(items[i - 1]!) < key(items[i]!))) return false;
  return true;
}
