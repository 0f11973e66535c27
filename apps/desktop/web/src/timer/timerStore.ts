// The timer store of one window: the device timer row and the per-task totals as last read, the timer commands
// run one after another on them, and the machine events (launch, heartbeat, idle) applied only to the timer
// they were computed for. Other windows' changes arrive as "data:changed".
import type { TimerState } from "../domain/localRecords";
import type { Id, Instant } from "../domain/model";
import type { TimerConsequences } from "./commands";
import type { TimerEvent } from "./machine";

export interface TimerStoreState {
  timer: TimerState | null;
  /** Seconds of live entries per task. */
  entries: Readonly<Record<Id, number>>;
  deviceId: string;
  loaded: boolean;
  /** Set after a start that stopped another task's timer. */
  moved: { from: Id; to: Id } | null;
  autoWip: Id | null;
}

/** Which running timer a machine event was computed for. */
export interface TimerGuard {
  taskId: Id;
  sessionStartedAt: Instant;
  segmentStartedAt: Instant | null;
}

export type TimerRun = { ok: true; consequences: TimerConsequences | null } | { ok: false };

export interface TimerStoreOptions {
  deviceId: string;
  readTimer(): Promise<TimerState | null>;
  readTotals(): Promise<Map<Id, number>>;
  /** Runs a registered command (the command runner's run). */
  runCommand(name: string, input: unknown, options: { at: Instant; silent?: boolean; noRetry?: boolean }): Promise<{ ok: boolean; result?: { consequences?: Record<string, unknown> } }>;
  /** Listens to the window bus's "data:changed". */
  onDataChanged(handler: (fields: { entities?: readonly string[] }) => void): () => void;
  /** Shows a success notice. */
  notify(key: string, params: Record<string, unknown>): void;
  /** A task's title for the notices. */
  titleOf(taskId: Id): string;
  /** Minutes as hours and minutes in the user's language. */
  formatMinutes(minutes: number): string;
  now(): number;
  log(line: string): void;
  setTimeout?: (run: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

const HEARTBEAT_LIMIT_MS = 10_000;
const WATCHED = new Set(["timer_state", "time_entry", "task"]);

export const guardOf = (timer: TimerState): TimerGuard => ({ taskId: timer.taskId, sessionStartedAt: timer.sessionStartedAt, segmentStartedAt: timer.segmentStartedAt });

const matches = (timer: TimerState | null, guard: TimerGuard) =>
  timer !== null &&
  timer.state === "running" &&
  timer.taskId === guard.taskId &&
  timer.sessionStartedAt === guard.sessionStartedAt &&
  timer.segmentStartedAt === guard.segmentStartedAt;

/** Notice minutes of a session: 0 for none, else at least 1. */
export const sessionMinutes = (seconds: number) => (seconds <= 0 ? 0 : Math.max(1, Math.round(seconds / 60)));

export class TimerStore {
  private state: TimerStoreState;
  private readonly listeners = new Set<(state: TimerStoreState) => void>();
  private queue: Promise<unknown> = Promise.resolve();
  private reloading: Promise<void> = Promise.resolve();
  private machineFailed = false;
  private readonly stopBus: () => void;

  constructor(private readonly options: TimerStoreOptions) {
    this.state = { timer: null, entries: {}, deviceId: options.deviceId, loaded: false, moved: null, autoWip: null };
    this.stopBus = options.onDataChanged((fields) => {
      if ((fields.entities ?? []).some((entity) => WATCHED.has(entity))) void this.reload();
    });
  }

  get(): TimerStoreState {
    return this.state;
  }

  subscribe(listener: (state: TimerStoreState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<TimerStoreState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener(this.state);
  }

  /** Reads the row and the totals again; a failed read keeps what was shown. */
  reload(): Promise<void> {
    const read = Promise.all([this.options.readTimer(), this.options.readTotals()]).then(
      ([timer, totals]) => this.set({ timer, entries: Object.fromEntries(totals), loaded: true }),
      () => this.options.log("[timer] the device timer could not be read; the card keeps its last state"),
    );
    this.reloading = read;
    return read;
  }

  private serialised<T>(work: () => Promise<T>): Promise<T> {
    const next = this.queue.then(work, work);
    this.queue = next.catch(() => undefined);
    return next;
  }

  private input(extra: Record<string, unknown>) {
    return { ...extra, timer: this.state.timer, deviceId: this.state.deviceId, totals: this.state.entries };
  }

  private at(): Instant {
    return new Date(this.options.now()).toISOString();
  }

  /**
   * Runs a timer command with the current row.
   *
   *     await timer.run("timer.start", { taskId, surface: "row" });
   */
  run(commandId: string, input: { taskId: Id } & Record<string, unknown>): Promise<TimerRun> {
    return this.serialised(async () => {
      await this.reloading;
      let discarded = 0;
      if (commandId === "timer.resume" && this.state.timer?.state === "paused_idle") {
        const first = await this.options.runCommand("timer.discardIdle", this.input(input), { at: this.at() });
        if (!first.ok) return { ok: false } as const;
        discarded = ((first.result?.consequences as TimerConsequences | undefined)?.idleDiscardedSeconds ?? 0);
        await this.reload();
      }
      const outcome = await this.options.runCommand(commandId, this.input(input), { at: this.at() });
      if (!outcome.ok) {
        await this.reload();
        return { ok: false } as const;
      }
      const facts = (outcome.result?.consequences as TimerConsequences | undefined) ?? null;
      if (facts) {
        const starting = commandId === "timer.start" || commandId === "timer.startFocus";
        if (starting && !facts.ignored) {
          const stoppedOther = facts.stopped && facts.stopped.taskId !== facts.startedTaskId ? facts.stopped : null;
          this.set({ moved: stoppedOther && facts.startedTaskId ? { from: stoppedOther.taskId, to: facts.startedTaskId } : null, autoWip: facts.autoWip });
        }
        this.notices(commandId, input, facts, discarded + facts.idleDiscardedSeconds);
      }
      await this.reload();
      return { ok: true, consequences: facts } as const;
    });
  }

  private notices(commandId: string, input: Record<string, unknown>, facts: TimerConsequences, idleDiscarded: number): void {
    const { notify, formatMinutes, titleOf } = this.options;
    if (idleDiscarded > 0) {
      const n = sessionMinutes(idleDiscarded);
      notify("timer.idleNotCounted", { min: formatMinutes(n), n });
    }
    if (facts.ignored) return;
    if ((commandId === "timer.start" || commandId === "timer.startFocus") && facts.startedTaskId) {
      const stopped = facts.stopped;
      const title = titleOf(facts.startedTaskId);
      if (stopped && stopped.taskId !== facts.startedTaskId) {
        notify("toast.timerSwitched", { new: title, old: titleOf(stopped.taskId), duration: formatMinutes(sessionMinutes(stopped.sessionSeconds)) });
      } else if (input.surface === "row") notify("toast.timerStarted", { title });
    } else if (commandId === "timer.stop" && facts.stopped) {
      const dur = formatMinutes(sessionMinutes(facts.stopped.sessionSeconds));
      const title = titleOf(facts.stopped.taskId);
      if (facts.stopped.totalSeconds === null) notify("toast.timeLogged", { dur, title });
      else notify("toast.timeLoggedTotal", { dur, title, total: formatMinutes(Math.floor(facts.stopped.totalSeconds / 60)) });
    }
  }

  /**
   * Applies a machine event (launched, heartbeat, idleDetected); with a guard, only to that running timer.
   *
   *     await timer.applyEvent({ type: "heartbeat" }, guardOf(running));
   */
  applyEvent(event: TimerEvent, guard?: TimerGuard): Promise<boolean> {
    return this.serialised(async () => {
      await this.reload();
      if (guard && !matches(this.state.timer, guard)) return false;
      const run = this.options.runCommand("timer.machineEvent", this.input({ taskId: this.state.timer?.taskId ?? "", event }), {
        at: this.at(),
        noRetry: true,
        silent: this.machineFailed,
      });
      const outcome = event.type === "heartbeat" ? await this.limited(run, HEARTBEAT_LIMIT_MS) : await run;
      this.machineFailed = !outcome.ok;
      await this.reload();
      return outcome.ok;
    });
  }

  private limited<T extends { ok: boolean }>(work: Promise<T>, ms: number): Promise<T | { ok: false }> {
    const setT = this.options.setTimeout ?? ((run, delay) => setTimeout(run, delay));
    const clearT = this.options.clearTimeout ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
    return new Promise((resolve) => {
      const handle = setT(() => resolve({ ok: false }), ms);
      void work.then(
        (value) => {
          clearT(handle);
          resolve(value);
        },
        () => {
          clearT(handle);
          resolve({ ok: false });
        },
      );
    });
  }

  dispose(): void {
    this.stopBus();
    this.listeners.clear();
  }
}
