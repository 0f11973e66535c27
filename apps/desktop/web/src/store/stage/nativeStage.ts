// The native stage: a window's writes are recorded in local storage before they are painted, and a receipt
// row written in the same transaction as the writes tells afterwards whether they were committed. Entries
// that a closed or crashed window left behind are applied exactly once by the next window that opens the
// store (or by another open window).
//
// An entry's life: staged -> committed [staged commit: receipt written with the writes]
//                            -> finished [entry removed from its list, then its receipt deleted]
//                  staged -> refused [the store refused the writes: entry removed, error to the caller]
//                  staged -> staged [a transient failure: the entry waits for a retry or for recovery]
// A receipt that outlives its entry (the list could not be rewritten) is deleted by age.
import { InvalidIdError, StorageError } from "../../domain/errors";
import type { Instant } from "../../domain/model";
import { kindPrefix, type ApplyContext, type ApplyResult, type ApplyWrites, type WriteOp } from "../../domain/writeOps";
import type { SqlExecutor } from "../executor";
import { internalStoreError } from "../storeErrors";
import { queueWrite } from "../writeQueue";
import { applyWritesNow } from "../writes/compiler";
import { retryDelayMs, systemScheduler, type Scheduler } from "./retry";
import type { StageLocks, StageStorage } from "./stageStorage";

/** One staged write: the operations and the context they are committed with. */
export interface StageEntry {
  id: string;
  ops: WriteOp[];
  ctx: { now: Instant; origin: string; stamp?: Instant; system?: boolean };
}

export interface NativeStageOptions {
  executor: SqlExecutor;
  /** The store's file name, as the executor opened it ("nimbra.db"). */
  file: string;
  storage: StageStorage;
  /** The page's Web Locks; null where the page has none (every left-over list is then taken over). */
  locks: StageLocks | null;
  uuid?: () => string;
  clock?: { now(): Instant };
  scheduler?: Scheduler;
  log?: (line: string, ...details: unknown[]) => void;
}

export interface NativeStage {
  /** Records a write before it is painted; false when it could not be recorded (commit without painting). */
  stage(ops: readonly WriteOp[], ctx: ApplyContext): boolean;
  /** Commits a staged list exactly once, or applies an unstaged one as the compiler does. */
  apply: ApplyWrites;
  /** Applies what closed windows left behind (also run when the stage is built). */
  recover(): Promise<void>;
  /** Gives up the window's list (the page is going away). */
  dispose(): void;
}

export const STAGE_KEY_PREFIX = "nimbra.native-stage.v1:";
const EPOCH_KEY = "native_stage_epoch";
export const RECEIPT_PREFIX = "native_stage:";
/** A receipt whose entry is long gone is deleted after this long. */
export const RECEIPT_RETENTION_MS = 30 * 24 * 3600 * 1000;

const READ_CAUSE = "native stage journal could not open";
const WRITE_CAUSE = "native stage journal could not persist";

/** Failures that may pass: the entry stays staged. */
const TRANSIENT_CODES = new Set(["unavailable", "io", "internal", "locked"]);

function codeOf(error: unknown): string | null {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === "string" ? code : null;
}

/**
 * A refusal: the store or the compiler turned the writes down, and trying again will not change that. A
 * failure without a code of the store's family (a fault of the page) is no refusal: the entry is kept.
 */
function isRefusal(error: unknown): boolean {
  if (error instanceof InvalidIdError) return true;
  const code = codeOf(error);
  return code !== null && !TRANSIENT_CODES.has(code);
}

function isWellFormed(value: unknown): value is StageEntry {
  if (value === null || typeof value !== "object") return false;
  const entry = value as Record<string, unknown>;
  const ctx = entry.ctx as Record<string, unknown> | null;
  return (
    typeof entry.id === "string" &&
    Array.isArray(entry.ops) &&
    entry.ops.every((op) => op !== null && typeof op === "object" && typeof (op as { kind?: unknown }).kind === "string") &&
    ctx !== null &&
    typeof ctx === "object" &&
    typeof ctx.now === "string" &&
    typeof ctx.origin === "string" &&
    (ctx.stamp === undefined || typeof ctx.stamp === "string")
  );
}

