// The command runner of one window and data source: it runs named commands on the window's snapshot, shows
// their change at once, commits them in order, records their activity, announces them to the other windows
// and keeps the single undo slot. Typed text is written ahead into the failed-writes journal, so an edit
// survives a failed commit, a closed window and a crash.
//
// A run, step by step:
//  1. compute the result on the current (optimistic) snapshot; stage it when the store stages writes;
//  2. show it: a pending entry in the optimistic view, typed values in the overlay;
//  3. write typed values ahead into the journal;
//  4. commit in call order: the writes, then the activity events, then "data:changed" (so that a window that
//     refreshes on it finds the events too), then reload what changed;
//  5. on success: journal entries removed, undo slot and toast; on failure: the change leaves the view, the
//     typed text stays, an error toast offers Retry and the journal retries typed text with back-off.
import { isEmptyResult, type CommandResult, type FieldExpectation } from "../domain/commandResult";
import { classifyError, errorDetails, toastKeyFor, type ErrorCause } from "../domain/errors";
import type { IdGenerator } from "../domain/ids";
import type { Id, Instant, Task } from "../domain/model";
import type { ApplyResult, WriteOp } from "../domain/writeOps";
import { noteReplaced, notedReplacements, showsRowsAt } from "../domain/layeredMap";
import { positionsById } from "../domain/rowIndexes";
import { sameValue } from "../domain/sameValue";
import { measureSince, measureStart } from "../platform/measures";
import type { FailedWritesJournal } from "../store/stage/failedWritesJournal";
import { retryDelayMs, systemScheduler, type Scheduler } from "../store/stage/retry";
import type { RunnerBus, RunnerClock, RunnerFeedback, RunnerSource, Toast } from "./ports";
import { allowsPartialReload, partsToReload } from "./reloadParts";
import {
  emptySnapshot,
  optimisticSnapshot,
  readBasePart,
  SNAPSHOT_PARTS,
  typedKey,
  type PendingEntry,
  type Snapshot,
  type SnapshotPart,
  type TypedValue,
} from "./snapshot";
import { UndoSlot, type UndoRecord } from "./undoSlot";

export interface CommandDef<S = unknown, I = unknown> {
  state(snapshot: Snapshot): S;
  run(state: S, input: I, now: Instant, ids: IdGenerator): CommandResult;
  /** The error toast when the command fails. */
  error(input: I, snapshot: Snapshot): { key: string; params?: Record<string, unknown> };
  /** Typed text the input carries. */
  typed?(input: I): TypedValue[];
  /** A toast after success when there is no undo toast. */
  toast?(result: CommandResult, input: I): Omit<Toast, "kind"> | null;
  /** The icon of the undo toast. */
  undoIcon?(input: I): string;
  /** What shows while the commit takes longer than PROGRESS_AFTER_MS (a long delete). */
  progress?(input: I): { key: string; params?: Record<string, unknown> } | null;
}

/**
 * The performance measures of a command's stages, which the benchmarks read: the change computed (and staged),
 * the change shown (the optimistic view and everything that follows it: the read model and the screens), the
 * writes committed to the store.
 */
export const STAGE_COMPUTE = "command:compute";
export const STAGE_SHOWN = "command:shown";
export const STAGE_COMMIT = "command:commit";

/** A commit that takes longer than this shows its command's progress until it ends. */
export const PROGRESS_AFTER_MS = 400;

/** A definition of any state and input: the runner only passes them through. */
export type AnyCommandDef = CommandDef<any, any>;

export interface RunOptions {
  /** No error toast. */
  silent?: boolean;
  /** No Retry action on the error toast. */
  noRetry?: boolean;
  /** The instant to use as now. */
  at?: Instant;
  /** Called right after the change is shown. */
  onApplied?(result: CommandResult): void;
}

export type RunResult =
  | { ok: true; result?: CommandResult; slot: UndoRecord | null }
  | { ok: false; error: unknown; cause: ErrorCause; toastId: string | null };

export type UndoOutcome = { ok: true; applied: number } | { ok: false; reason: "empty" | "failed" };

export interface DataStoreState {
  snapshot: Snapshot;
  loaded: boolean;
  version: number;
}

