// The read model built from 10,000 tasks in 200 lists (with tags, sub-tasks, shared memberships, a locked
// list and a locked project), against a plain pass over the same rows as the floor. Median of many builds.
import { buildReadModel, updateReadModel, type ReadModelRows } from "../../apps/desktop/web/src/domain/readModel";
import type { Task } from "../../apps/desktop/web/src/domain/model";
import { median, medianAgainstFloor } from "./timing.mjs";

const LISTS = 200;
const TASKS = 10_000;
const RUNS = 41;
const T = "2025-01-01T00:00:00.000Z";

export function benchRows(): ReadModelRows {
  return rows();
}

function rows(): ReadModelRows {
  const lists = Array.from({ length: LISTS }, (_, i) => ({ id: `list_${i}`, title: `List ${i}`, color: null, order: i, isDefault: i === 0, isSample: false, extra: null, createdAt: T, updatedAt: T, deletedAt: null }));
  const projects = Array.from({ length: 10 }, (_, i) => ({ id: `project_${i}`, name: `Project ${i}`, color: null, order: i, isSample: false, extra: null, createdAt: T, updatedAt: T, deletedAt: null }));
  const listProjects = lists.filter((_, i) => i % 3 === 0).map((l, i) => ({ listId: l.id, projectId: `project_${i % 10}` }));
  const tags = Array.from({ length: 20 }, (_, i) => ({ id: `tg_${i}`, name: `tag${i}`, color: null }));
  const tasks: Task[] = [];
  const memberships = [];
  for (let i = 0; i < TASKS; i++) {
    // Every fourth task is a sub-task of the task before it (chains up to three deep).
    const parentId = i % 4 === 0 || i === 0 ? null : `task_${i - 1}`;
    const listId = `list_${Math.floor(i / (TASKS / LISTS))}`;
    tasks.push({
      id: `task_${i}`, listId, parentId, title: `Task ${i}`, notes: i % 5 === 0 ? "notes" : null, status: i % 7 === 0 ? "done" : "todo",
      importance: "none", urgency: "none", effort: 1, startDate: null, dueDate: null, dueTime: null, reminderOffsetMin: null,
      recurrence: null, order: i, completedAt: null, autoComplete: true, estimateSeconds: null, isSample: false, extra: null,
      createdAt: T, updatedAt: T, deletedAt: i % 97 === 0 ? T : null, tags: [tags[i % 20]!, tags[(i * 7) % 20]!],
    });
    if (parentId === null) {
      memberships.push({ taskId: `task_${i}`, listId, order: i });
      if (i % 8 === 0) memberships.push({ taskId: `task_${i}`, listId: `list_${(i * 13) % LISTS}`, order: i });
    }
  }
  const locks = [{ entityType: "list" as const, entityId: "list_5" }, { entityType: "project" as const, entityId: "project_2" }];
  return { lists, projects, listProjects, tasks, memberships, locks, shares: [{ entity: "list", entityId: "list_9", role: "viewer", status: "active" }] };
}

export function readModelBuild(): void {
  const data = rows();
  const session = { hasPin: true, unlocked: false };
  // The floor: one pass that indexes the tasks and memberships, as any model must at least do.
  const floor = () => {
    const byId = new Map<string, Task>();
    for (const t of data.tasks) byId.set(t.id, t);
    const lists = new Map<string, number>();
    for (const m of data.memberships) lists.set(m.listId, (lists.get(m.listId) ?? 0) + 1);
    return byId.size + lists.size;
  };
  const build = () => buildReadModel(data, session).tasks.length;
  const { median: m, floor: base } = medianAgainstFloor(build, floor, RUNS);
  console.log(`readmodel.build ratio ${(m / base).toFixed(1)} median ${m.toFixed(2)} ms (plain pass ${base.toFixed(2)} ms; ${TASKS.toLocaleString("en-US")} tasks in ${LISTS} lists; goal ≤ 5 ms)`);
}

/** One task's title changed in 10,000: the model updated from the one before, against a full build. */
export function readModelUpdate(): void {
  const data = rows();
  const session = { hasPin: true, unlocked: false };
  let model = buildReadModel(data, session);
  let before = data;
  const updates: number[] = [];
  const builds: number[] = [];
  let sink = 0;
  for (let i = 0; i < RUNS + 5; i++) {
    const at = (i * 997) % TASKS;
    const tasks = [...before.tasks];
    tasks[at] = { ...tasks[at]!, title: `Edited ${i}` };
    const after = { ...before, tasks };
    let start = performance.now();
    const next = updateReadModel(model, before, after, session);
    const updated = performance.now() - start;
    start = performance.now();
    sink += buildReadModel(after, session).tasks.length;
    const built = performance.now() - start;
    if (next === null) throw new Error("readmodel.update: a title change needed a full build");
    model = next;
    before = after;
    if (i >= 5) {
      updates.push(updated);
      builds.push(built);
    }
  }
  if (sink === 42) console.log("");
  const m = median(updates);
  const full = median(builds);
  console.log(`readmodel.update ratio ${(m / full).toFixed(3)} median ${m.toFixed(2)} ms (full build ${full.toFixed(2)} ms; one changed task in ${TASKS.toLocaleString("en-US")}; goal ≤ 1 ms)`);
}
