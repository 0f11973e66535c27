// The failed-writes journal: field edits the user typed are written ahead before their commit, removed once
// the store has them, and retried with back-off while it does not. On the desktop the journal is the store
// plug-in's file, so it survives the page, the window and a crash of the front end.
import * as v from "valibot";
import type { IdGenerator } from "../../domain/ids";
import type { Instant } from "../../domain/model";
import type { StoreBridge } from "../bridge";
import { invalidAnswer, mapStoreFailure } from "../storeErrors";
import { retryDelayMs, systemScheduler, type Scheduler } from "./retry";

/** One typed value waiting for its commit. */
export interface JournalEntry {
  id: string;
  sourceId: string;
  entity: "task";
  entityId: string;
  field: string;
  value: unknown;
  attemptedAt: Instant;
}

/** Where the entries live. */
export interface JournalStorage {
  append(entry: JournalEntry): Promise<void>;
  list(): Promise<Record<string, unknown>[]>;
  remove(id: string): Promise<void>;
  count(): Promise<number>;
}

const JOURNAL_COMMAND = {
  append: "plugin:nimbra-db|journal_append",
  read: "plugin:nimbra-db|journal_read",
  compact: "plugin:nimbra-db|journal_compact",
} as const;

/**
 * The journal in the store plug-in's file "failed-writes.jsonl".
 *
 * @example
 *   const journal = new FailedWritesJournal({ storage: nativeJournalStorage(platform), sourceId: "device", ... });
 */
export function nativeJournalStorage(bridge: StoreBridge): JournalStorage {
  const call = async (cmd: string, args: Record<string, unknown>) => {
    try {
      return await bridge.invoke(cmd, args);
    } catch (failure) {
      throw mapStoreFailure(failure);
    }
  };
  const list = async () => {
    const entries = await call(JOURNAL_COMMAND.read, {});
    if (!Array.isArray(entries)) throw invalidAnswer("journal");
    for (const entry of entries) {
      const id = (entry as { id?: unknown } | null)?.id;
      if (entry === null || typeof entry !== "object" || Array.isArray(entry) || typeof id !== "string" || id === "") {
        throw invalidAnswer("journal entry");
      }
    }
    return entries as Record<string, unknown>[];
  };
  return {
    async append(entry) {
      await call(JOURNAL_COMMAND.append, { entry });
    },
    list,
    async remove(id) {
      const left = await call(JOURNAL_COMMAND.compact, { removeIds: [id] });
      if (typeof left !== "number") throw invalidAnswer("journal count");
    },
    count: async () => (await list()).length,
  };
}

/** A journal kept in memory only: for pages without the store plug-in and for tests. */
export function memoryJournalStorage(): JournalStorage {
  const entries = new Map<string, Record<string, unknown>>();
  return {
    async append(entry) {
      entries.delete(entry.id);
      entries.set(entry.id, { ...entry });
    },
    list: async () => [...entries.values()].map((entry) => ({ ...entry })),
    async remove(id) {
      entries.delete(id);
    },
    count: async () => entries.size,
  };
}

const entrySchema = v.object({
  id: v.pipe(v.string(), v.minLength(1)),
  sourceId: v.pipe(v.string(), v.minLength(1)),
  entity: v.literal("task"),
  entityId: v.pipe(v.string(), v.minLength(1)),
  field: v.pipe(v.string(), v.minLength(1)),
  value: v.unknown(),
  attemptedAt: v.string(),
});

/** A typed value to keep until it commits. */
export interface TypedWrite {
  entity: "task";
  entityId: string;
  field: string;
  value: unknown;
}

export interface FailedWritesJournalOptions {
  storage: JournalStorage;
  /** The data source the edits belong to. */
  sourceId: string;
  ids: IdGenerator;
  clock: { now(): Instant };
  scheduler?: Scheduler;
  log?: (line: string, ...details: unknown[]) => void;
}

/**
 * The journal of one window and data source.
 *
 * @example
 *   const id = await journal.writeAhead({ entity: "task", entityId, field: "title", value });
 *   try { await commit(); await journal.committed(id); }
 *   catch { journal.scheduleRetry(id, () => commit().then(() => true)); }
 */
