// Local storage and Web Locks for tests of the native stage: a storage that outlives the windows that use
// it (as the browser's does) and that can be told to refuse writes, and locks held per window.
import type { StageLocks, StageStorage } from "../stage/stageStorage";

export class MemoryStageStorage implements StageStorage {
  readonly items = new Map<string, string>();
  /** While true, every write throws as a full local storage does. */
  refuseWrites = false;

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.refuseWrites) throw new Error("QuotaExceededError");
    this.items.set(key, value);
  }
  removeItem(key: string): void {
    if (this.refuseWrites) throw new Error("QuotaExceededError");
    this.items.delete(key);
  }
  keys(): string[] {
    return [...this.items.keys()];
  }
  /** Every entry in every list, in key order. */
  entries(): unknown[] {
    return [...this.items.values()].flatMap((value) => JSON.parse(value) as unknown[]);
  }
}

/** Named locks shared by the windows of one test; a window that closes releases what it held. */
export class MemoryStageLocks {
  private readonly held = new Set<string>();

  /** The locks of one window. */
  window(): StageLocks & { close(): void } {
    const mine = new Set<string>();
    const take = (name: string) => {
      this.held.add(name);
      mine.add(name);
      return () => {
        this.held.delete(name);
        mine.delete(name);
      };
    };
    return {
      hold: async (name) => {
        if (this.held.has(name)) throw new Error(`lock ${name} is held: the test would wait for ever`);
        return take(name);
      },
      tryHold: async (name) => (this.held.has(name) ? null : take(name)),
      close: () => {
        for (const name of mine) this.held.delete(name);
        mine.clear();
      },
    };
  }
}
