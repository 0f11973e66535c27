// The write compiler against the in-memory writes of the domain: random operation lists applied to the real
// store through the driver and in memory must give the same results, the same failures and the same rows.
//
// Repeatable in CI with a fixed seed; NIMBRA_WRITES_SEED=random (or a number) and NIMBRA_WRITES_RUNS choose
// other sequences. A failure names the seed, the sequence and the operations.
import { afterAll, beforeAll, expect, it } from "vitest";
import { GuardMismatchError } from "../../domain/errors";
import { MEMORY_TABLES, type MemoryState, type TaskRecord } from "../../domain/memoryState";
import type { Task } from "../../domain/model";
import { buildReadModel, updateReadModel, type ReadModel, type ReadModelRows, type SessionFacts } from "../../domain/readModel";
import { applyInMemory } from "../../domain/memoryWrites";
import { StateIndex } from "../../domain/commandState";
import { visibleTaskTree } from "../../domain/taskQueries";
import { buildTaskTree, type TaskTree } from "../../domain/tree";
import type { ApplyContext, ApplyResult, WriteOp } from "../../domain/writeOps";
import type { SqlExecutor } from "../executor";
import { startDriver, type Driver } from "../testing/driverHarness";
import { emptyStore, memoryOfStore, ORIGIN_TABLES } from "../testing/memoryOfStore";
import { Random, WriteGenerator } from "../testing/randomWrites";
import { openMigratedStore, TEST_ORIGIN } from "../testing/stores";
import { writeCompiler } from "./compiler";

const RUNS = Number(process.env.NIMBRA_WRITES_RUNS ?? 200);
const SEED =
  process.env.NIMBRA_WRITES_SEED === "random"
    ? Math.floor(Math.random() * 2 ** 31)
    : Number(process.env.NIMBRA_WRITES_SEED ?? 20250301);
const BATCHES = 6;

let driver: Driver;
let db: SqlExecutor;

beforeAll(async () => {
  driver = await startDriver();
  db = await openMigratedStore(driver, "property");
}, 30_000);

afterAll(async () => {
  await db?.close();
  await driver?.stop();
});

/** The workspace every sequence starts from. */
const BASE: WriteOp[] = [
  { kind: "list.insert", row: { id: "list_a", title: "A", color: "red" } },
  { kind: "list.insert", row: { id: "list_b", title: "B" } },
  { kind: "list.insert", row: { id: "list_c", title: "C", isSample: true } },
  { kind: "project.insert", row: { id: "project_p", name: "P" } },
  { kind: "listProject.add", listId: "list_a", projectId: "project_p" },
  { kind: "task.insert", row: { id: "task_a1", listId: "list_a", title: "A one", dueDate: "2025-03-01" } },
  { kind: "task.insert", row: { id: "task_a2", listId: "list_a", title: "A two" } },
  { kind: "task.insert", row: { id: "task_a1s", listId: "list_a", parentId: "task_a1", title: "A one sub" } },
  { kind: "task.insert", row: { id: "task_a1ss", listId: "list_a", parentId: "task_a1s", title: "A one sub sub" } },
  { kind: "task.insert", row: { id: "task_b1", listId: "list_b", title: "B one", isSample: true } },
  { kind: "task.setLists", taskId: "task_a2", listIds: ["list_a", "list_b"] },
  { kind: "tag.insert", row: { id: "tg_x", name: "x", color: null, isSample: false, extra: null, updatedAt: "2025-01-01T00:00:00.000Z", deletedAt: null } },
  { kind: "tag.insert", row: { id: "tg_y", name: "y", color: "blue", isSample: true, extra: null, updatedAt: "2025-01-01T00:00:00.000Z", deletedAt: null } },
  { kind: "taskTag.add", taskId: "task_a1", tagId: "tg_x" },
  { kind: "comment.insert", row: { id: "cmt_1", taskId: "task_a1s", body: "First" } },
  { kind: "dependency.link", row: { id: "dep_1", predecessorId: "task_a1", successorId: "task_b1" } },
  { kind: "event.append", row: { id: "evt_1", at: "2025-01-01T00:00:00.000Z", entityType: "task", entityId: "task_a1", taskId: "task_a1", kind: "taskCreated" } },
  { kind: "template.insert", row: { id: "tpl_1", name: "Weekly", payload: { v: 1 } } },
  { kind: "smartList.insert", row: { id: "sl_1", name: "Soon", rules: { v: 1 } } },
  { kind: "task.update", id: "task_a1", patch: { title: "A one (renamed)" } },
];

type Outcome = { ok: true; result: unknown } | { ok: false; error: { name: string; code: unknown; message: string } };

function sortedScope(result: ApplyResult) {
  const sort = (ids: string[]) => [...new Set(ids)].sort();
  return {
    scope: {
      entities: sort(result.scope.entities),
      listIds: sort(result.scope.listIds),
      taskIds: sort(result.scope.taskIds),
      projectIds: sort(result.scope.projectIds),
    },
    stamp: result.stamp,
    rowsAffected: result.rowsAffected,
    tombstoned: result.tombstoned,
  };
}

function failure(error: unknown): Outcome {
  const e = error as Error & { code?: unknown };
  // The store names the failing statement; the in-memory writes have no statements.
  const message = error instanceof GuardMismatchError ? "guard mismatch" : e.message;
  return { ok: false, error: { name: e.name, code: e.code, message } };
}

function tablesOf(state: MemoryState) {
  const tables: Record<string, unknown[]> = {};
  for (const table of MEMORY_TABLES) tables[table] = [...state[table].values()];
  return tables;
}

function instant(base: number, offsetMinutes: number): string {
  return new Date(base + offsetMinutes * 60_000).toISOString();
}