export interface ReadBaseState extends DataStoreState {
  /** The read base shows tasks that are not committed yet. */
  optimistic: boolean;
}

export interface CommandRunnerOptions {
  source: RunnerSource | null;
  journal: FailedWritesJournal | null;
  bus: RunnerBus;
  feedback: RunnerFeedback;
  ids: IdGenerator;
  clock?: RunnerClock;
  scheduler?: Scheduler;
  log?: (line: string, ...details: unknown[]) => void;
  /** Checks a user's writes (commands and undo) before they are shown or queued; an error refuses them. */
  refuse?(writes: readonly WriteOp[]): Error | null;
}

/** What a retry of a command reuses of its first attempt. */
interface Attempt {
  result: CommandResult | null;
  journalIds: string[];
  undo: CommandResult["undo"];
}

/** A change in the optimistic view, and what its commit told. */
interface Pending extends PendingEntry {
  /** Set once committed: the parts a reload must read again before the entry can go. */
  parts?: ReadonlySet<SnapshotPart>;
  /** Set once committed, when re-reading these tasks is enough. */
  taskIds?: readonly Id[];
}

/** The inverse without the fields that changed again after the command (so an undo never overwrites them). */
function effectiveInverse(inverse: readonly WriteOp[], expectations: readonly FieldExpectation[], snapshot: Snapshot): WriteOp[] {
  const tasks = new Map(snapshot.tasks.map((task) => [task.id, task as unknown as Record<string, unknown>]));
  const changedAgain = new Map<Id, Set<string>>();
  for (const e of expectations) {
    if (sameValue(tasks.get(e.id)?.[e.field], e.written)) continue;
    let fields = changedAgain.get(e.id);
    if (!fields) changedAgain.set(e.id, (fields = new Set()));
    fields.add(e.field);
  }
  const result: WriteOp[] = [];
  for (const op of inverse) {
    const skip = op.kind === "task.update" ? changedAgain.get(op.id) : undefined;
    if (op.kind !== "task.update" || !skip) {
      result.push(op);
      continue;
    }
    const patch = Object.fromEntries(Object.entries(op.patch).filter(([field]) => !skip.has(field)));
    if (Object.keys(patch).length > 0) result.push({ ...op, patch });
  }
  return result;
}

/**
 * The entries still waiting are applied again to each new base, which makes new objects of rows already shown:
 * where such a row equals the one shown in the same place, the shown object is put back, so that the read model
 * and the screens see no change for it. `view` is the array this recompute just made over `base`.
 */
function keepShownTasks(shown: readonly Task[], base: readonly Task[], view: Task[]): void {
  if (view === base || view === shown || shown.length !== view.length) return;
  const at = notedReplacements(base, view);
  if (at === null) return;
  for (const i of at) {
    const row = view[i]!;
    const was = shown[i]!;
    if (row !== base[i] && was !== row && was.id === row.id && sameValue(was, row)) view[i] = was;
  }
}