/** The stored text of a list: null when there is none. */
function listText(storage: StageStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    throw new StorageError("unavailable", READ_CAUSE);
  }
}

function parseList(text: string | null): StageEntry[] {
  let list: unknown;
  try {
    list = text === null ? [] : JSON.parse(text);
  } catch {
    throw new StorageError("unavailable", READ_CAUSE);
  }
  if (!Array.isArray(list) || !list.every(isWellFormed)) throw new StorageError("unavailable", READ_CAUSE);
  return list;
}

/** Stores a list's text; null removes the list. */
function writeText(storage: StageStorage, key: string, text: string | null): void {
  try {
    if (text === null) storage.removeItem(key);
    else storage.setItem(key, text);
  } catch {
    throw new StorageError("unavailable", WRITE_CAUSE);
  }
}

/** The result of an entry found committed already: nothing was applied now. */
function syntheticResult(entry: StageEntry): ApplyResult {
  return {
    scope: { entities: [...new Set(entry.ops.map((op) => kindPrefix(op.kind)))], listIds: [], taskIds: [], projectIds: [] },
    stamp: entry.ctx.now,
    rowsAffected: 0,
    tombstoned: {},
  };
}

/** The executor as the staged commit sees it: every batch is atomic and also writes the entry's receipt. */
function withReceipt(executor: SqlExecutor, receiptKey: string, committedAt: () => Instant): SqlExecutor {
  return {
    ...executor,
    async batch(statements, mode) {
      if (mode !== "atomic") throw internalStoreError("native stage needs an atomic batch");
      const receipt = { sql: "INSERT INTO device_meta (key, value) VALUES ($1, $2)", params: [receiptKey, committedAt()] };
      const result = await executor.batch([...statements, receipt], mode);
      return { results: result.results.slice(0, -1), failedGroups: result.failedGroups };
    },
  };
}

/** Reads the store's stage epoch, making it the first time a store is staged against. */
async function epochOf(executor: SqlExecutor, uuid: () => string): Promise<string> {
  const read = async () => {
    const [row] = await executor.select("SELECT value FROM device_meta WHERE key = $1", [EPOCH_KEY]);
    return typeof row?.value === "string" ? row.value : null;
  };
  const existing = await read();
  if (existing !== null) return existing;
  const made = uuid();
  try {
    await queueWrite(executor, () => executor.execute("INSERT INTO device_meta (key, value) VALUES ($1, $2)", [EPOCH_KEY, made]));
    return made;
  } catch (error) {
    // Another window may have made it first.
    const winner = await read();
    if (winner !== null) return winner;
    throw error;
  }
}

/**
 * Builds the stage of one window around its main executor (after the migrations ran) and recovers what
 * closed windows left. Fails when recovery meets a store that cannot be written (the window reports it).
 *
 * @example
 *   const stage = await createNativeStage({ executor, file: "nimbra.db", storage, locks });
 *   const repos = createRepositories(executor, { apply: stage.apply });
 *   if (stage.stage(result.writes, ctx)) paint(result);
 *   await stage.apply(result.writes, ctx);
 */
