// The first-run check of the main window: whether it opens on the application shell or starts onboarding.
import type { AppContainer } from "../container/container";

export type MainStart = "shell" | "onboarding";

// A store with data: a task, a project, or a list other than the live default list.
const HAS_DATA_SQL =
  "SELECT (SELECT COUNT(*) FROM tasks) + (SELECT COUNT(*) FROM projects) + (SELECT COUNT(*) FROM lists WHERE NOT (is_default = 1 AND deleted_at IS NULL)) AS n";

/**
 * The first-run rule: the shell for a store that was initialised or cannot be read, and for a remote source;
 * onboarding for an empty store of this device without preferences (never in safe mode).
 */
export async function firstRunStart(container: AppContainer): Promise<MainStart> {
  try {
    if ((await container.repos.deviceMeta.get("store_initialised_at")) !== null) return "shell";
    // A remote source's replica fills through its first sync: the shell shows with the first-sync gate.
    if (container.source.kind !== "device") return "shell";
    const [row] = await container.repos.context.executor.select(HAS_DATA_SQL);
    const empty = Number(row?.n) === 0;
    const hasPrefs = container.platform.storage.keys("nimbra.pref.").length > 0;
    return !container.options.safeMode && empty && !hasPrefs ? "onboarding" : "shell";
  } catch {
    return "shell";
  }
}
