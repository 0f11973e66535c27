// A viewer of a shared list may look but not change: a user write that touches a task, a membership or the
// list itself where the user's role is viewer is refused before it is shown or queued, so nothing waits to be
// pushed only to come back `read_only`. The viewer's own data (tags, lists and projects of their own, smart
// lists, templates, timers, reminders, activity) is not the share's and passes.
import { canWrite, roleOfList, type ReadModel } from "../domain/readModel";
import { CommandRefusedError } from "../domain/errors";
import type { Id } from "../domain/model";
import type { WriteOp } from "../domain/writeOps";

export const READ_ONLY_NOW_KEY = "save.readOnlyNow";

/** The refusal for the first write in `writes` that reaches into a list the user only views, else null. */
export function viewerWriteRefusal(model: ReadModel, writes: readonly WriteOp[]): CommandRefusedError | null {
  // A task unknown to the model (one this very batch creates) is judged by where it is put.
  const viewsTask = (id: Id | null | undefined) => {
    const row = id ? model.access.rows.get(id) : undefined;
    return row !== undefined && !canWrite(row.access);
  };
  const viewsList = (id: Id) => !canWrite(roleOfList(model.access.shares, model.projectsOfList, id));
  const refused = (op: WriteOp): boolean => {
    switch (op.kind) {
      case "task.insert":
        return op.row.parentId ? viewsTask(op.row.parentId) : viewsList(op.row.listId);
      case "task.update":
      case "task.setHome":
        return viewsTask(op.id) || (op.kind === "task.setHome" && viewsList(op.listId));
      case "task.move":
        return op.updates.some((update) => viewsTask(update.id) || viewsTask(update.parentId));
      case "task.setLists":
        return viewsTask(op.taskId) || op.listIds.some(viewsList);
      case "task.reorderInList":
        return viewsList(op.listId);
      case "membership.remove":
        return viewsTask(op.taskId) || viewsList(op.listId);
      case "task.tombstoneSubtree":
      case "task.untombstoneSubtree":
        return viewsTask(op.rootId);
      case "taskTag.set":
      case "taskTag.add":
      case "taskTag.remove":
      case "version.restore":
        return viewsTask(op.taskId);
      case "comment.insert":
      case "attachment.insert":
        return viewsTask(op.row.taskId);
      case "list.update":
        return viewsList(op.id);
      default:
        return false;
    }
  };
  return writes.some(refused) ? new CommandRefusedError("share.readOnly", READ_ONLY_NOW_KEY) : null;
}
