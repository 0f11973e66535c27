// A small world for command tests: lists, tasks and memberships built from short descriptions, and the
// command's writes applied to it strictly in memory (an operation that cannot apply fails the test).
import type { CommandResult } from "../commandResult";
import type { DataState } from "../commandState";
import { emptyMemoryState, linkKey, membershipKey } from "../memoryState";
import { applyInMemory } from "../memoryWrites";
import type { List, Project, Task } from "../model";
import type { WriteOp } from "../writeOps";
import { task } from "./fixtures";

export const T0 = "2024-01-01T00:00:00.000Z";

export function listRow(id: string, order: number, title = id): List {
  return { id, title, color: null, order, isDefault: false, isSample: false, extra: null, createdAt: T0, updatedAt: T0, deletedAt: null };
}

export function projectRow(id: string, order: number, name = id): Project {
  return { id, name, color: null, order, isSample: false, extra: null, createdAt: T0, updatedAt: T0, deletedAt: null };
}

/**
 * A state from tasks; a top-level task is a member of its home list unless `lists` names its lists.
 *
 * @example
 *   const state = world({ lists: ["list_a"], tasks: [task({ id: "a" }), task({ id: "b", parentId: "a" })] });
 */
export function world(shape: { lists: string[]; tasks: Task[]; memberOf?: Record<string, string[]>; projects?: string[]; links?: [string, string][] }): DataState {
  const memberships = shape.tasks
    .filter((t) => t.parentId === null)
    .flatMap((t) => (shape.memberOf?.[t.id] ?? [t.listId]).map((listId) => ({ taskId: t.id, listId, order: t.order })));
  return {
    lists: shape.lists.map((id, order) => listRow(id, order)),
    projects: (shape.projects ?? []).map((id, order) => projectRow(id, order)),
    listProjects: (shape.links ?? []).map(([listId, projectId]) => ({ listId, projectId })),
    tasks: shape.tasks,
    memberships,
    tags: [],
  };
}

/** The state after the writes (then the events), applied strictly. */
export function applyOps(state: DataState, ops: readonly WriteOp[], now: string): DataState {
  let memory = emptyMemoryState();
  for (const list of state.lists) memory.lists.set(list.id, { ...list, dueDate: null });
  for (const project of state.projects) memory.projects.set(project.id, project);
  for (const tag of state.tags) memory.tags.set(tag.id, tag);
  for (const t of state.tasks) {
    const { tags, ...record } = t;
    memory.tasks.set(t.id, record);
    for (const tag of tags) memory.taskTags.set(linkKey(t.id, tag.id), { taskId: t.id, tagId: tag.id });
  }
  for (const m of state.memberships) memory.memberships.set(membershipKey(m.taskId, m.listId), m);
  for (const link of state.listProjects) memory.listProjects.set(linkKey(link.listId, link.projectId), link);
  for (const d of state.dependencies ?? []) memory.dependencies.set(d.id, d);
  memory = applyInMemory(memory, ops, { now, origin: "command", stamp: now }).state;
  const tagsOf = (id: string) =>
    [...memory.taskTags.values()].filter((l) => l.taskId === id).map((l) => memory.tags.get(l.tagId)!).map((t) => ({ id: t.id, name: t.name, color: t.color }));
  return {
    ...state,
    lists: [...memory.lists.values()].map(({ dueDate: _d, ...list }) => list),
    projects: [...memory.projects.values()],
    listProjects: [...memory.listProjects.values()],
    tags: [...memory.tags.values()],
    tasks: [...memory.tasks.values()].map((t) => ({ ...t, tags: tagsOf(t.id) })),
    memberships: [...memory.memberships.values()],
    dependencies: [...memory.dependencies.values()],
  };
}

/** The state after a command and its events. */
export function applyResult(state: DataState, result: CommandResult, now: string): DataState {
  return applyOps(state, [...result.writes, ...result.events], now);
}

/** The state after a command's undo. */
export function applyUndo(state: DataState, result: CommandResult, now: string): DataState {
  return applyOps(state, result.undo!.inverse, now);
}

/** The top-level tasks of a list in membership order. */
export function sequenceOf(state: DataState, listId: string): string[] {
  return state.memberships
    .filter((m) => m.listId === listId)
    .sort((a, b) => a.order - b.order)
    .map((m) => m.taskId);
}

export function taskIn(state: DataState, id: string): Task {
  const found = state.tasks.find((t) => t.id === id);
  if (!found) throw new Error(`no task ${id}`);
  return found;
}

export { task };
