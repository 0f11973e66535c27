// Which reminders are due now. A pure function of the tasks, the reminder preferences, the ledger of what this
// device already fired and the time: it returns the reminders to deliver and the ledger operations that must be
// written before any of them is delivered, so that each reminder fires exactly once per fire signature across
// restarts, sleep and missed runs.
import { kNumber, kValue } from "../config/k";
import { endOfDay, instantAt, isLocalTime, localZone, MS_PER_MINUTE, toMs, type Zone } from "../domain/dates";
import type { ReminderEntry } from "../domain/localRecords";
import type { Id, Instant, TaskStatus } from "../domain/model";
import { changedKeys } from "../domain/layeredMap";
import { fireSignature, fireTime } from "../domain/reminderFire";
import type { WriteOp } from "../domain/writeOps";
import { drained, paced } from "./steps";

/** What the planner reads of a task (deleted tasks included). */
export interface ReminderTaskView {
  id: Id;
  title: string;
  status: TaskStatus;
  dueDate: string | null;
  dueTime: string | null;
  reminderOffsetMin: number | null;
  deletedAt: Instant | null;
  /** The task is not plainly visible: its lists are locked, or the user no longer has access to it. */
  locked: boolean;
}

/** The reminder preferences, as stored; an `allDayReminderTime` that is not a time of day reads as the default. */
export interface ReminderSettings {
  dueReminders: boolean;
  allDayReminderTime: string;
  notifPausedUntil: string | null;
}

export type ReminderKind = "first" | "snooze";

/** A reminder to deliver. */
export interface ReminderRecord {
  taskId: Id;
  kind: ReminderKind;
  notificationId: number;
  signature: string;
  /** When it was due: the fire time of a "first" reminder, the end of the snooze of a "snooze" one. */
  fireAt: Instant;
  /** The due date, or "" when none. */
  dueDate: string;
  dueTime: string | null;
  /** The task's due instant lies before the time of planning. */
  overdue: boolean;
  locked: boolean;
  /** Null while the task is locked. */
  title: string | null;
}

export type ReminderLedgerOp = Extract<WriteOp, { kind: "reminder.upsert" | "reminder.remove" }>;

export interface ReminderPlanInput {
  tasks: readonly ReminderTaskView[];
  settings: ReminderSettings;
  /** Every ledger row. */
  ledger: readonly ReminderEntry[];
  now: Instant;
  zone?: Zone;
  /**
   * Tasks whose rows exist but could not be read. Their ledger rows stay as they are, so that they do not fire
   * a second time once readable again.
   */
  unreadableTaskIds?: Iterable<Id>;
}

export interface ReminderPlan {
  /** Sorted by `fireAt` as text, then by task id. */
  fire: ReminderRecord[];
  /** At most one per task, sorted by task id. */
  ledgerOps: ReminderLedgerOp[];
  paused: boolean;
  /** Always empty: reminders are delivered by polling, never scheduled with the system. */
  schedule: [];
  cancel: [];
}

const FIRST_ID_MASK = 0x3fffffff;
const SNOOZE_ID_BIT = 0x40000000;

/**
 * The notification id of a task's reminder: stable per task and kind, "first" ids below 2^30 and "snooze" ids
 * from 2^30 up to 2^31 − 1, so that a snooze never replaces the first notification of another task.
 *
 *     notificationIdOf("task_1", "snooze"); // same number on every run and device
 */
export function notificationIdOf(taskId: string, kind: ReminderKind): number {
  let hash = 5381;
  for (let i = 0; i < taskId.length; i++) hash = (Math.imul(hash, 33) + taskId.charCodeAt(i)) | 0;
  const id = hash & FIRST_ID_MASK;
  return kind === "snooze" ? id | SNOOZE_ID_BIT : id;
}

/** The all-day reminder time to use: the stored one when it is a time of day, else the default. */
export function allDayTimeOf(settings: ReminderSettings): string {
  return isLocalTime(settings.allDayReminderTime) ? settings.allDayReminderTime : String(kValue("allDayReminderTime"));
}

function isPaused(pausedUntil: string | null, nowMs: number): boolean {
  if (pausedUntil === null) return false;
  const until = Date.parse(pausedUntil);
  return Number.isFinite(until) && until > nowMs;
}

