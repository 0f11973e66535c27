// The read model of one window, kept current: it loads the rows, rebuilds the model when the PIN lock's facts
// change or the window's own runner shows a change, and refetches what another window's "data:changed" made
// stale. Changes that arrive before the next animation frame are merged into one refetch, and refetches run
// one at a time; a failed refetch keeps the last committed data and marks the store as errored until the
// next success.
import type { Id } from "./model";
import { buildReadModel, updateReadModel, type ReadModel, type ReadModelRows, type SessionFacts } from "./readModel";

export type Partition = "lists" | "tasks" | "editor" | "timer" | "smart" | "activity" | "reminders" | "pendingCommits";

const ALIASES: Readonly<Record<string, readonly string[]>> = {
  lock: ["local_lock"],
  listProject: ["list_project"],
  taskTag: ["task_tag"],
  timeEntry: ["time_entry"],
  dependency: ["task_dependency"],
  smartList: ["smart_list"],
  timer: ["timer_state"],
  reminder: ["reminder_ledger"],
  pendingCommit: ["pending_commit"],
  attachmentFile: ["attachment"],
  membership: ["task_list", "task"],
  version: ["task", "task_list", "task_tag", "tag", "event"],
};

const PARTITION_WORDS: Readonly<Record<Partition, readonly string[]>> = {
  lists: ["list", "project", "list_project", "task", "task_list", "local_lock", "share"],
  tasks: ["task", "task_list", "task_tag", "tag", "local_lock", "time_entry", "comment", "attachment", "share"],
  editor: ["comment", "attachment", "time_entry", "task_dependency", "event"],
  timer: ["timer_state", "time_entry"],
  smart: ["smart_list", "template"],
  activity: ["event", "time_entry", "task"],
  reminders: ["task", "reminder_ledger", "local_lock"],
  pendingCommits: ["pending_commit"],
};

const ALL_PARTITIONS = Object.keys(PARTITION_WORDS) as Partition[];

/**
 * The partitions that a change to these entity words makes stale ("restore" touches every table).
 *
 * @example
 *   partitionsOf(["taskTag"]); // Set { "tasks" }
 */
export function partitionsOf(entities: Iterable<string>): Set<Partition> {
  const partitions = new Set<Partition>();
  for (const entity of entities) {
    if (entity === "restore") return new Set(ALL_PARTITIONS);
    for (const word of ALIASES[entity] ?? [entity]) {
      for (const partition of ALL_PARTITIONS) if (PARTITION_WORDS[partition].includes(word)) partitions.add(partition);
    }
  }
  return partitions;
}

type ListRows = Pick<ReadModelRows, "lists" | "projects" | "listProjects" | "locks">;
type TaskRows = Pick<ReadModelRows, "tasks" | "memberships" | "locks" | "shares">;
type LocalRows = Pick<ReadModelRows, "locks" | "shares">;

/** Where the rows come from. */
export interface ReadModelSource {
  loadLists(): Promise<ListRows>;
  loadTasks(): Promise<TaskRows>;
  /** The device-local rows alone (read again whenever the runner's committed snapshot changes). */
  loadLocal(): Promise<LocalRows>;
}

/** The window's command runner, as far as the read model follows its read base. */
export interface RunnerReadBase {
  readonly readBase: {
    snapshot: Pick<ReadModelRows, "tasks" | "memberships" | "lists" | "projects" | "listProjects">;
    loaded: boolean;
    /** The rows show changes not yet committed. */
    optimistic?: boolean;
  };
  onChange(listener: () => void): () => void;
}

export interface DataChangedFields {
  entities: string[];
  listIds?: Id[];
  taskIds?: Id[];
}

export interface ReadModelBus {
  on(event: "data:changed", handler: (payload: DataChangedFields) => void): () => void;
  emit(event: "data:changed", fields: DataChangedFields): void;
}

export interface ReadModelStoreOptions {
  source: ReadModelSource;
  session: SessionFacts;
  bus?: ReadModelBus | null;
  runner?: RunnerReadBase | null;
  /** Runs a callback before the next frame; defaults to requestAnimationFrame. */
  frame?: (callback: () => void) => void;
  log?: (line: string, ...details: unknown[]) => void;
}

const EMPTY_ROWS: ReadModelRows = { lists: [], projects: [], listProjects: [], tasks: [], memberships: [], locks: [], shares: [] };

function isDataChanged(payload: unknown): payload is DataChangedFields {
  if (payload === null || typeof payload !== "object") return false;
  const { entities, listIds, taskIds } = payload as Record<string, unknown>;
  const texts = (value: unknown) => Array.isArray(value) && value.every((item) => typeof item === "string");
  return texts(entities) && (listIds === undefined || texts(listIds)) && (taskIds === undefined || texts(taskIds));
}

/**
 * @example
 *   const store = new ReadModelStore({ source, session: { hasPin, unlocked }, bus });
 *   await store.load();
 *   const stop = store.subscribe(() => render(store.get()));
 */
export class ReadModelStore {
  private rows: ReadModelRows = EMPTY_ROWS;
  private session: SessionFacts;
  private model: ReadModel;
  /** The rows the model was made from. */
  private modelRows: ReadModelRows = EMPTY_ROWS;
  private readonly listeners = new Set<(model: ReadModel) => void>();
  private readonly stops: (() => void)[] = [];
  private readonly frame: (callback: () => void) => void;
  private readonly log: (line: string, ...details: unknown[]) => void;
  private wanted = new Set<Partition>();
  /** Set when a change reached what the views and the editor read beside the model (comments, files, time,
   * links, events): the next publish hands out a new model even where its rows are the same, since readers of
   * those key their reads on the model. */
  private besideRowsChanged = false;
  private frameAsked = false;
  private running: Promise<void> = Promise.resolve();
  private active = 0;
  private disposed = false;
  /** True from a failed refetch until the next successful one. */
  errored = false;

