// Indexes of the stored task array that the runner's optimistic view and the read model share: made once per
// array, and carried over to the next array while its ids (and parents) stay in their places, as they do when
// tasks are edited, completed or deleted.
import { RowIndexCache } from "./layeredMap";
import type { Id, Task } from "./model";

/**
 * Where each row of a table sits, made once per table array; a table whose rows were replaced in their places
 * shares the last table's positions. An id that comes twice stands at its last place.
 */
const positions = new RowIndexCache<{ id: Id }, ReadonlyMap<Id, number>>(
  (rows) => {
    const index = new Map<Id, number>();
    for (let i = 0; i < rows.length; i++) index.set(rows[i]!.id, i);
    return index;
  },
  (index) => index,
  (row) => row.id,
);

export function positionsById(rows: readonly { id: Id }[]): ReadonlyMap<Id, number> {
  return positions.of(rows);
}

/**
 * The children of each task as positions, made once per task array; the next array, when it holds the same ids
 * with the same parents in the same places (fields changed, tasks deleted), shares the last one's.
 */
const children = new RowIndexCache<Task, ReadonlyMap<Id, readonly number[]>>(
  (tasks) => {
    const of = new Map<Id, number[]>();
    for (let i = 0; i < tasks.length; i++) {
      const parentId = tasks[i]!.parentId;
      if (parentId === null) continue;
      const list = of.get(parentId);
      if (list) list.push(i);
      else of.set(parentId, [i]);
    }
    return of;
  },
  (index, tasks, at, before) => (at.every((i) => tasks[i]!.parentId === before[i]!.parentId) ? index : null),
  (task) => task.id,
);

export function childPositions(tasks: readonly Task[]): ReadonlyMap<Id, readonly number[]> {
  return children.of(tasks);
}

/** In parentPositions: the task has no parent, or a parent id that no task of the array holds. */
export const NO_PARENT = -1;
export const MISSING_PARENT = -2;

/**
 * Where each task's parent stands (by `positionsById`), made once per task array; the next array, when it holds
 * the same ids with the same parents in the same places (fields changed, tasks deleted), shares the last one's.
 */
const parents = new RowIndexCache<Task, Int32Array>(
  (tasks) => {
    const indexOf = positionsById(tasks);
    const out = new Int32Array(tasks.length);
    for (let i = 0; i < tasks.length; i++) {
      const parentId = tasks[i]!.parentId;
      out[i] = parentId === null ? NO_PARENT : (indexOf.get(parentId) ?? MISSING_PARENT);
    }
    return out;
  },
  (index, tasks, at, before) => (at.every((i) => tasks[i]!.parentId === before[i]!.parentId) ? index : null),
  (task) => task.id,
);

export function parentPositions(tasks: readonly Task[]): Int32Array {
  return parents.of(tasks);
}
