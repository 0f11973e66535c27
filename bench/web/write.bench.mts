// The write path against the real store through the driver: compiling 1,000 task inserts into one guarded
// batch, and committing them through the command runner (stage, compiler, store, events, announcement).
// Each against a baseline measured in the same run: the same statements written out by hand, and the raw
// store running the same batch. Both sides of each are warmed up alike before they are timed, so that the
// medians are of the work and not of the first compilations and collections of the code that does it.
import type { CommandResult } from "../../apps/desktop/web/src/domain/commandResult";
import { deterministicIdGenerator } from "../../apps/desktop/web/src/domain/ids";
import type { WriteOp } from "../../apps/desktop/web/src/domain/writeOps";
import { CommandRunner } from "../../apps/desktop/web/src/runner/commandRunner";
import type { Snapshot } from "../../apps/desktop/web/src/runner/snapshot";
import { repositorySnapshotSource } from "../../apps/desktop/web/src/runner/snapshotSource";
import type { SqlExecutor } from "../../apps/desktop/web/src/store/executor";
import { createRepositories } from "../../apps/desktop/web/src/store/repositories/index";
import { createNativeStage } from "../../apps/desktop/web/src/store/stage/nativeStage";
import { startDriver, type Driver } from "../../apps/desktop/web/src/store/testing/driverHarness";
import { MemoryStageStorage } from "../../apps/desktop/web/src/store/testing/stageDoubles";
import { newStoreFile, openMigratedStore } from "../../apps/desktop/web/src/store/testing/stores";
import { compileWrites } from "../../apps/desktop/web/src/store/writes/compiler";
import { median, timed } from "./timing.mjs";

const RUNS = 7;
/** Untimed rounds of both sides before the timed ones. */
const WARM_UPS = 5;
/**
 * Commit rounds of RUNS commits each, every one on stores of its own: untimed ones first (the runner's path is
 * long, and its code is still being optimised through the first dozen commits, where the raw store's short path
 * is ready after a few), then timed ones whose times are pooled. One round's seven pairs left the median to a
 * few slow moments of the machine: consecutive runs of one process swung by a quarter.
 */
const COMMIT_WARM_UP_ROUNDS = 3;
const COMMIT_TIMED_ROUNDS = 3;
const INSERTS = 1_000;
const NOW = "2025-03-01T09:00:00.000Z";

function inserts(run: number): WriteOp[] {
  return Array.from({ length: INSERTS }, (_, i) => ({
    kind: "task.insert" as const,
    row: { id: `task_${run}_${i}`, listId: "list_bench", title: `Task ${i}`, dueDate: i % 2 ? "2025-03-15" : null },
  }));
}

/** The statements of the same inserts written out by hand: what the compiler's work is measured against. */
function handWritten(ops: WriteOp[]): { sql: string; params: unknown[] }[] {
  return ops.flatMap((op, position) => {
    if (op.kind !== "task.insert") return [];
    const r = op.row;
    return [
      {
        sql:
          `INSERT INTO tasks (id, list_id, title, status, due_date, "order", completed_at, parent_id, created_at, updated_at, description, ` +
          `importance, urgency, auto_complete, start_date, weight, recurrence, time_estimate_seconds, deleted_at, row_origin, is_sample, ` +
          `extra_json, due_time, reminder_offset_min) VALUES ($1, $2, $3, 'open', $4, $5, NULL, NULL, $6, $6, NULL, 'none', 'none', 1, ` +
          `NULL, 1, NULL, NULL, NULL, (SELECT origin FROM sync_ctl WHERE id = 1), 0, NULL, NULL, NULL)`,
        params: [r.id, r.listId, r.title, r.dueDate ?? null, position, NOW],
      },
      { sql: `INSERT INTO task_lists (task_id, list_id, "order") VALUES ($1, $2, $3)`, params: [r.id, r.listId, position] },
    ];
  });
}

async function storeWithList(driver: Driver): Promise<{ db: SqlExecutor; file: string }> {
  const file = newStoreFile("write-bench");
  const db = await openMigratedStore(driver, "write-bench", "main", file);
  await db.execute(`INSERT INTO lists (id, title, "order", created_at, updated_at) VALUES ('list_bench', 'Bench', 0, $1, $1)`, [NOW]);
  return { db, file };
}