export async function createNativeStage(options: NativeStageOptions): Promise<NativeStage> {
  const { executor, storage } = options;
  const uuid = options.uuid ?? (() => crypto.randomUUID());
  const clock = options.clock ?? { now: () => new Date().toISOString() };
  const scheduler = options.scheduler ?? systemScheduler;
  const log = options.log ?? ((line: string, ...details: unknown[]) => console.warn(line, ...details));

  const prefix = `${STAGE_KEY_PREFIX}${options.file}:${await epochOf(executor, uuid)}:`;
  const windowKey = prefix + (options.locks ? uuid() : "document");
  const releaseOwn = options.locks ? await options.locks.hold(windowKey) : null;
  /** The entry each staged operation list became (the same list staged again is the same entry). */
  const staged = new WeakMap<readonly WriteOp[], string>();
  let recoveryAttempt = 0;
  let recoveryTimer: unknown = null;
  let disposed = false;

  /**
   * The list last parsed or written by this stage, with its text: a list read again unchanged (a commit reads it
   * before and after the writes) is not parsed again, and a write keeps the list it wrote, so that staging and
   * committing while many entries wait parse and build only the entry they add or the list they write.
   */
  let parsed: { key: string; text: string; list: StageEntry[] } | null = null;
  /** Writes a list's text and keeps it as the list last parsed (an empty list is removed). */
  const storeList = (key: string, text: string | null, list: StageEntry[]): void => {
    parsed = null;
    writeText(storage, key, text);
    if (text !== null) parsed = { key, text, list };
  };
  const readList = (key: string): StageEntry[] => {
    const text = listText(storage, key);
    if (text !== null && parsed !== null && parsed.key === key && parsed.text === text) return parsed.list;
    const list = parseList(text);
    if (text !== null) parsed = { key, text, list };
    return list;
  };

  const receiptOf = (entry: StageEntry) => RECEIPT_PREFIX + entry.id;
  const hasReceipt = async (entry: StageEntry) =>
    (await executor.select("SELECT 1 AS found FROM device_meta WHERE key = $1", [receiptOf(entry)])).length > 0;

  /** Removes an entry from a list; false when the list could not be rewritten. */
  const removeEntry = (key: string, entry: StageEntry): boolean => {
    try {
      const rest = readList(key).filter((e) => e.id !== entry.id);
      storeList(key, rest.length === 0 ? null : JSON.stringify(rest), rest);
      return true;
    } catch {
      return false;
    }
  };

  /** Finishing a committed entry: out of its list, then its receipt away. */
  const finish = async (key: string, entry: StageEntry) => {
    if (!removeEntry(key, entry)) {
      log("[native] committed stage journal entry retained", entry.id);
      return;
    }
    try {
      await executor.execute("DELETE FROM device_meta WHERE key = $1", [receiptOf(entry)]);
    } catch (error) {
      log("[native] stage receipt cleanup failed", error);
    }
  };

  /**
   * The staged commit of one entry, in the executor's write turn: applied with its receipt unless the
   * receipt shows it was committed before. The receipt's key is unique, so an entry committed before cannot
   * commit again: its batch fails as a whole, and only then is the receipt looked for.
   */
  const commitEntry = (key: string, entry: StageEntry): Promise<ApplyResult> =>
    queueWrite(executor, async () => {
      let result: ApplyResult;
      try {
        result = await applyWritesNow(withReceipt(executor, receiptOf(entry), () => clock.now()), entry.ops, entry.ctx);
      } catch (error) {
        const committed = await hasReceipt(entry).catch(() => false);
        if (!committed) throw error;
        await finish(key, entry);
        return syntheticResult(entry);
      }
      await finish(key, entry);
      return result;
    });

  /** Applies one left-over list; true when it is done, false when the store is busy and it must wait. */
  const recoverKey = async (key: string): Promise<boolean> => {
    for (const entry of readList(key)) {
      try {
        await commitEntry(key, entry);
        continue;
      } catch (error) {
        if (codeOf(error) === "locked") return false;
        if (!isRefusal(error) || error instanceof StorageError) throw error;
        log("[native] refused staged write dropped on recovery", entry.id, error);
      }
      if (!removeEntry(key, entry)) log("[native] recovered stage journal entry retained", entry.id);
    }
    return true;
  };

  /** Applies the lists that other (closed) windows left; at build time without Web Locks, this page's own too. */
  const recoverLists = async (includeOwn: boolean): Promise<void> => {
    if (recoveryTimer !== null) {
      scheduler.clearTimeout(recoveryTimer);
      recoveryTimer = null;
    }
    let waiting = false;
    for (const key of storage.keys()) {
      // Without Web Locks every page uses the same key: what a page before this one left there is recovered once,
      // when the stage is built, before this page stages anything.
      if (!key.startsWith(prefix) || (key === windowKey && !includeOwn)) continue;
      const release = options.locks ? await options.locks.tryHold(key) : () => undefined;
      if (release === null) continue; // its window is alive and owns it
      try {
        if (!(await recoverKey(key))) waiting = true;
      } finally {
        release();
      }
    }
    if (!waiting) {
      recoveryAttempt = 0;
      return;
    }
    // The store is locked by someone else for now: try again later, with the back-off of failed saves.
    log("[native] stage recovery waits for the store");
    if (disposed) return;
    recoveryTimer = scheduler.setTimeout(() => {
      recoveryTimer = null;
      recover().catch((error: unknown) => log("[native] stage recovery failed", error));
    }, retryDelayMs(recoveryAttempt++));
  };
  const recover = () => recoverLists(false);

  await recoverLists(options.locks === null);
  // Receipts whose entries were finished without them being deleted go by age. Queued in the write turn, ahead of
  // any write this window makes, without holding up the window's first reads.
  void queueWrite(executor, () =>
    executor.execute("DELETE FROM device_meta WHERE substr(key, 1, $1) = $2 AND value < $3", [
      RECEIPT_PREFIX.length,
      RECEIPT_PREFIX,
      new Date(Date.parse(clock.now()) - RECEIPT_RETENTION_MS).toISOString(),
    ]),
  ).catch((error: unknown) => log("[native] stage receipt cleanup failed", error));

  return {
    stage(ops, ctx) {
      if (ops.length === 0) return true;
      try {
        const list = readList(windowKey);
        const known = staged.get(ops);
        if (known !== undefined && list.some((e) => e.id === known)) return true;
        const entry = {
          id: uuid(),
          ops,
          ctx: {
            now: ctx.now,
            origin: ctx.origin,
            ...(ctx.stamp !== undefined ? { stamp: ctx.stamp } : {}),
            ...(ctx.system ? { system: true } : {}),
          },
        };
        // The entry is written as its text, the operations as they are now; the commit reads them back from it.
        const text = JSON.stringify(entry);
        // The list's stored text, as read just now, takes the entry at its end.
        const stored = list.length > 0 && parsed !== null && parsed.key === windowKey && parsed.list === list ? parsed.text.trimEnd() : null;
        const before = stored !== null && stored.endsWith("]") ? stored.slice(0, -1) : JSON.stringify(list).slice(0, -1);
        storeList(windowKey, list.length === 0 ? `[${text}]` : `${before},${text}]`, [...list, JSON.parse(text) as StageEntry]);
        staged.set(ops, entry.id);
        return true;
      } catch {
        log("[native] stage journal could not hold a write; committing without optimistic paint");
        return false;
      }
    },

    async apply(ops, ctx) {
      const id = staged.get(ops);
      let entry: StageEntry | undefined;
      try {
        entry = id === undefined ? undefined : readList(windowKey).find((e) => e.id === id);
      } catch (error) {
        // A list nobody can read will not be recovered either: the write goes to the store as it is.
        log("[native] stage journal could not be read; committing the write directly", error);
      }
      if (!entry) return queueWrite(executor, () => applyWritesNow(executor, ops, ctx));
      try {
        return await commitEntry(windowKey, entry);
      } catch (error) {
        // A refusal will not pass by trying again: the entry goes. Anything that may pass keeps it.
        if (isRefusal(error) && !removeEntry(windowKey, entry)) {
          log("[native] refused stage journal entry retained", entry.id);
        }
        throw error;
      }
    },

    recover,

    dispose() {
      disposed = true;
      if (recoveryTimer !== null) scheduler.clearTimeout(recoveryTimer);
      releaseOwn?.();
    },
  };
}
