// The ring of invalid-row reports: rows that could not be read as records are left out of every result and
// reported here instead, so that one broken row never breaks a list.

export interface InvalidRowReport {
  table: string;
  /** The row's id, or "?" when it has none. */
  id: string;
  issues: string[];
}

export const INVALID_ROW_RING_SIZE = 200;

/**
 * Keeps the latest reports, one per table and id.
 *
 * @example
 *   ring.report({ table: "tasks", id: "task_1", issues: ["recurrence: invalid JSON"] });
 *   ring.list(); // oldest first
 */
export class InvalidRowRing {
  private readonly reports = new Map<string, InvalidRowReport>();

  report(entry: InvalidRowReport): void {
    const key = `${entry.table}\u0000${entry.id}`;
    // A newer report of the same row replaces the older one and moves to the end.
    this.reports.delete(key);
    this.reports.set(key, entry);
    if (this.reports.size > INVALID_ROW_RING_SIZE) this.reports.delete(this.reports.keys().next().value!);
    console.warn("[data] invalid row", entry);
  }

  list(): InvalidRowReport[] {
    return [...this.reports.values()];
  }
}
