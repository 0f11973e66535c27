// The main window's own history of routes: entries with increasing serial numbers and a current position.
// A push drops the entries ahead of the current one and keeps at most `historyMax` entries, dropping the
// oldest; back and forward move the position. The page history mirrors it (see router.ts), each page history
// state naming the serial of its entry.
import { kNumber } from "../../config/k";
import type { Route } from "../../domain/route";

export interface HistoryEntry {
  readonly serial: number;
  readonly route: Route;
}

export class RouteHistory {
  private entries: HistoryEntry[] = [];
  private index = -1;
  private nextSerial = 1;

  constructor(private readonly max: number = kNumber("historyMax")) {}

  /** Adds an entry after the current one; answers it. */
  push(route: Route): HistoryEntry {
    const entry = { serial: this.nextSerial++, route };
    this.entries.splice(this.index + 1);
    this.entries.push(entry);
    if (this.entries.length > this.max) this.entries.splice(0, this.entries.length - this.max);
    this.index = this.entries.length - 1;
    return entry;
  }

  /** Replaces the current entry (or adds the first); answers it. */
  replace(route: Route): HistoryEntry {
    if (this.index < 0) return this.push(route);
    const entry = { serial: this.nextSerial++, route };
    this.entries[this.index] = entry;
    return entry;
  }

  current(): HistoryEntry | null {
    return this.entries[this.index] ?? null;
  }

  canBack(): boolean {
    return this.index > 0;
  }

  canForward(): boolean {
    return this.index < this.entries.length - 1;
  }

  /** Moves to the entry with this serial; false when it is no longer kept. */
  moveTo(serial: number): boolean {
    const at = this.entries.findIndex((entry) => entry.serial === serial);
    if (at < 0) return false;
    this.index = at;
    return true;
  }

  /** The entry `steps` away from the current one (negative: back), or null. */
  peek(steps: number): HistoryEntry | null {
    return this.entries[this.index + steps] ?? null;
  }

  /** The entries from the oldest up to and including the current one. */
  upToCurrent(): readonly HistoryEntry[] {
    return this.entries.slice(0, this.index + 1);
  }

  all(): readonly HistoryEntry[] {
    return this.entries;
  }
}