  constructor(private readonly options: ReadModelStoreOptions) {
    this.session = options.session;
    this.model = buildReadModel(this.rows, this.session);
    this.frame = options.frame ?? ((callback) => (typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => callback()) : setTimeout(callback, 16)));
    this.log = options.log ?? ((line, ...details) => console.warn(line, ...details));
    if (options.bus) {
      this.stops.push(
        options.bus.on("data:changed", (payload) => {
          if (!isDataChanged(payload)) {
            this.log("read model: a data:changed payload that does not match was ignored", payload);
            return;
          }
          this.schedule(partitionsOf(payload.entities));
        }),
      );
    }
    if (options.runner) this.stops.push(options.runner.onChange(() => this.fromRunner()));
  }

  get(): ReadModel {
    return this.model;
  }

  subscribe(listener: (model: ReadModel) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Reads every row once. */
  load(): Promise<void> {
    return this.enqueue(new Set<Partition>(["lists", "tasks"]));
  }

  /** After a local commit that went round the runner: refetch, and tell the other windows. */
  committed(scope: DataChangedFields): Promise<void> {
    this.options.bus?.emit("data:changed", scope);
    const partitions = partitionsOf(scope.entities);
    this.noteBesideRows(partitions);
    return this.enqueue(this.besideRowsChanged ? new Set<Partition>([...partitions, "tasks"]) : partitions);
  }

  /** Resolves when no refetch is waiting or running. */
  async settled(): Promise<void> {
    while (this.frameAsked || this.active > 0) await this.running.catch(() => undefined).then(() => new Promise((r) => setTimeout(r, 0)));
  }

  /** The PIN lock changed: the same rows give another model. */
  setSession(session: SessionFacts): void {
    if (session.hasPin === this.session.hasPin && session.unlocked === this.session.unlocked) return;
    this.session = session;
    this.publish();
  }

  dispose(): void {
    this.disposed = true;
    for (const stop of this.stops.splice(0)) stop();
    this.listeners.clear();
  }

  private publish(): void {
    if (this.disposed) return;
    // A change to a few tasks' own fields updates their rows; anything else builds the model afresh.
    const previous = this.model;
    this.model = updateReadModel(previous, this.modelRows, this.rows, this.session) ?? buildReadModel(this.rows, this.session);
    const first = this.modelRows === EMPTY_ROWS;
    this.modelRows = this.rows;
    const beside = this.besideRowsChanged;
    this.besideRowsChanged = false;
    // The same model (a re-read that found the same rows) repaints nothing, unless what is read beside it changed.
    if (this.model === previous && !first) {
      if (!beside) return;
      this.model = { ...previous };
    }
    for (const listener of this.listeners) listener(this.model);
  }

  private schedule(partitions: ReadonlySet<Partition>): void {
    this.noteBesideRows(partitions);
    for (const p of partitions) if (p === "lists" || p === "tasks") this.wanted.add(p);
    // A change only beside the rows (a dependency, an event) still reads the tasks once, to hand out a new model.
    if (this.besideRowsChanged && this.wanted.size === 0) this.wanted.add("tasks");
    if (this.wanted.size === 0 || this.frameAsked) return;
    this.frameAsked = true;
    this.frame(() => {
      this.frameAsked = false;
      const parts = this.wanted;
      this.wanted = new Set();
      void this.enqueue(parts);
    });
  }

  private noteBesideRows(partitions: ReadonlySet<Partition>): void {
    if (partitions.has("editor") || partitions.has("timer")) this.besideRowsChanged = true;
  }

  private enqueue(parts: ReadonlySet<Partition>): Promise<void> {
    if (!parts.has("lists") && !parts.has("tasks")) return this.running;
    this.active++;
    const run = this.running.then(() => this.refetch(parts)).finally(() => this.active--);
    this.running = run.catch(() => undefined);
    return run;
  }

  private async refetch(parts: ReadonlySet<Partition>): Promise<void> {
    if (this.disposed) return;
    const source = this.options.source;
    try {
      let rows = this.rows;
      if (this.options.runner?.readBase.loaded) {
        // The runner's rows are taken once the local rows are in, not before the read: a change it showed
        // meanwhile (the next click's completion) must not be painted back to what it was.
        const local = await source.loadLocal();
        rows = { ...this.options.runner.readBase.snapshot, ...local };
      } else {
        if (parts.has("lists")) rows = { ...rows, ...(await source.loadLists()) };
        if (parts.has("tasks")) rows = { ...rows, ...(await source.loadTasks()) };
      }
      this.rows = rows;
      this.errored = false;
      this.publish();
    } catch (error) {
      this.errored = true;
      this.log("a refetch failed; the window keeps its last committed data", error);
    }
  }

  private fromRunner(): void {
    const runner = this.options.runner;
    if (!runner?.readBase.loaded) return;
    this.rows = { ...this.rows, ...runner.readBase.snapshot };
    this.publish();
    // The device-local rows are not in the runner's snapshot: read them again once its change is in the store. A
    // view that shows a change still being committed holds nothing new of them, and the commit changes it again.
    if (!runner.readBase.optimistic) void this.enqueue(new Set<Partition>(["tasks"]));
  }
}