export class FailedWritesJournal {
  private readonly storage: JournalStorage;
  private readonly scheduler: Scheduler;
  private readonly log: (line: string, ...details: unknown[]) => void;
  /** Write-aheads are appended one after another, in call order. */
  private chain: Promise<unknown> = Promise.resolve();
  private readonly retries = new Map<string, { timer: unknown; attempt: number }>();
  private disposed = false;

  constructor(private readonly options: FailedWritesJournalOptions) {
    this.storage = options.storage;
    this.scheduler = options.scheduler ?? systemScheduler;
    this.log = options.log ?? ((line, ...details) => console.warn(line, ...details));
  }

  private queue<T>(work: () => Promise<T>): Promise<T> {
    const run = this.chain.then(work);
    this.chain = run.catch(() => undefined);
    return run;
  }

  /** Appends the value stamped now, then removes every older entry for the same field of the same row. */
  writeAhead(write: TypedWrite): Promise<string> {
    return this.queue(async () => {
      const entry: JournalEntry = {
        id: this.options.ids.next("pc"),
        sourceId: this.options.sourceId,
        entity: write.entity,
        entityId: write.entityId,
        field: write.field,
        value: write.value,
        attemptedAt: this.options.clock.now(),
      };
      await this.storage.append(entry);
      for (const older of await this.entries()) {
        if (older.id === entry.id || older.entity !== entry.entity || older.entityId !== entry.entityId || older.field !== entry.field) {
          continue;
        }
        this.cancelRetry(older.id);
        await this.storage.remove(older.id);
      }
      return entry.id;
    });
  }

  /** The value has committed: no more retries, and the entry goes. */
  async committed(id: string): Promise<void> {
    this.cancelRetry(id);
    await this.storage.remove(id);
  }

  /** The readable entries of this source, oldest attempt first; entries that do not parse are skipped. */
  async entries(): Promise<JournalEntry[]> {
    const entries: JournalEntry[] = [];
    for (const raw of await this.storage.list()) {
      const parsed = v.safeParse(entrySchema, raw);
      if (parsed.success && parsed.output.sourceId === this.options.sourceId) entries.push(parsed.output as JournalEntry);
    }
    return entries
      .map((entry, index) => ({ entry, index }))
      .sort((a, b) => (a.entry.attemptedAt < b.entry.attemptedAt ? -1 : a.entry.attemptedAt > b.entry.attemptedAt ? 1 : a.index - b.index))
      .map(({ entry }) => entry);
  }

  async count(): Promise<number> {
    return (await this.entries()).length;
  }

  /**
   * Runs `run` again after the back-off delay (1, 2, 4, 8, 16, 30, 30, ... seconds): true ends the retries,
   * false or a failure waits for the next attempt.
   */
  scheduleRetry(id: string, run: () => Promise<boolean>): void {
    if (this.disposed) return;
    const attempt = this.retries.get(id)?.attempt ?? 0;
    this.cancelRetry(id);
    const timer = this.scheduler.setTimeout(() => {
      const current = this.retries.get(id);
      if (!current || current.timer !== timer) return;
      run().then(
        (done) => {
          if (done) this.retries.delete(id);
          else this.next(id, run);
        },
        (error: unknown) => {
          this.log("[journal] retry failed", id, error);
          this.next(id, run);
        },
      );
    }, retryDelayMs(attempt));
    this.retries.set(id, { timer, attempt });
  }

  private next(id: string, run: () => Promise<boolean>): void {
    const current = this.retries.get(id);
    if (!current || this.disposed) return;
    this.retries.set(id, { timer: null, attempt: current.attempt + 1 });
    this.scheduleRetry(id, run);
  }

  cancelRetry(id: string): void {
    const current = this.retries.get(id);
    if (!current) return;
    if (current.timer !== null) this.scheduler.clearTimeout(current.timer);
    this.retries.delete(id);
  }

  /** Ids with a retry waiting. */
  retrying(): string[] {
    return [...this.retries.keys()];
  }

  dispose(): void {
    this.disposed = true;
    for (const id of [...this.retries.keys()]) this.cancelRetry(id);
  }
}