/** The same row objects in the same order. */
function sameRows(a: readonly Task[], b: readonly Task[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function mergeScopes(a: ApplyResult["scope"], b?: ApplyResult["scope"]) {
  const union = (x: string[], y: string[] = []) => [...new Set([...x, ...y])];
  return { entities: union(a.entities, b?.entities), listIds: union(a.listIds, b?.listIds), taskIds: union(a.taskIds, b?.taskIds) };
}

export class CommandRunner {
  private readonly defs = new Map<string, CommandDef>();
  private readonly slot = new UndoSlot();
  private readonly clock: RunnerClock;
  private readonly scheduler: Scheduler;
  private readonly log: (line: string, ...details: unknown[]) => void;
  private readonly succeeded = new Set<(name: string, input: unknown, result: CommandResult) => void>();
  private readonly changed = new Set<() => void>();

  private base: Snapshot = emptySnapshot();
  private loaded = false;
  private loading: Promise<void> | null = null;
  /** Set while the base holds the live tasks alone: reads the whole task part (see loadLiveFirst). */
  private restOfTasks: (() => Promise<Task[]>) | null = null;
  private loadingLive: Promise<void> | null = null;
  private pending: Pending[] = [];
  private readonly overlay = new Map<string, { write: TypedValue; seq: number }>();
  private seq = 0;
  private version = 0;
  private dataView: Snapshot = emptySnapshot();
  private readView: Snapshot = emptySnapshot();

  /** Runs compute phases one after another, in call order. */
  private computing: Promise<unknown> = Promise.resolve();
  /** Commits one after another, in order. */
  private commits: Promise<unknown> = Promise.resolve();
  private reloads: Promise<unknown> = Promise.resolve();
  private reloadAttempt = 0;
  private reloadTimer: unknown = null;
  /** The error toast of each command, until a success replaces it. */
  private readonly errorToasts = new Map<string, string>();
  private undoToast: string | null = null;
  private disposed = false;

  constructor(private readonly options: CommandRunnerOptions) {
    this.clock = options.clock ?? { now: () => new Date().toISOString() };
    this.scheduler = options.scheduler ?? systemScheduler;
    this.log = options.log ?? ((line, ...details) => console.warn(line, ...details));
  }

  // ---- registry ----

  /** Registers commands; the returned function removes exactly these again. */
  register(defs: Record<string, AnyCommandDef>): () => void {
    const added: string[] = [];
    for (const [name, def] of Object.entries(defs)) {
      this.defs.set(name, def as CommandDef);
      added.push(name);
    }
    return () => {
      for (const name of added) if (this.defs.get(name) === (defs[name] as unknown)) this.defs.delete(name);
    };
  }

  has(name: string): boolean {
    return this.defs.has(name);
  }

  onSucceeded(listener: (name: string, input: unknown, result: CommandResult) => void): () => void {
    this.succeeded.add(listener);
    return () => this.succeeded.delete(listener);
  }

  /** Called whenever the data store or the read base changes. */
  onChange(listener: () => void): () => void {
    this.changed.add(listener);
    return () => this.changed.delete(listener);
  }

  // ---- the two stores ----

  /** Base, every pending change and the typed text. */
  get data(): DataStoreState {
    return { snapshot: this.dataView, loaded: this.loaded, version: this.version };
  }

  /** Base and the pending changes that create tasks or only set fields of tasks (a completion paints at once). */
  get readBase(): ReadBaseState {
    return { snapshot: this.readView, loaded: this.loaded || this.restOfTasks !== null, version: this.version, optimistic: this.readView !== this.base };
  }

  get undoRecord(): UndoRecord | null {
    return this.slot.current;
  }

  private recompute(): void {
    const before = this.readView;
    this.dataView = optimisticSnapshot(this.base, this.pending, this.overlay, before.tasks);
    const shown = this.pending.map(readBasePart).filter((entry): entry is PendingEntry => entry !== null);
    // With no typed text and every entry shown whole, the read base is the data store itself.
    const whole = this.overlay.size === 0 && shown.length === this.pending.length && shown.every((entry, i) => entry === this.pending[i]);
    this.readView = shown.length === 0 ? this.base : whole ? this.dataView : optimisticSnapshot(this.base, shown, undefined, before.tasks);
    keepShownTasks(before.tasks, this.base.tasks, this.readView.tasks);
    this.version++;
    for (const listener of this.changed) listener();
  }

  // ---- loading ----

  /** Loads the base the first time it is needed; a failed load is tried again by the next call. */
  load(): Promise<void> {
    if (this.loaded) return Promise.resolve();
    this.loading ??= (async () => {
      try {
        await this.loadingLive?.catch(() => undefined);
        const rest = this.restOfTasks;
        if (rest) await this.queueReload(() => this.readRestOfTasks(rest));
        else await this.readParts(new Set(SNAPSHOT_PARTS));
        this.loaded = true;
      } finally {
        this.loading = null;
      }
    })();
    return this.loading;
  }

  /**
   * Shows the live rows before the deleted tasks are read: the read base counts as loaded once they are in, and
   * `load()` (which every command waits for) reads the rest. Without a source that reads in two steps, or once
   * loaded, it is `load()`.
   */
  loadLiveFirst(): Promise<void> {
    const source = this.requireSource().snapshot;
    if (this.restOfTasks !== null) return Promise.resolve();
    if (this.loaded || !source.loadLiveFirst) return this.load();
    this.loadingLive ??= (async () => {
      try {
        const first = await source.loadLiveFirst!();
        if (this.loaded || this.disposed) return;
        this.base = first.snapshot;
        this.restOfTasks = first.tasks;
        this.recompute();
      } finally {
        this.loadingLive = null;
      }
    })();
    return this.loadingLive;
  }

  /** The whole task part in place of the live tasks, unless a read of the task part came first. */
  private async readRestOfTasks(rest: () => Promise<Task[]>): Promise<void> {
    if (this.restOfTasks !== rest || this.disposed) return;
    const tasks = await rest();
    if (this.restOfTasks !== rest) return;
    this.restOfTasks = null;
    // A store without deleted tasks (or unlisted ones read anew) answers the very rows the base holds: the base is
    // then whole as it is, and the read model and the screens have nothing to build a second time.
    if (sameRows(tasks, this.base.tasks)) return;
    this.base = { ...this.base, tasks };
    this.recompute();
  }

  /** Reads everything again. */
  reload(): Promise<void> {
    return this.queueReload(() => this.readParts(new Set(SNAPSHOT_PARTS)));
  }

  /**
   * Reads again the parts that a change to `entities` made stale. A runner that has not begun to load holds
   * nothing to bring up to date: its first load reads every part anyway.
   */
  refresh(entities: readonly string[]): Promise<void> {
    if (!this.loaded && this.loading === null && this.loadingLive === null && this.restOfTasks === null) return Promise.resolve();
    return this.queueReload(() => this.readParts(partsToReload(entities)));
  }

  private requireSource(): RunnerSource {
    if (!this.options.source) throw new Error("commands: this window has no open data source");
    return this.options.source;
  }

  private async readParts(parts: ReadonlySet<SnapshotPart>): Promise<void> {
    if (parts.size === 0 || this.disposed) return;
    const committed = this.pending.filter((entry) => entry.parts !== undefined);
    const read = await this.requireSource().snapshot.load(parts);
    this.base = { ...this.base, ...read };
    // The task part read whole: the live-only base is complete.
    if (read.tasks !== undefined) this.restOfTasks = null;
    // The entries committed before the read are in what was read, when their parts were.
    const covered = new Set(committed.filter((entry) => [...entry.parts!].every((part) => parts.has(part))));
    this.pending = this.pending.filter((entry) => !covered.has(entry));
    this.recompute();
  }

  /** Re-reads a few tasks and merges them into the base in place (new ones after their list's last task). */
  private async readTasks(entry: Pending): Promise<void> {
    if (this.disposed) return;
    const ids = entry.taskIds ?? [];
    const wanted = new Set(ids);
    const committed = this.pending.filter((e) => e.taskIds !== undefined && e.taskIds.every((id) => wanted.has(id)));
    const tasks = await this.requireSource().snapshot.loadTasks(ids);
    const byId = new Map(tasks.map((task) => [task.id, task]));
    // Known rows are replaced in their places; the cost follows the rows read, not the number of tasks.
    const index = positionsById(this.base.tasks);
    const added: Task[] = [];
    const replaced: number[] = [];
    const rows: Task[] = [];
    // A stored row that equals the one shown keeps the shown object, so that the read model and the screens
    // see no change for it and update nothing a second time.
    const shown = this.readView.tasks;
    for (const task of tasks) {
      const at = index.get(task.id);
      if (at === undefined) added.push(task);
      else {
        const current = shown[at];
        rows.push(current !== undefined && current.id === task.id && sameValue(current, task) ? current : task);
        replaced.push(at);
      }
    }
    let merged: Task[];
    if (added.length === 0 && showsRowsAt(this.base.tasks, shown, replaced, rows)) {
      // The store holds what is shown: the shown array becomes the base as it is, so that a commit allocates no
      // copy of every task and whatever was made from the shown rows still holds.
      merged = shown as Task[];
    } else {
      merged = this.base.tasks.slice();
      for (let k = 0; k < replaced.length; k++) merged[replaced[k]!] = rows[k]!;
      if (added.length === 0) noteReplaced(this.base.tasks, merged, replaced);
    }
    for (const task of added) {
      let at = merged.length;
      for (let i = merged.length - 1; i >= 0; i--) {
        if (merged[i]!.listId === task.listId) {
          at = i + 1;
          break;
        }
      }
      merged.splice(at, 0, task);
    }
    let memberships = this.base.memberships;
    // The memberships of new root tasks come from the writes themselves.
    for (const op of entry.writes) {
      if (op.kind !== "task.insert" || (op.row.parentId ?? null) !== null || !byId.has(op.row.id)) continue;
      if (memberships.some((m) => m.taskId === op.row.id && m.listId === op.row.listId)) continue;
      if (memberships === this.base.memberships) memberships = [...memberships];
      memberships.push({ taskId: op.row.id, listId: op.row.listId, order: op.listOrder ?? op.row.order ?? 0 });
    }
    this.base = { ...this.base, tasks: merged, memberships };
    this.pending = this.pending.filter((e) => !committed.includes(e));
    this.recompute();
  }

  /** Reloads run one after another; a failed one keeps the optimistic view and is tried again later. */
  private queueReload(read: () => Promise<void>): Promise<void> {
    const run = this.reloads.then(read);
    this.reloads = run.catch(() => undefined);
    return run;
  }

  private reloadAfterCommit(entry: Pending): void {
    const read = entry.taskIds !== undefined ? () => this.readTasks(entry) : () => this.readParts(entry.parts ?? new Set());
    this.queueReload(read).then(
      () => (this.reloadAttempt = 0),
      (error: unknown) => this.retryReloadLater(error),
    );
  }

  /** A failed reload keeps the optimistic view and is tried again with the back-off of failed saves. */
  private retryReloadLater(error: unknown): void {
    this.log("[commands] reload after a commit failed; keeping the optimistic view", error);
    if (this.disposed || this.reloadTimer !== null) return;
    this.reloadTimer = this.scheduler.setTimeout(() => {
      this.reloadTimer = null;
      const stale = new Set<SnapshotPart>();
      for (const entry of this.pending) for (const part of entry.parts ?? []) stale.add(part);
      this.queueReload(() => this.readParts(stale)).then(
        () => (this.reloadAttempt = 0),
        (again: unknown) => this.retryReloadLater(again),
      );
    }, retryDelayMs(this.reloadAttempt++));
  }

  // ---- running ----

  /**
   * Runs a registered command.
   *
   * @example
   *   const outcome = await runner.run("task.edit", { taskId, field: "title", value: "Buy milk" });
   */
  run(name: string, input: unknown, options: RunOptions = {}): Promise<RunResult> {
    return this.runAttempt(name, input, options, null);
  }

  private async runAttempt(name: string, input: unknown, options: RunOptions, attempt: Attempt | null): Promise<RunResult> {
    const def = this.defs.get(name);
    if (!def) throw new Error(`commands: unknown command ${name}`);
    const source = this.requireSource();

    // Steps 1 and 2, in call order: each command computes on what the earlier ones showed.
    type Computed = { failed: RunResult } | { empty: CommandResult } | { committed: Promise<RunResult> };
    const compute = async (): Promise<Computed> => {
      try {
        await this.load();
      } catch (error) {
        return { failed: this.fail(name, def, input, error, options, attempt) };
      }
      const computeFrom = measureStart();
      const snapshot = this.dataView;
      const now = options.at ?? this.clock.now();
      let result: CommandResult | undefined;
      let staged = true;
      try {
        const ran = attempt?.result ?? def.run(def.state(snapshot), input, now, this.options.ids);
        // A refused change keeps none of its typed text on screen: it was not saved.
        const refusal = isEmptyResult(ran) ? null : this.options.refuse?.(ran.writes);
        if (refusal) throw refusal;
        result = ran;
        if (!isEmptyResult(result) && source.stage) {
          staged = source.stage(result.writes, { now, origin: "command", ...(result.commitStamp ? { stamp: result.commitStamp } : {}) });
        }
      } catch (error) {
        if (result) this.putTyped(def.typed?.(input) ?? [], ++this.seq);
        return { failed: this.fail(name, def, input, error, options, attempt) };
      }
      if (isEmptyResult(result)) return { empty: result };
      measureSince(STAGE_COMPUTE, computeFrom);
      const typed = def.typed?.(input) ?? [];
      const seq = ++this.seq;
      let entry: Pending | null = null;
      if (staged) {
        entry = { seq, patches: result.patches ?? [], writes: result.writes, now };
        this.pending.push(entry);
        this.putTyped(typed, seq);
        const shownFrom = measureStart();
        this.recompute();
        measureSince(STAGE_SHOWN, shownFrom);
        options.onApplied?.(result);
      }
      // Step 3: typed text ahead into the journal (the journal appends in call order). Steps 4 and 5: the
      // commit takes its place behind the earlier ones now, so commits keep the order of the commands.
      const journalIds = attempt?.journalIds ? Promise.resolve(attempt.journalIds) : this.writeAhead(typed);
      const step = { result, entry, typed, now };
      const undo = attempt?.undo ?? result.undo;
      const committed = this.commits.then(async () => {
        const thisAttempt: Attempt = { result: source.stage ? result : null, journalIds: await journalIds, undo };
        return this.commit(name, def, input, options, step, thisAttempt);
      });
      this.commits = committed.catch(() => undefined);
      return { committed };
    };
    const computed = this.computing.then(compute);
    this.computing = computed.catch(() => undefined);
    const step = await computed;
    if ("failed" in step) return step.failed;
    if ("empty" in step) return { ok: true, result: step.empty, slot: this.slot.current };
    return step.committed;
  }

  private putTyped(typed: readonly TypedValue[], seq: number): void {
    for (const write of typed) this.overlay.set(typedKey(write), { write, seq });
  }

  private async writeAhead(typed: readonly TypedValue[]): Promise<string[]> {
    const journal = this.options.journal;
    if (!journal) return [];
    const ids: string[] = [];
    for (const write of typed) {
      if (write.entity !== "task") continue;
      try {
        ids.push(await journal.writeAhead({ entity: "task", entityId: write.entityId, field: write.field, value: write.value }));
      } catch (error) {
        this.log("[commands] typed text could not be written ahead", error);
      }
    }
    return ids;
  }

  private async commit(
    name: string,
    def: CommandDef,
    input: unknown,
    options: RunOptions,
    step: { result: CommandResult; entry: Pending | null; typed: TypedValue[]; now: Instant },
    attempt: Attempt,
  ): Promise<RunResult> {
    const source = this.requireSource();
    const { result, entry, now } = step;
    let written: ApplyResult;
    const endProgress = this.showProgressLater(name, def.progress?.(input) ?? null);
    const commitFrom = measureStart();
    try {
      written = await source.apply(result.writes, { now, origin: "command", stamp: result.commitStamp ?? now });
      measureSince(STAGE_COMMIT, commitFrom);
    } catch (error) {
      endProgress();
      return this.commitFailed(name, def, input, options, step, attempt, error);
    }
    endProgress();
    // The typed values of this change are in the store now.
    for (const [key, typed] of this.overlay) if (entry && typed.seq === entry.seq) this.overlay.delete(key);

    let events: ApplyResult | undefined;
    if (result.events.length > 0) {
      try {
        events = await source.apply(result.events, { now, origin: "command" });
      } catch (error) {
        this.log("activity events not recorded", error);
      }
    }
    // Announced only now, so that a window refreshing on it finds the events as well.
    this.options.bus.emit("data:changed", mergeScopes(written.scope, events?.scope));

    if (entry) {
      const liveRootOrders = (listId: Id) =>
        this.base.tasks.filter((t) => t.listId === listId && t.parentId === null && t.deletedAt === null).map((t) => t.order);
      // The rows a deletion tombstoned are re-read with the tasks it names.
      const touched = [...new Set([...written.scope.taskIds, ...(written.tombstoned.tasks ?? [])])];
      if (allowsPartialReload(result.writes, liveRootOrders, touched)) entry.taskIds = touched;
      entry.parts = partsToReload(written.scope.entities);
      if (entry.taskIds === undefined && entry.parts.size === 0) {
        this.pending = this.pending.filter((e) => e !== entry);
        this.recompute();
      } else {
        this.reloadAfterCommit(entry);
      }
    } else {
      this.reloadAfterCommit({ seq: ++this.seq, patches: [], writes: result.writes, now, parts: partsToReload(written.scope.entities) });
    }

    for (const id of attempt.journalIds) {
      await this.options.journal?.committed(id).catch((error: unknown) => this.log("[commands] journal entry not removed after its commit", error));
    }
    if (result.writes.length > 0 || result.events.length > 0) {
      for (const listener of this.succeeded) listener(name, input, result);
    }

    const replacing = this.errorToasts.get(name);
    this.errorToasts.delete(name);
    if (options.silent && replacing !== undefined) {
      this.options.feedback.show({ kind: "info", key: "common.saved", group: `cmd:${name}`, replaces: replacing });
      return { ok: true, result, slot: this.slot.current };
    }
    let record: UndoRecord | null = null;
    if (result.clearsUndoSlot) {
      this.clearUndo();
    } else if (attempt.undo) {
      record = {
        id: this.slot.nextId(),
        labelKey: attempt.undo.labelKey,
        labelParams: attempt.undo.labelParams ?? {},
        inverse: attempt.undo.inverse,
        fieldExpectations: attempt.undo.fieldExpectations,
        createdAt: now,
      };
      this.slot.set(record);
    }
    if (record && this.slot.current === record && record.labelKey !== null) {
      this.undoToast = this.options.feedback.show({
        kind: "info",
        key: record.labelKey,
        params: record.labelParams,
        group: "undo",
        ...(def.undoIcon ? { icon: def.undoIcon(input) } : {}),
        action: {
          key: "common.undo",
          run: () => {
            if (this.slot.current === record) void this.undo();
          },
        },
        ...(replacing !== undefined ? { replaces: replacing } : {}),
      });
    } else {
      const toast = def.toast?.(result, input);
      if (toast) this.options.feedback.show({ kind: "info", ...toast, ...(replacing !== undefined ? { replaces: replacing } : {}) });
      else if (replacing !== undefined) this.options.feedback.show({ kind: "info", key: "common.saved", group: `cmd:${name}`, replaces: replacing });
    }
    return { ok: true, result, slot: this.slot.current };
  }

  /** Shows the progress of a commit once it has taken PROGRESS_AFTER_MS; answers how to end it. */
  private showProgressLater(name: string, progress: { key: string; params?: Record<string, unknown> } | null): () => void {
    if (!progress) return () => undefined;
    let toast: string | null = null;
    const timer = this.scheduler.setTimeout(() => {
      toast = this.options.feedback.show({ kind: "info", ...progress, group: `cmd:${name}:progress` });
    }, PROGRESS_AFTER_MS);
    return () => {
      this.scheduler.clearTimeout(timer);
      if (toast !== null) this.options.feedback.dismiss(toast);
    };
  }

  private async commitFailed(
    name: string,
    def: CommandDef,
    input: unknown,
    options: RunOptions,
    step: { entry: Pending | null; typed: TypedValue[] },
    attempt: Attempt,
    error: unknown,
  ): Promise<RunResult> {
    // The change leaves the view; its typed text stays on screen until it commits.
    if (step.entry) this.pending = this.pending.filter((e) => e !== step.entry);
    if (!step.entry) this.putTyped(step.typed, ++this.seq);
    this.recompute();
    const failed = this.fail(name, def, input, error, options, attempt);
    const journal = this.options.journal;
    if (journal && attempt.journalIds.length > 0) {
      const stored = new Set((await journal.entries().catch(() => [])).map((entry) => entry.id));
      for (const id of attempt.journalIds) {
        // A quiet retry that fails again is already waiting for its next turn.
        if (!stored.has(id) || journal.retrying().includes(id)) continue;
        journal.scheduleRetry(id, async () => (await this.runAttempt(name, input, { ...options, silent: true, noRetry: true }, attempt)).ok);
      }
    }
    return failed;
  }

  /** The error toast of a failed command, and the failed run result. */
  private fail(name: string, def: CommandDef, input: unknown, error: unknown, options: RunOptions, attempt: Attempt | null): RunResult {
    const cause = classifyError(error);
    if (options.silent) return { ok: false, error, cause, toastId: null };
    const message = def.error(input, this.dataView);
    const previous = this.errorToasts.get(name);
    const toastId = this.options.feedback.show({
      kind: "error",
      key: toastKeyFor(error, message.key),
      ...(message.params ? { params: message.params } : {}),
      group: `cmd:${name}`,
      details: errorDetails(error),
      ...(options.noRetry
        ? {}
        : { action: { key: "common.retry", run: () => void this.runAttempt(name, input, options, attempt) } }),
      ...(previous !== undefined ? { replaces: previous } : {}),
    });
    this.errorToasts.set(name, toastId);
    return { ok: false, error, cause, toastId };
  }

  // ---- undo ----

  /** Undoes the change in the slot, except the fields that changed again since. */
  async undo(): Promise<UndoOutcome> {
    const record = this.slot.take();
    if (!record) return { ok: false, reason: "empty" };
    const source = this.requireSource();
    const inverse = effectiveInverse(record.inverse, record.fieldExpectations, this.dataView);
    if (inverse.length === 0) {
      this.dismissUndoToast();
      return { ok: true, applied: 0 };
    }
    const refusal = this.options.refuse?.(inverse);
    if (refusal) {
      this.dismissUndoToast();
      this.options.feedback.show({ kind: "error", key: toastKeyFor(refusal, "save.failed"), group: "undo" });
      return { ok: false, reason: "failed" };
    }
    const now = this.clock.now();
    const failed = (): UndoOutcome => {
      this.slot.restore(record);
      this.options.feedback.show({ kind: "error", key: "save.failed", group: "undo", action: { key: "common.retry", run: () => void this.undo() } });
      return { ok: false, reason: "failed" };
    };
    let staged = true;
    try {
      if (source.stage) staged = source.stage(inverse, { now, origin: "undo" });
    } catch {
      return failed();
    }
    const entry: Pending = { seq: ++this.seq, patches: [], writes: inverse, now };
    if (staged) {
      this.pending.push(entry);
      this.recompute();
    }
    const committed = this.commits.then(async (): Promise<UndoOutcome> => {
      let written: ApplyResult;
      try {
        written = await source.apply(inverse, { now, origin: "undo" });
      } catch {
        this.pending = this.pending.filter((e) => e !== entry);
        this.recompute();
        return failed();
      }
      this.options.bus.emit("data:changed", mergeScopes(written.scope));
      entry.parts = partsToReload(written.scope.entities);
      if (!staged) this.pending.push(entry);
      this.reloadAfterCommit(entry);
      this.undoToast = this.options.feedback.show({ kind: "info", key: "toast.undone", group: "undo", ...(this.undoToast ? { replaces: this.undoToast } : {}) });
      return { ok: true, applied: inverse.length };
    });
    this.commits = committed.catch(() => undefined);
    return committed;
  }

  private dismissUndoToast(): void {
    this.options.feedback.dismissGroup("undo");
    this.undoToast = null;
  }

  /** Empties the slot and dismisses its toasts. */
  clearUndo(): void {
    this.slot.clear();
    this.dismissUndoToast();
  }

  // ---- flushing and disposing ----

  /**
   * Resolves once no run is being computed, committed or read back, runs started meanwhile included: background
   * writers wait for it between their steps, so that a user's command does not queue behind them.
   */
  async idle(): Promise<void> {
    for (;;) {
      const { computing, commits, reloads } = this;
      await Promise.all([computing, commits, reloads]);
      if (computing === this.computing && commits === this.commits && reloads === this.reloads) return;
    }
  }

  /** Waits for every commit; fails when typed text is still waiting for its commit. */
  async flush(): Promise<void> {
    await this.commits;
    const journalled = this.options.journal ? await this.options.journal.count() : 0;
    if (this.overlay.size > 0 || journalled > 0) throw new Error("pending typed text has not committed");
  }

  dispose(): void {
    this.disposed = true;
    if (this.reloadTimer !== null) this.scheduler.clearTimeout(this.reloadTimer);
    this.slot.clear();
    this.changed.clear();
    this.succeeded.clear();
    this.pending = [];
    this.overlay.clear();
    this.base = emptySnapshot();
    this.dataView = this.readView = this.base;
  }
}
