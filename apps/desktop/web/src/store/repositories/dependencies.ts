// Dependencies between tasks: no self links, no cycles, one row per ordered pair (a removed link comes back
// as the same row).
import { CycleError, DuplicateRowError, NotFoundError } from "../../domain/errors";
import { dependencyIdOf } from "../../domain/ids";
import type { Dependency, Id } from "../../domain/model";
import type { Removal, Store } from "./context";
import { decodeDependency } from "./records";

const DEPENDENCY_ORDER = "created_at, rowid";

export interface DependencyRepository {
  list(): Promise<Dependency[]>;
  forTask(taskId: Id): Promise<{ predecessors: Dependency[]; successors: Dependency[] }>;
  link(predecessorId: Id, successorId: Id): Promise<Dependency>;
  unlink(id: Id): Promise<Removal>;
  restore(id: Id, stamp: string): Promise<boolean>;
}

/** True when `successor` already leads (through live links) to `predecessor`. */
function reaches(links: readonly Dependency[], from: Id, to: Id): boolean {
  const next = new Map<Id, Id[]>();
  for (const link of links) {
    const list = next.get(link.predecessorId) ?? [];
    list.push(link.successorId);
    next.set(link.predecessorId, list);
  }
  const seen = new Set<Id>([from]);
  const stack = [from];
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (id === to) return true;
    for (const successor of next.get(id) ?? []) {
      if (!seen.has(successor)) {
        seen.add(successor);
        stack.push(successor);
      }
    }
  }
  return false;
}

export function dependencyRepository(store: Store): DependencyRepository {
  const list = () =>
    store.records(
      "task_dependencies",
      decodeDependency,
      `SELECT * FROM task_dependencies WHERE deleted_at IS NULL ORDER BY ${DEPENDENCY_ORDER}`,
    );

  return {
    list,
    async forTask(taskId) {
      const live = await list();
      return {
        predecessors: live.filter((d) => d.successorId === taskId),
        successors: live.filter((d) => d.predecessorId === taskId),
      };
    },
    async link(predecessorId, successorId) {
      if (predecessorId === successorId) throw new CycleError("self");
      const live = await list();
      if (live.some((d) => d.predecessorId === predecessorId && d.successorId === successorId)) throw new DuplicateRowError();
      if (reaches(live, successorId, predecessorId)) throw new CycleError("cycle");
      for (const id of [predecessorId, successorId]) {
        const rows = await store.select("SELECT 1 AS live FROM tasks WHERE id = $1 AND deleted_at IS NULL", [id]);
        if (rows.length === 0) throw new NotFoundError("task", id);
      }
      await store.apply([{ kind: "dependency.link", row: { id: dependencyIdOf(predecessorId, successorId), predecessorId, successorId } }]);
      return store.readBack("dependency", dependencyIdOf(predecessorId, successorId), () =>
        store.record(
          "task_dependencies",
          decodeDependency,
          "SELECT * FROM task_dependencies WHERE predecessor_id = $1 AND successor_id = $2",
          [predecessorId, successorId],
        ),
      );
    },
    async unlink(id) {
      const rows = await store.select("SELECT 1 AS live FROM task_dependencies WHERE id = $1 AND deleted_at IS NULL", [id]);
      if (rows.length === 0) throw new NotFoundError("dependency", id);
      return store.remove([{ kind: "dependency.tombstone", id }]);
    },
    async restore(id, stamp) {
      return (await store.apply([{ kind: "dependency.untombstone", id, stamp }])).rowsAffected > 0;
    },
  };
}
