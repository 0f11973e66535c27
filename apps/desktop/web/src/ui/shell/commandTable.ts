// The window's command table: the registered names the screens run, each over its command function. A
// command's error toast names the task by its title where it has one ("Couldn’t save “{title}”…").
import { bulkStatus, setTaskStatus, toggleDone } from "../../domain/statusCommands";
import { deleteTasks } from "../../domain/deleteCommands";
import type { DataState } from "../../domain/commandState";
import type { AnyCommandDef } from "../../runner/commandRunner";
import type { Snapshot } from "../../runner/snapshot";

const titleOf = (snapshot: Snapshot, taskId: unknown) => snapshot.tasks.find((task) => task.id === taskId)?.title ?? "";
const asState = (snapshot: Snapshot): DataState => snapshot;
const saveFailed = (input: { taskId?: string }, snapshot: Snapshot) => ({ key: "toast.saveFailed", params: { title: titleOf(snapshot, input.taskId) } });
const generic = () => ({ key: "admin.err.generic" });

/**
 * The commands the main window's screens run, by their registered names.
 *
 *     runner.register(screenCommands());
 */
export function screenCommands(): Record<string, AnyCommandDef> {
  return {
    "field.status": { state: asState, run: setTaskStatus, error: saveFailed },
    "view.toggleDone": { state: asState, run: toggleDone, error: saveFailed },
    "bulk.status": { state: asState, run: (state, input: { taskIds: string[]; status?: "todo" | "done" }, now, ids) => bulkStatus(state, { status: "done", ...input }, now, ids), error: generic },
    "task.delete": { state: asState, run: deleteTasks, error: generic },
    "bulk.delete": { state: asState, run: deleteTasks, error: generic },
  };
}
