// The edit history of tasks, newest first; consecutive identical versions show once.
import type { Id, TaskVersion } from "../../domain/model";
import type { Store } from "./context";
import { decodeVersion } from "./records";
import { readRecords } from "./rowReading";

export interface VersionRepository {
  listByTask(taskId: Id): Promise<TaskVersion[]>;
  restore(taskId: Id, seq: number): Promise<boolean>;
}

export function versionRepository(store: Store): VersionRepository {
  return {
    async listByTask(taskId) {
      const rows = await store.select("SELECT * FROM task_versions WHERE task_id = $1 ORDER BY seq DESC", [taskId]);
      const seen = new Set<string>();
      const distinct = rows.filter((row) => {
        const key = JSON.stringify([row.task_id, row.updated_at, row.snapshot]);
        if (seen.has(key)) return false;
        seen.add(key);
        return true;
      });
      return readRecords(distinct, "task_versions", decodeVersion, store.ctx.invalidRows);
    },
    async restore(taskId, seq) {
      const [version] = await store.select("SELECT 1 AS found FROM task_versions WHERE task_id = $1 AND seq = $2", [taskId, seq]);
      const [task] = await store.select("SELECT 1 AS live FROM tasks WHERE id = $1 AND deleted_at IS NULL", [taskId]);
      if (!version || !task) return false;
      await store.apply([{ kind: "version.restore", taskId, seq }]);
      return true;
    },
  };
}
