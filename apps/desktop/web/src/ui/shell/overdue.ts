// The number of overdue tasks that the side bar shows on Upcoming: open, visible tasks due before today, in
// the current project scope.
import type { ReadModel } from "../../domain/readModel";

export function overdueCount(model: ReadModel, today: string, scope: string | undefined): number {
  let count = 0;
  for (const row of model.tasks) {
    const task = row.task;
    if (row.visibility !== "visible" || task.status === "done" || task.deletedAt !== null || !task.dueDate || task.dueDate >= today) continue;
    if (scope !== undefined && !row.listIds.some((listId) => model.projectsOfList.get(listId)?.includes(scope))) continue;
    count++;
  }
  return count;
}

/** Milliseconds from `now` to the next local midnight. */
export function msToMidnight(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return next.getTime() - now.getTime();
}