function dueInstantOf(task: ReminderTaskView, zone: Zone, at: typeof instantAt): number {
  const date = task.dueDate!;
  return task.dueTime === null ? endOfDay(date, zone) : at(date, task.dueTime, zone);
}

/** `instantAt` remembered per day and time for one run: thousands of tasks share a few hundred of them. */
function memoisedInstantAt(): typeof instantAt {
  const known = new Map<string, number>();
  return (date, time, zone) => {
    const key = `${date} ${time}`;
    let value = known.get(key);
    if (value === undefined) known.set(key, (value = instantAt(date, time, zone)));
    return value;
  };
}

function byText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * Plans one reminder run.
 *
 *     const plan = planReminders({ tasks, settings, ledger, now: new Date().toISOString() });
 *     await writeLedger(plan.ledgerOps); // before delivering anything
 *     for (const reminder of plan.fire) deliver(reminder, plan.paused);
 */
export function planReminders(input: ReminderPlanInput): ReminderPlan {
  return planOver(input, input.tasks, null);
}

/** Where a plan records the tasks that asked for nothing, and the time from which each may ask again. */
interface QuietNotes {
  /** Task id → the instant (ms) from which the task may come due; Infinity when only a change can wake it. */
  quiet: Map<Id, number>;
  /**
   * The tasks that fired or asked for a ledger write, each with the row it asked for (null: no row) and the instant
   * (ms) from which it may ask again once that row is in the ledger. Planned again on the next run unless the row is
   * there as asked and the task's view is the same.
   */
  loud: Map<Id, { row: ReminderEntry | null; from: number }>;
}

function planOver(input: Omit<ReminderPlanInput, "tasks">, tasks: Iterable<ReminderTaskView>, notes: QuietNotes | null): ReminderPlan {
  return drained(planSteps(input, tasks, notes, Infinity));
}

/** The plan of `tasks`, stopping after every `every` tasks. */
function* planSteps(input: Omit<ReminderPlanInput, "tasks">, tasks: Iterable<ReminderTaskView>, notes: QuietNotes | null, every: number): Generator<void, ReminderPlan, void> {
  const zone = input.zone ?? localZone;
  const nowMs = toMs(input.now);
  const now = new Date(nowMs).toISOString();
  const allDayTime = allDayTimeOf(input.settings);
  const remindersOn = input.settings.dueReminders;
  const at = memoisedInstantAt();

  const rows = new Map<Id, ReminderEntry>();
  for (const row of input.ledger) rows.set(row.taskId, row);
  const seen = new Set<Id>(input.unreadableTaskIds ?? []);
  // A later operation for a task replaces an earlier one.
  const ops = new Map<Id, ReminderLedgerOp>();
  const fire: ReminderRecord[] = [];
  const quiet = (taskId: Id, from: number) => notes?.quiet.set(taskId, from);
  // A written row settles the task: with its row so, the task asks for nothing before `from`.
  const upsert = (taskId: Id, fireSignature: string, firedAt: Instant | null, snoozedUntil: Instant | null, from: number) => {
    const entry = { taskId, fireSignature, firedAt, snoozedUntil };
    ops.set(taskId, { kind: "reminder.upsert", entry });
    notes?.loud.set(taskId, { row: entry, from });
  };
  const record = (task: ReminderTaskView, kind: ReminderKind, signature: string, fireAt: Instant): ReminderRecord => ({
    taskId: task.id,
    kind,
    notificationId: notificationIdOf(task.id, kind),
    signature,
    fireAt,
    dueDate: task.dueDate ?? "",
    dueTime: task.dueTime,
    overdue: dueInstantOf(task, zone, at) < nowMs,
    locked: task.locked,
    title: task.locked ? null : task.title,
  });

  let count = 0;
  for (const task of tasks) {
    if (++count > every) {
      count = 1;
      yield;
    }
    seen.add(task.id);
    const row = rows.get(task.id);
    const live = task.status !== "done" && task.deletedAt === null;
    const signature = live ? fireSignature(task, allDayTime) : null;
    if (signature === null) {
      if (row) {
        ops.set(task.id, { kind: "reminder.remove", taskId: task.id });
        notes?.loud.set(task.id, { row: null, from: Infinity });
      } else quiet(task.id, Infinity);
      continue;
    }
    const changed = !row || row.fireSignature !== signature;
    if (changed || row.firedAt === null) {
      // Every task with a signature has a fire time; it is computed only where it decides something.
      const fireAt = fireTime(task, allDayTime, zone, at)!;
      if (fireAt > nowMs) {
        if (changed) upsert(task.id, signature, null, null, fireAt);
        else quiet(task.id, fireAt);
      } else {
        if (remindersOn) fire.push(record(task, "first", signature, new Date(fireAt).toISOString()));
        upsert(task.id, signature, now, null, Infinity);
      }
      continue;
    }
    if (row.snoozedUntil === null) {
      quiet(task.id, Infinity);
      continue;
    }
    const snoozedUntil = Date.parse(row.snoozedUntil);
    if (snoozedUntil > nowMs) {
      quiet(task.id, snoozedUntil);
      continue;
    }
    if (remindersOn) fire.push(record(task, "snooze", signature, row.snoozedUntil));
    upsert(task.id, signature, row.firedAt, null, Infinity);
  }
  for (const taskId of rows.keys()) {
    if (!seen.has(taskId)) ops.set(taskId, { kind: "reminder.remove", taskId });
  }

  fire.sort((a, b) => byText(a.fireAt, b.fireAt) || byText(a.taskId, b.taskId));
  const ledgerOps = [...ops.entries()].sort((a, b) => byText(a[0], b[0])).map(([, op]) => op);
  return { fire, ledgerOps, paused: isPaused(input.settings.notifPausedUntil, nowMs), schedule: [], cancel: [] };
}