/** The read model's rows of a state; a stored task that did not change keeps its task object. */
const tasksOfRecords = new WeakMap<TaskRecord, Task>();
function readModelRowsOf(state: MemoryState): ReadModelRows {
  const tasks = [...state.tasks.values()].map((record) => {
    let task = tasksOfRecords.get(record);
    if (!task) tasksOfRecords.set(record, (task = { ...record, tags: [] }));
    return task;
  });
  return {
    lists: [...state.lists.values()],
    projects: [...state.projects.values()],
    listProjects: [...state.listProjects.values()],
    tasks,
    memberships: [...state.memberships.values()],
    locks: [...state.locks.values()],
    shares: [],
  };
}

/** The read model kept up to date step by step, checked against a full build of the same rows. */
class CheckedReadModel {
  private rows: ReadModelRows;
  private model: ReadModel;
  /** Steps that the update answered without a full build. */
  updated = 0;

  constructor(state: MemoryState, private readonly session: SessionFacts) {
    this.rows = readModelRowsOf(state);
    this.model = buildReadModel(this.rows, session);
  }

  step(state: MemoryState, story: string): void {
    const rows = readModelRowsOf(state);
    const update = updateReadModel(this.model, this.rows, rows, this.session);
    if (update !== null) this.updated++;
    this.model = update ?? buildReadModel(rows, this.session);
    this.rows = rows;
    // An updated model may keep its rows in layers: compared as one map.
    const plain = (model: ReadModel) => ({ ...model, access: { ...model.access, rows: new Map(model.access.rows) } });
    expect(plain(this.model), `read model, ${story}`).toEqual(plain(buildReadModel(rows, this.session)));
    // The commands' indexes and the screens' tree, updated from the last step's where only fields changed.
    const tree = (t: TaskTree<Task>) => ({ byId: new Map(t.byId), children: new Map(t.children) });
    const index = new StateIndex({ ...rows, tags: [] });
    expect(new Map(index.tasks), `command indexes, ${story}`).toEqual(new Map(rows.tasks.map((t) => [t.id, t])));
    expect(tree(index.tree), `command tree, ${story}`).toEqual(tree(buildTaskTree(rows.tasks)));
    expect(tree(visibleTaskTree(this.model)), `screen tree, ${story}`).toEqual(tree(buildTaskTree(this.model.tasks.map((row) => row.task))));
  }
}

it(`agrees with the in-memory writes on ${RUNS} random sequences (seed ${SEED})`, async () => {
  const apply = writeCompiler(db);
  let failures = 0;
  let batches = 0;
  let readModelUpdates = 0;
  for (let run = 0; run < RUNS; run++) {
    const rng = new Random((SEED + run * 7919) >>> 0);
    const generate = new WriteGenerator(rng);
    const where = `seed ${SEED}, sequence ${run}`;
    await emptyStore(db);
    let memory = await memoryOfStore(db);
    const start = Date.parse("2025-02-01T08:00:00.000Z") + run * 86_400_000;
    const seedContext: ApplyContext = { now: instant(start, 0), origin: "firstRun", system: true };
    await apply(BASE, seedContext);
    memory = applyInMemory(memory, BASE, seedContext).state;
    const readModel = new CheckedReadModel(memory, { hasPin: run % 2 === 0, unlocked: run % 4 === 0 });

    let minutes = 0;
    for (let batch = 0; batch < BATCHES; batch++) {
      // Time mostly moves on; now and then it stands still or steps back, so updated_at must grow past it.
      minutes += rng.chance(0.15) ? 0 : rng.chance(0.1) ? -90 : 1 + rng.int(120);
      const context: ApplyContext = {
        now: instant(start, minutes),
        origin: "command",
        ...(rng.chance(0.2) ? { system: true } : {}),
        ...(rng.chance(0.1) ? { stamp: instant(start, minutes + 1) } : {}),
      };
      // At most one failing operation per list, so which failure comes first never depends on when each
      // side finds it.
      let ops: WriteOp[] = [];
      for (let attempt = 0; attempt < 20; attempt++) {
        ops = Array.from({ length: 1 + rng.int(5) }, () => generate.op(memory, context.now));
        if (applyInMemory(memory, ops, context, { lenient: true }).skipped.length <= 1) break;
      }
      let expected: Outcome;
      let next = memory;
      try {
        const outcome = applyInMemory(memory, ops, context);
        next = outcome.state;
        expected = { ok: true, result: sortedScope(outcome.result) };
      } catch (error) {
        expected = failure(error);
      }
      let actual: Outcome;
      try {
        actual = { ok: true, result: sortedScope(await apply(ops, context)) };
      } catch (error) {
        actual = failure(error);
      }
      const story = `${where}, batch ${batch}: ${JSON.stringify({ context, ops })}`;
      expect(actual, story).toEqual(expected);
      if (!actual.ok) failures++;
      batches++;
      memory = next;
      readModel.step(memory, story);
    }
    readModelUpdates += readModel.updated;
    const stored = await memoryOfStore(db);
    expect(tablesOf(stored), where).toEqual(tablesOf(memory));
    for (const table of ORIGIN_TABLES) {
      const foreign = await db.select(`SELECT id FROM ${table} WHERE row_origin IS NOT $1`, [TEST_ORIGIN]);
      expect(foreign, `${where}: ${table} rows written without the store's origin`).toEqual([]);
    }
  }
  // The sequences must exercise failures as well as successes.
  expect(failures).toBeGreaterThan(batches / 20);
  expect(failures).toBeLessThan(batches / 2);
  // The read model's update must have been exercised, not only its full build.
  expect(readModelUpdates).toBeGreaterThan(0);
}, 600_000);
