// Small builders of records for tests.
import type { List, Task } from "../model";
import type { ReadModelRows } from "../readModel";

export function task(fields: Partial<Task> & Pick<Task, "id">): Task {
  return {
    listId: "list_a",
    parentId: null,
    title: fields.id,
    notes: null,
    status: "todo",
    importance: "none",
    urgency: "none",
    effort: 1,
    startDate: null,
    dueDate: null,
    dueTime: null,
    reminderOffsetMin: null,
    recurrence: null,
    order: 0,
    completedAt: null,
    autoComplete: true,
    estimateSeconds: null,
    isSample: false,
    extra: null,
    createdAt: "2024-01-01T00:00:00.000Z",
    updatedAt: "2024-01-01T00:00:00.000Z",
    deletedAt: null,
    tags: [],
    ...fields,
  };
}

export function list(id: string, order: number, fields: Partial<List> = {}): List {
  return {
    id,
    title: id,
    color: null,
    order,
    isDefault: false,
    isSample: false,
    extra: null,
    createdAt: "2024-01-01T00:00:00.000Z",
    updatedAt: "2024-01-01T00:00:00.000Z",
    deletedAt: null,
    ...fields,
  };
}

/**
 * Three lists, list_b in project p, holding `tasks` with "root" shown in lists a and b, "solo" in b and "other" in
 * c (the tasks' own home lists as given).
 */
export function projectListRows(tasks: Task[]): ReadModelRows {
  return {
    lists: [list("list_a", 0), list("list_b", 1), list("list_c", 2)],
    projects: [{ id: "project_p", name: "P", color: null, order: 0, isSample: false, extra: null, createdAt: "", updatedAt: "", deletedAt: null }],
    listProjects: [{ listId: "list_b", projectId: "project_p" }],
    tasks,
    memberships: [
      { taskId: "root", listId: "list_a", order: 0 },
      { taskId: "root", listId: "list_b", order: 1 },
      { taskId: "solo", listId: "list_b", order: 0 },
      { taskId: "other", listId: "list_c", order: 0 },
    ],
    locks: [],
    shares: [],
  };
}
