// Writes through one executor run one after another, in call order: a job starts when the previous job on the
// same executor has finished, whether it succeeded or failed. Reads are not queued.
import type { SqlExecutor } from "./executor";

const tails = new WeakMap<SqlExecutor, Promise<unknown>>();

/**
 * Runs `job` after every write queued earlier on `executor`; its outcome is the job's own.
 *
 * @example
 *   await queueWrite(executor, () => executor.batch(statements, "atomic"));
 */
export function queueWrite<T>(executor: SqlExecutor, job: () => Promise<T>): Promise<T> {
  const previous = tails.get(executor) ?? Promise.resolve();
  const run = previous.then(() => job());
  tails.set(
    executor,
    run.catch(() => undefined),
  );
  return run;
}
