// A clock for tests of timed services: time moves only when the test advances it, and each timer that comes due
// runs in time order, its answer (the work it started) awaited before the next one.

export interface TestClock {
  now(): number;
  setTimeout(fn: () => unknown, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** Due times of the waiting timers, from now, in ms. */
  waiting(): number[];
  advance(ms: number): Promise<void>;
}

export function createTestClock(start = Date.UTC(2026, 0, 5, 9, 0, 0)): TestClock {
  let now = start;
  let nextId = 1;
  const timers = new Map<number, { at: number; fn: () => unknown }>();
  return {
    now: () => now,
    setTimeout(fn, ms) {
      const id = nextId++;
      timers.set(id, { at: now + Math.max(0, ms), fn });
      return id;
    },
    clearTimeout(handle) {
      timers.delete(handle as number);
    },
    waiting: () => [...timers.values()].map((t) => t.at - now).sort((a, b) => a - b),
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        let due: [number, { at: number; fn: () => unknown }] | null = null;
        for (const entry of timers) if (entry[1].at <= end && (due === null || entry[1].at < due[1].at)) due = entry;
        if (due === null) break;
        timers.delete(due[0]);
        now = due[1].at;
        await due[1].fn();
      }
      now = end;
    },
  };
}
