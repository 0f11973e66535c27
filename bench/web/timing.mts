// Timing of a synchronous case against its floor: both are warmed up, then timed in turn so that a slow
// moment of the machine falls on both alike.

export interface MedianPair {
  /** Median ms of the case. */
  median: number;
  /** Median ms of the floor. */
  floor: number;
}

/**
 * Medians of `runs` timed calls of `measure` and of `floor`, taken in turn after five warm-ups of each. Both
 * return a number that is kept, so that their work cannot be left out.
 *
 *     const { median, floor } = medianAgainstFloor(() => build().length, () => index().size, 41);
 */
export function medianAgainstFloor(measure: () => number, floor: () => number, runs: number): MedianPair {
  let sink = 0;
  for (let i = 0; i < 5; i++) sink += measure() + floor();
  const times: number[] = [];
  const floors: number[] = [];
  for (let i = 0; i < runs; i++) {
    let start = performance.now();
    sink += floor();
    floors.push(performance.now() - start);
    start = performance.now();
    sink += measure();
    times.push(performance.now() - start);
  }
  if (sink === 42) console.log("");
  return { median: median(times), floor: median(floors) };
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

/** Milliseconds that `work` takes, awaited when it answers a promise. */
export async function timed(work: () => Promise<unknown> | unknown): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}
