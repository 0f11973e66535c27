import type { ReadModel } from "../../domain/readModel";

// What the views read and work out beyond the read model, kept for one state of the model: a view opened again,
// or two views shown at once, read it or work it out once per data change. Only reads whose rows change together
// with the model's own rows belong here (completion events come with their task's write, time entries are a task
// partition); a failed read is forgotten, so the next asks again.
const valuesOfModel = new WeakMap<ReadModel, Map<string, unknown>>();

function valuesOf(model: ReadModel): Map<string, unknown> {
  let values = valuesOfModel.get(model);
  if (!values) valuesOfModel.set(model, (values = new Map()));
  return values;
}

/**
 * `read()`'s answer for this state of the model, read at most once while the model stays the same. Once the read
 * has come, the answer itself is handed back rather than a promise of it: a view opened again over the same data
 * draws with it at once, instead of drawing its waiting state first and its content a turn later.
 *
 *     const rows = await readOncePerModel(data.model(), "completions", () => data.readCompletions!(5000));
 */
export function readOncePerModel<T>(model: ReadModel, key: string, read: () => Promise<T>): T | Promise<T> {
  const reads = valuesOf(model);
  const name = `read:${key}`;
  const answered = `answer:${key}`;
  if (reads.has(answered)) return reads.get(answered) as T;
  const known = reads.get(name);
  if (known) return known as Promise<T>;
  const pending = read();
  reads.set(name, pending);
  pending.then(
    (answer) => reads.set(answered, answer),
    () => reads.delete(name),
  );
  return pending;
}

/**
 * `answer`, with `fallback` in place of a failure when it is still on its way.
 *
 *     createResource(source, (model) => orWhenFailed(readOncePerModel(model, "completions", read), () => []));
 */
export function orWhenFailed<T, F>(answer: T | Promise<T>, fallback: () => F): T | F | Promise<T | F> {
  return answer instanceof Promise ? answer.catch(fallback) : answer;
}

/**
 * `compute()`'s answer for this state of the model and `key`, worked out at most once while the model stays the
 * same. The key names everything else the answer depends on; the answer is shared, so it is never changed.
 *
 *     const columns = computedOncePerModel(model, `board|${scope}|${group}`, () => boardColumns(rows, group));
 */
export function computedOncePerModel<T>(model: ReadModel, key: string, compute: () => T): T {
  const values = valuesOf(model);
  const name = `value:${key}`;
  if (values.has(name)) return values.get(name) as T;
  const value = compute();
  values.set(name, value);
  return value;
}

const identities = new WeakMap<object, number>();
let lastIdentity = 0;

/**
 * A number that stands for this very object (not its contents) while it lives: for a cache key over inputs that
 * are shared arrays, such as a read's answer that a failed read replaces with an empty one.
 *
 *     computedOncePerModel(model, `dashboard|${identityOf(completions)}`, () => figuresOf(completions));
 */
export function identityOf(value: object): number {
  let id = identities.get(value);
  if (id === undefined) identities.set(value, (id = ++lastIdentity));
  return id;
}