function sameEntry(a: ReminderEntry | undefined, b: ReminderEntry | null): boolean {
  return b === null ? a === undefined : sameRow(a, b);
}

function sameRow(a: ReminderEntry | undefined, b: ReminderEntry): boolean {
  return a === b || (a !== undefined && a.fireSignature === b.fireSignature && a.firedAt === b.firedAt && a.snoozedUntil === b.snoozedUntil);
}

/**
 * Plans runs one after another over a map of tasks that changes a few tasks at a time. A task that asked for
 * nothing in the last run asks for nothing again until its view or its ledger row changes or its time comes, and
 * neither does one whose view is the same and whose ledger row is now the one it asked for; so a run plans only the
 * tasks that changed or came due, the ones whose asked-for row is not in the ledger, and the ledger rows without a
 * task; its plan is the one `planReminders` makes over every task. A map not made from the last one by
 * `LayeredMap.over`, or other preferences or zone, makes a run over every task.
 *
 *     const planner = new ReminderPlanner();
 *     const plan = planner.plan({ byId, settings, ledger, now, zone });
 */
export class ReminderPlanner {
  private last: {
    byId: ReadonlyMap<Id, ReminderTaskView>;
    basis: string;
    zone: Zone;
    ledger: readonly ReminderEntry[];
    /** The ledger rows whose task is not among the tasks. */
    unknown: Set<Id>;
    notes: QuietNotes;
    /** No quiet task may come due before this instant (ms). */
    nextWake: number;
  } | null = null;

  plan(input: Omit<ReminderPlanInput, "tasks"> & { byId: ReadonlyMap<Id, ReminderTaskView> }): ReminderPlan {
    return drained(this.steps(input, Infinity));
  }

  /**
   * The same plan, made in steps of at most `every` tasks with `pause()` awaited between two: a run over tens of
   * thousands of tasks leaves the page's main thread now and then. The inputs must not change meanwhile.
   */
  planPaced(input: Omit<ReminderPlanInput, "tasks"> & { byId: ReadonlyMap<Id, ReminderTaskView> }, every: number, pause: () => Promise<void>): Promise<ReminderPlan> {
    return paced(this.steps(input, every), pause);
  }

