// Small builders of records for tests.
import type { List, Task } from "../model";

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
