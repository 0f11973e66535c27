// A clock and timers that move only when a test moves them, so waits of seconds take no time.
import type { Scheduler } from "../stage/retry";

interface Timer {
  at: number;
  run: () => void;
  id: number;
}

export class TestClock implements Scheduler {
  private time: number;
  private readonly timers = new Map<number, Timer>();
  private nextId = 1;
  /** Every wait asked for, in milliseconds, in order. */
  readonly waits: number[] = [];

  constructor(start = "2025-03-01T09:00:00.000Z") {
    this.time = Date.parse(start);
  }

  now(): string {
    return new Date(this.time).toISOString();
  }

  setTimeout(run: () => void, ms: number): unknown {
    const id = this.nextId++;
    this.waits.push(ms);
    this.timers.set(id, { at: this.time + ms, run, id });
    return id;
  }

  clearTimeout(handle: unknown): void {
    this.timers.delete(handle as number);
  }

  /** Timers still waiting. */
  pending(): number {
    return this.timers.size;
  }

  /**
   * Moves time on by `ms`, running each timer that falls due in order and letting the work it starts settle
   * (through the driver, too) before the next one.
   */
  async advance(ms: number): Promise<void> {
    const end = this.time + ms;
    for (;;) {
      const due = [...this.timers.values()].filter((t) => t.at <= end).sort((a, b) => a.at - b.at || a.id - b.id)[0];
      if (!due) break;
      this.timers.delete(due.id);
      this.time = due.at;
      due.run();
      await settle();
    }
    this.time = end;
    await settle();
  }
}

/** Lets promise chains that wait for the driver run to their end. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 20));
}