  private *steps(input: Omit<ReminderPlanInput, "tasks"> & { byId: ReadonlyMap<Id, ReminderTaskView> }, every: number): Generator<void, ReminderPlan, void> {
    const { byId, ledger } = input;
    const zone = input.zone ?? localZone;
    const basis = `${allDayTimeOf(input.settings)}\u0000${input.settings.dueReminders}`;
    const nowMs = toMs(input.now);
    const last = this.last;
    const changed = last && last.basis === basis && last.zone === zone ? changedKeys(last.byId, byId) : null;
    // A run that fails half-way leaves its notes half-made: the next run then plans every task.
    this.last = null;
    if (last === null || changed === null) {
      const notes: QuietNotes = { quiet: new Map(), loud: new Map() };
      const plan = yield* planSteps(input, byId.values(), notes, every);
      const unknown = new Set<Id>();
      for (const row of ledger) if (!byId.has(row.taskId)) unknown.add(row.taskId);
      this.last = { byId, basis, zone, ledger, unknown, notes, nextWake: earliest(notes.quiet.values()) };
      return plan;
    }
    // The tasks to plan again: those whose view is another object than last time (a layer names more keys than
    // the last change touched), ...
    const again = new Set<Id>();
    for (const taskId of changed) {
      const task = byId.get(taskId);
      if (task === undefined || task !== last.byId.get(taskId)) again.add(taskId);
    }
    // ... those that asked for something or whose ledger row changed, unless its view is the same and its row is
    // now the one it asked for: it then asks for nothing until its time comes ...
    const touched = new Set<Id>(last.notes.loud.keys());
    const written = ledger === last.ledger ? null : ledgerWrites.get(ledger);
    if (written !== undefined && written !== null && written.before === last.ledger) for (const taskId of written.taskIds) touched.add(taskId);
    else changedRows(last.ledger, ledger, touched);
    const { quiet } = last.notes;
    let nextWake = last.nextWake;
    const rowOf = ledgerRowFinder(ledger);
    for (const taskId of touched) {
      if (again.has(taskId)) continue;
      const asked = last.notes.loud.get(taskId);
      if (asked !== undefined && sameEntry(rowOf(taskId), asked.row)) {
        quiet.set(taskId, asked.from);
        if (asked.from < nextWake) nextWake = asked.from;
      } else again.add(taskId);
    }
    // ... and those whose time came.
    if (nowMs >= nextWake) {
      nextWake = Infinity;
      for (const [taskId, from] of quiet) {
        if (from <= nowMs) again.add(taskId);
        else if (from < nextWake) nextWake = from;
      }
    }
    const tasks: ReminderTaskView[] = [];
    for (const taskId of again) {
      quiet.delete(taskId);
      const task = byId.get(taskId);
      if (task) tasks.push(task);
    }
    // A row whose task is gone was so last time, or its task went or the row came since (and is planned again).
    const rows = rowsOfTasks(ledger, again, last.unknown);
    const unknown = new Set<Id>();
    for (const row of rows) if (!byId.has(row.taskId)) unknown.add(row.taskId);
    const notes: QuietNotes = { quiet, loud: new Map() };
    const fresh = new Map<Id, number>();
    const plan = yield* planSteps({ ...input, ledger: rows }, tasks, { quiet: fresh, loud: notes.loud }, every);
    for (const [taskId, from] of fresh) quiet.set(taskId, from);
    this.last = { byId, basis, zone, ledger, unknown, notes, nextWake: Math.min(nextWake, earliest(fresh.values())) };
    return plan;
  }
}

/** Ledgers found (or made) ordered by task id, each id once: rows are then found by halving. */
const orderedLedgers = new WeakSet<readonly ReminderEntry[]>();

/** Ledgers made from another by one write, with the task ids of the rows that write put or dropped. */
const ledgerWrites = new WeakMap<readonly ReminderEntry[], { before: readonly ReminderEntry[]; taskIds: readonly Id[] }>();

/**
 * Notes that `after` is the ledger `before` with the rows of `taskIds` put or dropped (every other row the same
 * object), and whether it is ordered by task id, so that the next run looks at those rows alone. Neither array may
 * change after this. Only one write back is followed: the note of `before` is forgotten, so that a chain of ledgers
 * does not keep every one of them.
 *
 *     const next = withLedgerOps(rows, ops); noteLedgerWrite(rows, next, ops.map(taskIdOf), true);
 */
export function noteLedgerWrite(before: readonly ReminderEntry[], after: readonly ReminderEntry[], taskIds: readonly Id[], ordered: boolean): void {
  if (before === after) return;
  ledgerWrites.delete(before);
  ledgerWrites.set(after, { before, taskIds });
  if (ordered) orderedLedgers.add(after);
}

/** Whether the rows are ordered by task id, each id once; remembered per array. */
export function ascending(rows: readonly ReminderEntry[]): boolean {
  if (orderedLedgers.has(rows)) return true;
  for (let i = 1; i < rows.length; i++) if (!(rows[i - 1]!.taskId < rows[i]!.taskId)) return false;
  orderedLedgers.add(rows);
  return true;
}