async function compile(driver: Driver): Promise<void> {
  const { db } = await storeWithList(driver);
  const compiler: number[] = [];
  const byHand: number[] = [];
  let statements = 0;
  for (let run = 0; run < WARM_UPS + RUNS; run++) {
    const ops = inserts(run);
    const a = await timed(async () => (statements = (await compileWrites(db, ops, { now: NOW, origin: "command" })).statements.length));
    const b = await timed(() => handWritten(ops));
    if (run >= WARM_UPS) {
      compiler.push(a);
      byHand.push(b);
    }
  }
  const m = median(compiler);
  const base = median(byHand);
  console.log(
    `write.compile ratio ${(m / base).toFixed(2)}: ${INSERTS.toLocaleString("en-US")} task inserts compiled into ${statements.toLocaleString("en-US")} statements ` +
      `in ${m.toFixed(1)} ms (median of ${RUNS}; the same statements written out by hand ${base.toFixed(2)} ms)`,
  );
  await db.close();
}

/**
 * Commits 1,000 inserts `runs` times through a runner over a fresh store and runs the same batch on a raw store,
 * in turn; the first round of each is not timed. Answers the times of the others.
 */
async function commitRounds(driver: Driver, runs: number): Promise<{ viaRunner: number[]; raw: number[] }> {
  const raw = await storeWithList(driver);
  const viaRunner = await storeWithList(driver);
  const stage = await createNativeStage({ executor: viaRunner.db, file: viaRunner.file, storage: new MemoryStageStorage(), locks: null });
  const repos = createRepositories(viaRunner.db, { apply: stage.apply });
  const runner = new CommandRunner({
    source: { id: viaRunner.file, snapshot: repositorySnapshotSource(repos), apply: stage.apply, stage: stage.stage },
    journal: null,
    bus: { emit: () => undefined },
    feedback: { show: () => "", dismiss: () => undefined, dismissGroup: () => undefined },
    ids: deterministicIdGenerator(),
    clock: { now: () => NOW },
  });
  runner.register({
    "bench.insert": {
      state: (s: Snapshot) => s,
      run: (_s: Snapshot, input: { run: number }): CommandResult => ({ writes: inserts(input.run), events: [] }),
      error: () => ({ key: "toast.saveFailed" }),
    },
  });
  await runner.load();

  const viaRunnerTimes: number[] = [];
  const rawTimes: number[] = [];
  for (let run = 0; run <= runs; run++) {
    // The raw store runs exactly the batch the compiler makes for these inserts.
    const compiled = await compileWrites(raw.db, inserts(run), { now: NOW, origin: "command" });
    const batch = compiled.statements.map(({ sql, params }) => ({ sql, params }));
    const b = await timed(() => raw.db.batch(batch, "atomic"));
    const a = await timed(async () => {
      const outcome = await runner.run("bench.insert", { run });
      if (!outcome.ok) throw outcome.error;
    });
    // The reload that follows a commit runs outside the measured time.
    await runner.refresh([]);
    if (run > 0) {
      viaRunnerTimes.push(a);
      rawTimes.push(b);
    }
  }
  runner.dispose();
  stage.dispose();
  await raw.db.close();
  await viaRunner.db.close();
  return { viaRunner: viaRunnerTimes, raw: rawTimes };
}

async function commit(driver: Driver): Promise<void> {
  // The warm-up rounds run on stores of their own, so that the timed rounds commit into stores of the same
  // sizes as without them.
  for (let round = 0; round < COMMIT_WARM_UP_ROUNDS; round++) await commitRounds(driver, RUNS);
  const viaRunner: number[] = [];
  const raw: number[] = [];
  for (let round = 0; round < COMMIT_TIMED_ROUNDS; round++) {
    const times = await commitRounds(driver, RUNS);
    viaRunner.push(...times.viaRunner);
    raw.push(...times.raw);
  }
  const m = median(viaRunner);
  const r = median(raw);
  console.log(
    `write.commit ratio ${(m / r).toFixed(2)}: ${INSERTS.toLocaleString("en-US")} task inserts committed through the command runner in ${m.toFixed(1)} ms ` +
      `(median of ${viaRunner.length}; the raw store's time for the same batch ${r.toFixed(1)} ms)`,
  );
}

export async function writeBenchmarks(): Promise<void> {
  const driver = await startDriver();
  try {
    await compile(driver);
    await commit(driver);
  } finally {
    await driver.stop();
  }
}
