// The dashboard's figures over 10,000 tasks in 200 lists (due dates over ±60 days, sub-tasks, tags, projects)
// and 5,000 completion events, against a plain pass over the same tasks and events as the floor.
import { buildReadModel } from "../../apps/desktop/web/src/domain/readModel";
import { fixedZone } from "../../apps/desktop/web/src/domain/dates";
import { dashboardFigures, type DashboardInput } from "../../apps/desktop/web/src/domain/dashboard";
import type { ActivityEvent, Task } from "../../apps/desktop/web/src/domain/model";
import { visibleTaskTree } from "../../apps/desktop/web/src/domain/taskQueries";
import { benchRows } from "./readModel.bench.mjs";
import { medianAgainstFloor } from "./timing.mjs";

const RUNS = 21;
const NOW = "2025-03-01T12:00:00.000Z";
const DAY = 86_400_000;

function dated(tasks: readonly Task[]): Task[] {
  return tasks.map((t, i) => ({
    ...t,
    dueDate: i % 5 === 4 ? null : new Date(Date.parse(NOW) + (((i * 37) % 121) - 60) * DAY).toISOString().slice(0, 10),
    importance: i % 3 === 0 ? "high" : "low",
    urgency: i % 2 === 0 ? "high" : "low",
    effort: i % 4,
    estimateSeconds: i % 6 === 0 ? 3600 : null,
  }));
}

export function dashboardQuery(): void {
  const rows = benchRows();
  const data = { ...rows, tasks: dated(rows.tasks) };
  const model = buildReadModel(data, { hasPin: true, unlocked: false });
  const done = model.tasks.filter((row) => row.task.status === "done");
  const events: ActivityEvent[] = Array.from({ length: 5000 }, (_, i) => {
    const row = done[i % done.length]!;
    return {
      id: `ev_${i}`, kind: i % 10 === 0 ? "recurrenceRolled" : "done", taskId: row.task.id, at: new Date(Date.parse(NOW) - (i % 120) * DAY).toISOString(),
      payload: { listIds: row.listIds, points: i % 4, onTime: i % 3 !== 0 },
    } as unknown as ActivityEvent;
  });
  const hidden = new Set(model.projects.filter((p) => p.hidden).map((p) => p.project.id));
  const input: DashboardInput = {
    tasks: model.tasks.map((row) => row.task),
    // The views hand over the lists' tree of the same model, as the window does.
    tree: visibleTaskTree(model),
    events,
    now: NOW,
    zone: fixedZone(0),
    week: { firstDay: 1, weekend: [5, 6] },
    listsOf: (id) => model.rootLists.get(id) ?? [],
    projectsOf: (listId) => model.projectsOfList.get(listId) ?? [],
    isVisibleProject: (id) => !hidden.has(id),
    projects: model.projects.map((p) => ({ id: p.project.id })),
    projectId: null,
  };
  // The floor: one pass over the tasks and one over the events, as any figures must at least do.
  const floor = () => {
    let n = 0;
    for (const t of input.tasks) if (t.status === "done") n += t.effort;
    for (const e of input.events) if (e.kind === "done") n++;
    return n;
  };
  const figures = () => dashboardFigures(input, 30).remaining;
  const { median: m, floor: base } = medianAgainstFloor(figures, floor, RUNS);
  console.log(`dashboard.query ratio ${(m / base).toFixed(1)} median ${m.toFixed(2)} ms (plain pass ${base.toFixed(2)} ms; ${input.tasks.length.toLocaleString("en-US")} tasks, ${events.length.toLocaleString("en-US")} events)`);
}

if (process.argv[1]?.endsWith("dashboard.bench.mts")) dashboardQuery();
