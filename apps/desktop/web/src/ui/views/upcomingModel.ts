// What Upcoming shows: the visible tasks of the scope in date buckets, soonest bucket first. Open tasks always;
// done tasks with "Show done tasks" or while they linger after being completed here. A done task that would be
// overdue shows under Today with the day it was done; sub-tasks without a due date never show.
import { addDays, localDateOf, weekEnd, type LocalDate, type WeekInfo, type Zone } from "../../domain/dates";
import type { Id, Task } from "../../domain/model";
import type { ReadModel, TaskRow } from "../../domain/readModel";
import { inScope, scopeListIds } from "../../domain/taskQueries";
import { sortUpcoming, upcomingBucketer, UPCOMING_BUCKETS, type UpcomingBucket } from "../../domain/upcoming";

/** The bucket's name in page hooks (data-bucket). */
export const BUCKET_HOOK: Readonly<Record<UpcomingBucket, string>> = {
  overdue: "overdue",
  today: "today",
  tomorrow: "tomorrow",
  laterThisWeek: "week",
  nextWeek: "next",
  later: "later",
  noDate: "none",
};

export interface UpcomingEntry {
  row: TaskRow;
  parent: Task | null;
  /** The day a done task was completed (its due date when that is unknown); null for open tasks. */
  doneOn: LocalDate | null;
}

export interface UpcomingGroup {
  bucket: UpcomingBucket;
  entries: UpcomingEntry[];
  /** Open rows in the bucket. */
  open: number;
  /** "Later this week" and "Next week" show their days. */
  range: { from: LocalDate; to: LocalDate } | null;
}

export interface UpcomingInput {
  model: ReadModel;
  scope: Id | undefined;
  now: number;
  zone?: Zone;
  week: WeekInfo;
  showDone: boolean;
  lingering: ReadonlySet<Id>;
  compareTitles: (a: string, b: string) => number;
}

export interface UpcomingView {
  groups: UpcomingGroup[];
  /** Open rows over every bucket: the header's "{n} open". */
  open: number;
  /** No Overdue and no Today group, but later ones: the caught-up message shows. */
  caughtUp: boolean;
}

export function upcomingView(input: UpcomingInput): UpcomingView {
  const today = localDateOf(input.now, input.zone);
  const scope = scopeListIds(input.model, input.scope ?? null);
  // A sub-task's parent as shown: the model's rows by id, rather than a map of every row made for each query.
  const rows = input.model.access.rows;
  const shownParent = (id: Id): Task | null => {
    const parent = rows.get(id);
    return parent !== undefined && parent.visibility === "visible" ? parent.task : null;
  };
  const buckets = new Map<UpcomingBucket, UpcomingEntry[]>(UPCOMING_BUCKETS.map((bucket) => [bucket, []]));
  const bucketOf = upcomingBucketer(today, input.week);
  for (const row of input.model.tasks) {
    const task = row.task;
    if (task.parentId !== null && !task.dueDate) continue;
    const done = task.status === "done";
    const lingering = input.lingering.has(task.id);
    if (done && !input.showDone && !lingering) continue;
    if (!inScope(input.model, row, scope)) continue;
    let bucket = bucketOf(task.dueDate);
    if (done && bucket === "overdue" && !lingering) bucket = "today";
    const doneOn = done ? (task.completedAt ? localDateOf(task.completedAt, input.zone) : (task.dueDate ?? today)) : null;
    buckets.get(bucket)!.push({ row, parent: task.parentId === null ? null : shownParent(task.parentId), doneOn });
  }
  const end = weekEnd(today, input.week);
  const groups: UpcomingGroup[] = [];
  let open = 0;
  for (const bucket of UPCOMING_BUCKETS) {
    const entries = buckets.get(bucket)!;
    if (entries.length === 0) continue;
    sortUpcoming(entries, (entry) => entry.row.task, input.compareTitles);
    const openHere = entries.filter((entry) => entry.doneOn === null).length;
    open += openHere;
    const range =
      bucket === "laterThisWeek" ? { from: addDays(today, 2), to: end } : bucket === "nextWeek" ? { from: addDays(end, 1), to: addDays(end, 7) } : null;
    groups.push({ bucket, entries, open: openHere, range });
  }
  const caughtUp = groups.length > 0 && !groups.some((group) => group.bucket === "overdue" || group.bucket === "today");
  return { groups, open, caughtUp };
}
