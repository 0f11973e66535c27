// One store's repositories: built once per executor with an id generator and a clock.
import { randomIdGenerator, type IdGenerator } from "../../domain/ids";
import type { SqlExecutor } from "../executor";
import { queueWrite } from "../writeQueue";
import type { ApplyWrites } from "../../domain/writeOps";
import { activityRepository } from "./activity";
import { attachmentRepository } from "./attachments";
import { commentRepository } from "./comments";
import { Store, type Clock, type RepositoryContext } from "./context";
import { dependencyRepository } from "./dependencies";
import {
  deviceMetaRepository,
  lockRepository,
  pendingCommitRepository,
  reminderLedgerRepository,
  timerRepository,
} from "./deviceLocal";
import { InvalidRowRing } from "./invalidRows";
import { listRepository } from "./lists";
import { smartListRepository, templateRepository } from "./named";
import { projectRepository } from "./projects";
import { shareRepository } from "./shares";
import { tagRepository } from "./tags";
import { taskRepository } from "./tasks";
import { timeEntryRepository } from "./timeEntries";
import { versionRepository } from "./versions";

export interface StoreInfo {
  /** 0 when the store has no schema_meta. */
  schemaVersion: number;
  /** "" when the store has no origin yet. */
  origin: string;
  /** The store is bound to a sync source. */
  synced: boolean;
}

export interface RepositoryOptions {
  ids?: IdGenerator;
  clock?: Clock;
  /** The write compiler's apply; by default the compiler over the same executor. */
  apply?: ApplyWrites;
  invalidRows?: InvalidRowRing;
}

const systemClock: Clock = { now: () => new Date().toISOString() };

let compilerModule: Promise<typeof import("../writes/compiler")> | null = null;

/** The write compiler's module, loaded once; a load that failed is tried again by the next write. */
function loadWriteCompiler(): Promise<typeof import("../writes/compiler")> {
  compilerModule ??= import("../writes/compiler").catch((error: unknown) => {
    compilerModule = null;
    throw error;
  });
  return compilerModule;
}

/**
 * The write compiler over `executor`, its module loaded by the first write: a window that has written nothing has
 * not parsed it (a first start paints setup without it). Each call takes its turn in the executor's write queue at
 * once, as the compiler's own apply does, so the load changes no write's order.
 */
function lazyWriteCompiler(executor: SqlExecutor): ApplyWrites {
  return (ops, context) => queueWrite(executor, async () => (await loadWriteCompiler()).applyWritesNow(executor, ops, context));
}

/**
 * The repositories of the store behind `executor`.
 *
 * @example
 *   const repos = createRepositories(executor);
 *   const tasks = await repos.tasks.listAll();
 */
export function createRepositories(executor: SqlExecutor, options: RepositoryOptions = {}) {
  const ctx: RepositoryContext = {
    executor,
    dialect: executor.dialect,
    ids: options.ids ?? randomIdGenerator,
    clock: options.clock ?? systemClock,
    invalidRows: options.invalidRows ?? new InvalidRowRing(),
    apply: options.apply ?? lazyWriteCompiler(executor),
  };
  const store = new Store(ctx);
  return {
    context: ctx,
    invalidRows: ctx.invalidRows,
    lists: listRepository(store),
    projects: projectRepository(store),
    tasks: taskRepository(store),
    tags: tagRepository(store),
    comments: commentRepository(store),
    attachments: attachmentRepository(store),
    timeEntries: timeEntryRepository(store),
    dependencies: dependencyRepository(store),
    templates: templateRepository(store),
    smartLists: smartListRepository(store),
    activity: activityRepository(store),
    versions: versionRepository(store),
    timer: timerRepository(store),
    locks: lockRepository(store),
    reminders: reminderLedgerRepository(store),
    deviceMeta: deviceMetaRepository(store),
    pendingCommits: pendingCommitRepository(store),
    shares: shareRepository(store),
    store: {
      async info(): Promise<StoreInfo> {
        const has = async (table: string) =>
          (await store.select("SELECT 1 AS found FROM sqlite_master WHERE type = 'table' AND name = $1", [table])).length > 0;
        const [version] = (await has("schema_meta")) ? await store.select("SELECT version FROM schema_meta WHERE id = 1") : [];
        const [origin] = (await has("sync_ctl")) ? await store.select("SELECT origin FROM sync_ctl WHERE id = 1") : [];
        const bound = (await has("device_meta"))
          ? await store.select("SELECT 1 AS found FROM device_meta WHERE key = 'sync_bound_at'")
          : [];
        return {
          schemaVersion: typeof version?.version === "number" ? version.version : 0,
          origin: typeof origin?.origin === "string" ? origin.origin : "",
          synced: bound.length > 0,
        };
      },
    },
    apply: ctx.apply,
  };
}

export type Repositories = ReturnType<typeof createRepositories>;
