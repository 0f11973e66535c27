import { describe, expect, it } from "vitest";
import { nextSnoozeEnd, snoozesOf, watchSnoozes, type SnoozeState } from "./snoozes";

const at = (iso: string) => Date.parse(iso);

describe("the snoozes read from the ledger", () => {
  it("keeps only rows with a readable snooze", () => {
    const rows = [
      { taskId: "a", snoozedUntil: "2026-03-10T09:00:00.000Z" },
      { taskId: "b", snoozedUntil: null },
      { taskId: "c", snoozedUntil: "not a time" },
    ];
    expect(snoozesOf(rows)).toEqual({ a: "2026-03-10T09:00:00.000Z" });
  });

  it.each([
    ["none", {}, null],
    ["only past ones", { a: "2026-03-10T08:00:00.000Z" }, null],
    ["one ending exactly now counts as ended", { a: "2026-03-10T08:30:00.000Z" }, null],
    ["the earliest of those ahead", { a: "2026-03-10T10:00:00.000Z", b: "2026-03-10T09:00:00.000Z", c: "2026-03-10T08:00:00.000Z" }, at("2026-03-10T09:00:00.000Z")],
  ])("the next end with %s", (_name, snoozes, expected) => {
    expect(nextSnoozeEnd(snoozes, at("2026-03-10T08:30:00.000Z"))).toBe(expected);
  });
});

/** A watch over a scripted ledger, a hand-driven clock and a hand-driven bus. */
function harness(reads: (() => Promise<{ taskId: string; snoozedUntil: string | null }[]>)[]) {
  let now = at("2026-03-10T08:00:00.000Z");
  const timers = new Map<number, { due: number; fn: () => void }>();
  let nextHandle = 0;
  const listeners = new Set<(entities: readonly string[]) => void>();
  const states: SnoozeState[] = [];
  let readCount = 0;
  const watch = watchSnoozes({
    read: () => {
      const read = reads[Math.min(readCount, reads.length - 1)]!;
      readCount++;
      return read();
    },
    onDataChanged: (listener) => (listeners.add(listener), () => void listeners.delete(listener)),
    now: () => now,
    setTimeout: (fn, ms) => (timers.set(++nextHandle, { due: now + ms, fn }), nextHandle),
    clearTimeout: (handle) => void timers.delete(handle as number),
    onState: (state) => states.push(state),
  });
  return {
    watch,
    states,
    reads: () => readCount,
    timers,
    changed: (entities: string[]) => listeners.forEach((listener) => listener(entities)),
    listeners,
    /** Moves the clock on and runs the timers that came due. */
    advance(ms: number) {
      now += ms;
      for (const [handle, timer] of [...timers]) {
        if (timer.due > now) continue;
        timers.delete(handle);
        timer.fn();
      }
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("watching the snoozes", () => {
  it("reads at once, again when the ledger changes (not for other changes), and tells when a snooze ends", async () => {
    const h = harness([async () => [{ taskId: "a", snoozedUntil: "2026-03-10T08:10:00.000Z" }], async () => [{ taskId: "a", snoozedUntil: "2026-03-10T08:20:00.000Z" }]]);
    await settle();
    expect(h.states).toEqual([{ kind: "ready", snoozedUntil: { a: "2026-03-10T08:10:00.000Z" } }]);

    h.changed(["task"]);
    await settle();
    expect(h.reads()).toBe(1);

    // The main window snoozed again: the new end replaces the old timer.
    h.changed(["reminder"]);
    await settle();
    expect(h.reads()).toBe(2);
    expect(h.timers.size).toBe(1);
    h.advance(10 * 60_000);
    expect(h.states).toHaveLength(2);
    // Told just past the end, since a snooze ending exactly now still counts.
    h.advance(10 * 60_000);
    expect(h.states).toHaveLength(2);
    h.advance(1);
    expect(h.states).toHaveLength(3);
    expect(h.states[2]).toEqual(h.states[1]);
    // Nothing lies ahead any more.
    expect(h.timers.size).toBe(0);
    h.watch.dispose();
    expect(h.listeners.size).toBe(0);
  });

  it("answers a failed read with the failed state, and the next good read recovers", async () => {
    const h = harness([async () => Promise.reject(new Error("store closed")), async () => []]);
    await settle();
    expect(h.states).toEqual([{ kind: "failed" }]);
    h.changed(["reminder_ledger"]);
    await settle();
    expect(h.states.at(-1)).toEqual({ kind: "ready", snoozedUntil: {} });
    h.watch.dispose();
  });

  it("keeps only the latest of overlapping reads, and nothing after dispose", async () => {
    let releaseFirst!: (rows: { taskId: string; snoozedUntil: string | null }[]) => void;
    const first = new Promise<{ taskId: string; snoozedUntil: string | null }[]>((resolve) => (releaseFirst = resolve));
    const h = harness([() => first, async () => [{ taskId: "new", snoozedUntil: "2026-03-10T09:00:00.000Z" }]]);
    h.changed(["reminder"]);
    await settle();
    releaseFirst([{ taskId: "old", snoozedUntil: "2026-03-10T09:00:00.000Z" }]);
    await settle();
    expect(h.states).toEqual([{ kind: "ready", snoozedUntil: { new: "2026-03-10T09:00:00.000Z" } }]);

    h.watch.dispose();
    expect(h.timers.size).toBe(0);
    h.changed(["reminder"]);
    await settle();
    expect(h.states).toHaveLength(1);
  });
});