/**
 * Where `taskId`'s row is, or would go, in `rows` ordered by task id (the code units' order), searching from
 * `from` on: the first place whose task id is not before it.
 */
export function ledgerIndexOf(rows: readonly ReminderEntry[], taskId: Id, from = 0): number {
  let low = from;
  let high = rows.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (rows[middle]!.taskId < taskId) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** Finds a task's row in `ledger`: by halving when the rows are ordered by task id, else through a map made once. */
function ledgerRowFinder(ledger: readonly ReminderEntry[]): (taskId: Id) => ReminderEntry | undefined {
  let find: ((taskId: Id) => ReminderEntry | undefined) | null = null;
  const halving = (taskId: Id) => {
    const low = ledgerIndexOf(ledger, taskId);
    return low < ledger.length && ledger[low]!.taskId === taskId ? ledger[low] : undefined;
  };
  return (taskId) => {
    if (find === null) {
      const byTask = ascending(ledger) ? null : new Map(ledger.map((row) => [row.taskId, row]));
      find = byTask === null ? halving : (id) => byTask.get(id);
    }
    return find(taskId);
  };
}

/** The rows of `ledger` whose task is among `a` or `b`, in the ledger's order. */
function rowsOfTasks(ledger: readonly ReminderEntry[], a: ReadonlySet<Id>, b: ReadonlySet<Id>): ReminderEntry[] {
  if (!orderedLedgers.has(ledger) || a.size + b.size > ledger.length >> 4) return ledger.filter((row) => a.has(row.taskId) || b.has(row.taskId));
  const at: number[] = [];
  const find = (taskId: Id) => {
    const low = ledgerIndexOf(ledger, taskId);
    if (low < ledger.length && ledger[low]!.taskId === taskId) at.push(low);
  };
  for (const taskId of a) find(taskId);
  for (const taskId of b) if (!a.has(taskId)) find(taskId);
  return at.sort((x, y) => x - y).map((i) => ledger[i]!);
}

/**
 * Adds to `into` the task ids whose ledger row differs between `before` and `after` (added, removed or changed).
 * The store hands the rows over ordered by task id, so the two are walked side by side; rows in another order are
 * paired by id.
 */
function changedRows(before: readonly ReminderEntry[], after: readonly ReminderEntry[], into: Set<Id>): void {
  // The same rows (a ledger kept between runs) differ nowhere.
  if (before === after) return;
  if (ascending(before) && ascending(after)) {
    let i = 0;
    let j = 0;
    while (i < before.length && j < after.length) {
      const a = before[i]!;
      const b = after[j]!;
      if (a.taskId === b.taskId) {
        if (!sameRow(a, b)) into.add(b.taskId);
        i++;
        j++;
      } else if (a.taskId < b.taskId) {
        into.add(a.taskId);
        i++;
      } else {
        into.add(b.taskId);
        j++;
      }
    }
    for (; i < before.length; i++) into.add(before[i]!.taskId);
    for (; j < after.length; j++) into.add(after[j]!.taskId);
    return;
  }
  const was = new Map<Id, ReminderEntry>();
  for (const row of before) was.set(row.taskId, row);
  const now = new Map<Id, ReminderEntry>();
  for (const row of after) now.set(row.taskId, row);
  for (const [taskId, row] of now) if (!sameRow(was.get(taskId), row)) into.add(taskId);
  for (const taskId of was.keys()) if (!now.has(taskId)) into.add(taskId);
}

function earliest(values: Iterable<number>): number {
  let min = Infinity;
  for (const value of values) if (value < min) min = value;
  return min;
}

/**
 * The ledger write of a snooze: the shown reminder counts as fired now and returns once the snooze ends.
 *
 *     await store.apply([snoozeOp(reminder.taskId, reminder.signature, now)], { system: true });
 */
export function snoozeOp(taskId: Id, signature: string, now: Instant): ReminderLedgerOp {
  const nowMs = toMs(now);
  return {
    kind: "reminder.upsert",
    entry: {
      taskId,
      fireSignature: signature,
      firedAt: new Date(nowMs).toISOString(),
      snoozedUntil: new Date(nowMs + kNumber("snoozeMin") * MS_PER_MINUTE).toISOString(),
    },
  };
}
