// The operations that remove lists without losing tasks: a task that is also in another live list moves its
// home there; a task only in the lists being removed is tombstoned with its subtree.
import type { Id } from "../../domain/model";
import type { WriteOp } from "../../domain/writeOps";
import { byOrder, type Store } from "./context";

/**
 * Operations that remove `listIds` (in that order) in one apply: for each list, its live root members in
 * membership order are moved or tombstoned, then the list is tombstoned.
 */
export async function listRemovalOps(store: Store, listIds: readonly Id[]): Promise<WriteOp[]> {
  const removing = new Set(listIds);
  const ops: WriteOp[] = [];
  const tombstoned = new Set<Id>();
  // Homes as the operations of this call leave them.
  const homes = new Map<Id, Id>();
  for (const listId of listIds) {
    const members = await store.select(
      `SELECT t.id, t.list_id FROM task_lists tl JOIN tasks t ON t.id = tl.task_id
       WHERE tl.list_id = $1 AND t.deleted_at IS NULL AND t.parent_id IS NULL ORDER BY tl.rowid`,
      [listId],
    );
    for (const member of members) {
      const taskId = String(member.id);
      if (tombstoned.has(taskId)) continue;
      const others = (
        await store.select(
          `SELECT l.id FROM task_lists tl JOIN lists l ON l.id = tl.list_id
           WHERE tl.task_id = $1 AND l.deleted_at IS NULL ORDER BY ${byOrder("l.")}`,
          [taskId],
        )
      )
        .map((row) => String(row.id))
        .filter((id) => !removing.has(id));
      if (others.length === 0) {
        ops.push({ kind: "task.tombstoneSubtree", rootId: taskId });
        tombstoned.add(taskId);
        continue;
      }
      const home = homes.get(taskId) ?? String(member.list_id);
      if (home === listId) {
        ops.push({ kind: "task.setHome", id: taskId, listId: others[0]! });
        homes.set(taskId, others[0]!);
      }
      ops.push({ kind: "membership.remove", taskId, listId });
    }
    ops.push({ kind: "list.tombstone", id: listId });
  }
  return ops;
}
