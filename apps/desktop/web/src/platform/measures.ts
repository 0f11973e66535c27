// Spans of the page's own work, kept as performance measures that the benchmarks read (a screen's query, the
// stages of a command). Each name keeps a bounded number of entries: once KEPT are waiting they are cleared, so
// that a long session never grows the page's performance buffer.
const KEPT = 100;
const counts = new Map<string, number>();

/** Measures `name` from `from` (a `performance.now()` reading) to now. */
export function measureSince(name: string, from: number): void {
  const count = counts.get(name) ?? 0;
  if (count >= KEPT) performance.clearMeasures(name);
  counts.set(name, count >= KEPT ? 1 : count + 1);
  try {
    performance.measure(name, { start: from, end: performance.now() });
  } catch {
    // A span the buffer refuses (a clock faked in a test) is dropped: timing never fails the work it times.
  }
}

/** A `performance.now()` reading, for the start of a span. */
export const measureStart = (): number => performance.now();
