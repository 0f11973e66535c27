// The read model's part of showing a screen, kept as a performance measure that the benchmarks read. Each name
// keeps a bounded number of entries: once KEPT are waiting they are cleared, so that a long session of list
// switches never grows the page's performance buffer.
const KEPT = 100;
const counts = new Map<string, number>();

/** Measures `name` from `from` to now. */
export function measureQuery(name: string, from: number): void {
  const count = counts.get(name) ?? 0;
  if (count >= KEPT) performance.clearMeasures(name);
  counts.set(name, count >= KEPT ? 1 : count + 1);
  performance.measure(name, { start: from, end: performance.now() });
}
