// The number of overdue tasks that the side bar shows on Upcoming: open, visible tasks due before today, in
// the current project scope.
import { RowIndexCache } from "../../domain/layeredMap";
import type { ReadModel, TaskRow } from "../../domain/readModel";

/** Whether a visible row counts as overdue on `today`, in the scope's lists (no scope: anywhere). */
function isCounted(row: TaskRow, today: string, scope: string | undefined, projectsOfList: ReadModel["projectsOfList"]): boolean {
  const task = row.task;
  if (row.visibility !== "visible" || task.status === "done" || task.deletedAt !== null || !task.dueDate || task.dueDate >= today) return false;
  return scope === undefined || row.listIds.some((listId) => projectsOfList.get(listId)?.includes(scope));
}

/** The counts of one day and scope over one model's lists: a new day, scope or set of projects starts another. */
let counter: { today: string; scope: string | undefined; projectsOfList: ReadModel["projectsOfList"]; counts: RowIndexCache<TaskRow, number> } | null = null;

/**
 * The overdue count of a model's visible rows. A model updated from the last one asked about, for a few tasks'
 * own fields or a deletion, on the same day and in the same scope, counts again only the rows it replaced or
 * dropped, so that a write does not walk every task.
 *
 *     overdueCount(model, "2025-03-10", undefined)   // 4
 */
export function overdueCount(model: ReadModel, today: string, scope: string | undefined): number {
  const { projectsOfList } = model;
  if (counter === null || counter.today !== today || counter.scope !== scope || counter.projectsOfList !== projectsOfList) {
    const counted = (row: TaskRow) => (isCounted(row, today, scope, projectsOfList) ? 1 : 0);
    const counts = new RowIndexCache<TaskRow, number>(
      (rows) => {
        let count = 0;
        for (const row of rows) count += counted(row);
        return count;
      },
      (count, rows, at, before) => at.reduce((sum, i) => sum + counted(rows[i]!) - counted(before[i]!), count),
      (row) => row.task.id,
      (count, at, before) => at.reduce((sum, i) => sum - counted(before[i]!), count),
    );
    counter = { today, scope, projectsOfList, counts };
  }
  return counter.counts.of(model.tasks);
}

/** Milliseconds from `now` to the next local midnight. */
export function msToMidnight(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return next.getTime() - now.getTime();
}
