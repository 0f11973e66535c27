// Dependencies between tasks: a predecessor should be finished before its successor starts. Links never
// form a cycle, there is one row per ordered pair (a removed link comes back as the same row), and a link
// whose successor starts before its predecessor is due is a conflict the timeline shows. They inform; they
// never block a status change.
import { appendEvent } from "./activity";
import type { CommandResult } from "./commandResult";
import { StateIndex, type DataState } from "./commandState";
import { CommandRefusedError, DependencyRefusedError } from "./errors";
import { dependencyIdOf, type IdGenerator } from "./ids";
import { isLive, type Dependency, type Id, type Instant, type Task } from "./model";

export type DependencyCheck = "ok" | "self" | "duplicate" | "cycle";

/** Every task reachable from `start` along predecessor → successor links (live ones), start included. */
export function reachableFrom(dependencies: readonly Dependency[], start: Id): Set<Id> {
  const next = new Map<Id, Id[]>();
  for (const d of dependencies) {
    if (!isLive(d)) continue;
    let successors = next.get(d.predecessorId);
    if (!successors) next.set(d.predecessorId, (successors = []));
    successors.push(d.successorId);
  }
  const reached = new Set<Id>([start]);
  const queue = [start];
  for (let i = 0; i < queue.length; i++) {
    for (const successor of next.get(queue[i]!) ?? []) {
      if (reached.has(successor)) continue;
      reached.add(successor);
      queue.push(successor);
    }
  }
  return reached;
}

/**
 * Whether successor may depend on predecessor, tested in this order: the same task, an existing live link,
 * a cycle (the predecessor is already reachable from the successor).
 *
 * @example
 *   checkDependency(rows, "task_c", "task_a"); // "cycle" when a → b → c
 */
export function checkDependency(dependencies: readonly Dependency[], predecessorId: Id, successorId: Id): DependencyCheck {
  if (predecessorId === successorId) return "self";
  if (dependencies.some((d) => isLive(d) && d.predecessorId === predecessorId && d.successorId === successorId)) return "duplicate";
  if (reachableFrom(dependencies, successorId).has(predecessorId)) return "cycle";
  return "ok";
}

/** The tasks that may become predecessors of a task: all but itself and its successors (transitively). */
export function candidatePredecessors<T extends Pick<Task, "id">>(tasks: readonly T[], dependencies: readonly Dependency[], taskId: Id): T[] {
  const reached = reachableFrom(dependencies, taskId);
  return tasks.filter((t) => !reached.has(t.id));
}

/** The successor starts (its start, else its due date) before the predecessor is due: a conflict. */
export function startsBefore(predecessor: Pick<Task, "dueDate">, successor: Pick<Task, "startDate" | "dueDate">): boolean {
  const start = successor.startDate ?? successor.dueDate;
  if (!start || !predecessor.dueDate) return false;
  return start.slice(0, 10) < predecessor.dueDate.slice(0, 10);
}

export interface LinkInput {
  predecessorId: Id;
  successorId: Id;
  /** The current rows, read from the store by the caller. */
  dependencies: readonly Dependency[];
}

function liveTasks(index: StateIndex, predecessorId: Id, successorId: Id): [Task, Task] {
  const predecessor = index.liveTask(predecessorId);
  const successor = index.liveTask(successorId);
  if (!predecessor || !successor) throw new CommandRefusedError("task.notFound");
  return [predecessor, successor];
}

/** The event of a link or unlink, recorded on the successor. */
function linkEvent(ids: IdGenerator, now: Instant, kind: "dependencyLinked" | "dependencyUnlinked", predecessor: Task, successor: Task) {
  return appendEvent(ids, {
    at: now,
    entityType: "task",
    entityId: successor.id,
    taskId: successor.id,
    kind,
    payload: { taskTitle: successor.title, predecessorId: predecessor.id, predecessorTitle: predecessor.title },
  });
}

/** "dependency.link": the successor depends on the predecessor. */
export function linkDependency(state: DataState, input: LinkInput, now: Instant, ids: IdGenerator): CommandResult {
  const [predecessor, successor] = liveTasks(new StateIndex(state), input.predecessorId, input.successorId);
  const check = checkDependency(input.dependencies, predecessor.id, successor.id);
  if (check !== "ok") throw new DependencyRefusedError(check);
  const id = dependencyIdOf(predecessor.id, successor.id);
  return {
    writes: [{ kind: "dependency.link", row: { id, predecessorId: predecessor.id, successorId: successor.id } }],
    events: [linkEvent(ids, now, "dependencyLinked", predecessor, successor)],
    undo: { labelKey: "dep.added", inverse: [{ kind: "dependency.tombstone", id }], fieldExpectations: [] },
    consequences: { dependencyId: id },
  };
}

/** "dependency.unlink": by row id, or by the pair. */
export function unlinkDependency(
  state: DataState,
  input: { id?: Id; predecessorId?: Id; successorId?: Id; dependencies: readonly Dependency[] },
  now: Instant,
  ids: IdGenerator,
): CommandResult {
  const row = input.dependencies.find((d) =>
    isLive(d) && (input.id !== undefined ? d.id === input.id : d.predecessorId === input.predecessorId && d.successorId === input.successorId),
  );
  if (!row) throw new DependencyRefusedError("dependency.notFound");
  const [predecessor, successor] = liveTasks(new StateIndex(state), row.predecessorId, row.successorId);
  return {
    writes: [{ kind: "dependency.tombstone", id: row.id }],
    events: [linkEvent(ids, now, "dependencyUnlinked", predecessor, successor)],
    commitStamp: now,
    undo: { labelKey: "dep.removed", inverse: [{ kind: "dependency.untombstone", id: row.id, stamp: now }], fieldExpectations: [] },
  };
}
