// Typed text left in the failed-writes journal (a failed commit, a closed window, a crash) is replayed when
// the main window starts and before the program quits: a title through "task.edit", any other field through
// "field.patch" with the journal flag, quietly.
import type { FailedWritesJournal } from "../store/stage/failedWritesJournal";
import type { CommandRunner } from "./commandRunner";

/**
 * Replays every task entry of the journal through the runner; answers how many entries are still there.
 *
 * @example
 *   const left = await replayJournal(runner, journal);
 */
export async function replayJournal(runner: Pick<CommandRunner, "run">, journal: Pick<FailedWritesJournal, "entries" | "count">): Promise<number> {
  for (const entry of await journal.entries()) {
    if (entry.entity !== "task") continue;
    if (entry.field === "title") {
      await runner.run("task.edit", { taskId: entry.entityId, field: "title", value: entry.value }, { silent: true, noRetry: true });
    } else {
      await runner.run("field.patch", { taskId: entry.entityId, patch: { [entry.field]: entry.value }, journal: true }, { silent: true, noRetry: true });
    }
  }
  return journal.count();
}
