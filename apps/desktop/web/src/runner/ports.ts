// What the command runner needs from around it, each as narrow as the runner uses it: the window bus, the
// feedback layer's toasts, the window's data source and its failed-writes journal. The window's container
// hands in the real ones; tests hand in small fakes.
import type { Id, Instant, Task } from "../domain/model";
import type { ApplyContext, ApplyWrites, WriteOp } from "../domain/writeOps";
import type { Snapshot, SnapshotPart } from "./snapshot";

/** The fields of "data:changed": what a committed change touched. */
export interface DataChanged {
  entities: string[];
  listIds?: string[];
  taskIds?: string[];
}

/** The window bus, as far as the runner announces changes to the other windows. */
export interface RunnerBus {
  emit(event: "data:changed", fields: DataChanged): void;
}

export interface ToastAction {
  key: string;
  run: () => void;
}

export interface Toast {
  kind: "info" | "error";
  key: string;
  params?: Record<string, unknown>;
  /** Toasts of one group replace each other ("undo", "cmd:" + a command name). */
  group?: string;
  icon?: string;
  /** The error's details line. */
  details?: string;
  action?: ToastAction;
  /** The id of a toast this one takes the place of. */
  replaces?: string;
}

/** The feedback layer's toasts. */
export interface RunnerFeedback {
  show(toast: Toast): string;
  dismiss(id: string): void;
  dismissGroup(group: string): void;
}

/** Reads the snapshot, whole or in parts. */
export interface SnapshotSource {
  load(parts: ReadonlySet<SnapshotPart>): Promise<Partial<Snapshot>>;
  /** The tasks with these ids, deleted ones included; unknown ids are left out. */
  loadTasks(ids: readonly Id[]): Promise<Task[]>;
  /**
   * The whole snapshot with only live tasks, and `tasks()`, which reads the rest and answers the snapshot's whole
   * task part (what `load` answers for "tasks"). Where it is missing, a first load reads everything at once.
   */
  loadLiveFirst?(): Promise<{ snapshot: Snapshot; tasks(): Promise<Task[]> }>;
}

/** The window's open data source. */
export interface RunnerSource {
  /** The data source's id, which the journal files edits under. */
  id: string;
  snapshot: SnapshotSource;
  /** Applies an operation list atomically (the native stage's apply on the desktop). */
  apply: ApplyWrites;
  /** Records a change before it is shown; false when it cannot (the change then commits unseen). */
  stage?: (ops: readonly WriteOp[], context: ApplyContext) => boolean;
}

export interface RunnerClock {
  now(): Instant;
}
