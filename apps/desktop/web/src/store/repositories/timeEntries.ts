// Time entries of tasks and the time spent per task.
import type { Id, Instant, TimeEntry } from "../../domain/model";
import type { Store } from "./context";
import { decodeTimeEntry } from "./records";
import { chunked, IN_IDS, idList } from "./rowReading";

const ENTRY_ORDER = "started_at, created_at, rowid";

export type TimeEntryInput = Omit<TimeEntry, "createdAt" | "updatedAt" | "deletedAt"> & Partial<TimeEntry>;

export interface TimeEntryRepository {
  listByTask(taskId: Id): Promise<TimeEntry[]>;
  listSince(instant: Instant): Promise<TimeEntry[]>;
  /** Seconds of live entries per task (all tasks when no ids are given); a negative sum counts as 0. */
  totals(taskIds?: readonly Id[]): Promise<Map<Id, number>>;
  append(entry: TimeEntryInput): Promise<TimeEntry>;
}

export function timeEntryRepository(store: Store): TimeEntryRepository {
  const totalsOf = (rows: readonly Record<string, unknown>[], into: Map<Id, number>) => {
    for (const row of rows) into.set(String(row.task_id), Math.max(0, Number(row.total)));
  };

  return {
    listByTask: (taskId) =>
      store.records(
        "time_entries",
        decodeTimeEntry,
        `SELECT * FROM time_entries WHERE task_id = $1 AND deleted_at IS NULL ORDER BY ${ENTRY_ORDER}`,
        [taskId],
      ),
    listSince: (instant) =>
      store.records(
        "time_entries",
        decodeTimeEntry,
        `SELECT * FROM time_entries WHERE started_at >= $1 AND deleted_at IS NULL ORDER BY ${ENTRY_ORDER}`,
        [instant],
      ),
    async totals(taskIds) {
      const totals = new Map<Id, number>();
      const sum = "SELECT task_id, sum(seconds) AS total FROM time_entries WHERE deleted_at IS NULL";
      if (taskIds === undefined) {
        totalsOf(await store.select(`${sum} GROUP BY task_id`), totals);
        return totals;
      }
      for (const chunk of chunked(taskIds)) {
        totalsOf(await store.select(`${sum} AND task_id IN (${IN_IDS}($1)) GROUP BY task_id`, [idList(chunk)]), totals);
      }
      return totals;
    },
    async append(entry) {
      if (entry.seconds < 0 && entry.kind !== "adjustment") {
        throw new RangeError(`time entry ${entry.id}: negative seconds only for adjustments`);
      }
      if (entry.kind === "session" && !entry.endedAt) throw new RangeError(`time entry ${entry.id}: a session has an end`);
      await store.apply([{ kind: "timeEntry.insert", row: entry }]);
      return store.readBack("timeEntry", entry.id, () =>
        store.record("time_entries", decodeTimeEntry, "SELECT * FROM time_entries WHERE id = $1", [entry.id]),
      );
    },
  };
}
