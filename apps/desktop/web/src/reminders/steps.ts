// Long work written as a generator that yields between its steps: run to its end at once, or paced so that the
// page's main thread is left between two steps (a first run over tens of thousands of tasks).

/**
 * Runs steps to their end at once.
 *
 *     const plan = drained(planSteps(input, tasks, null, Infinity));
 */
export function drained<T>(steps: Generator<void, T, void>): T {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

/**
 * Runs steps to their end, awaiting `pause()` between two.
 *
 *     const plan = await paced(planSteps(input, tasks, null, 5000), () => new Promise((r) => setTimeout(r, 0)));
 */
export async function paced<T>(steps: Generator<void, T, void>, pause: () => Promise<void>): Promise<T> {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
    await pause();
  }
}
