import type { ReadModel } from "../../domain/readModel";

// What the views read of the store beyond the read model, kept for one state of the model: a view opened again,
// or two views shown at once, read it once per data change. Only reads whose rows change together with the
// model's own rows belong here (completion events come with their task's write, time entries are a task
// partition); a failed read is forgotten, so the next asks again.
const readsOfModel = new WeakMap<ReadModel, Map<string, Promise<unknown>>>();

/**
 * `read()`'s answer for this state of the model, read at most once while the model stays the same.
 *
 *     const rows = await readOncePerModel(data.model(), "completions", () => data.readCompletions!(5000));
 */
export function readOncePerModel<T>(model: ReadModel, key: string, read: () => Promise<T>): Promise<T> {
  let reads = readsOfModel.get(model);
  if (!reads) readsOfModel.set(model, (reads = new Map()));
  const known = reads.get(key);
  if (known) return known as Promise<T>;
  const pending = read();
  reads.set(key, pending);
  pending.catch(() => reads.delete(key));
  return pending;
}
