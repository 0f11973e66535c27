// The palette's recent items on this device: the tasks, lists and projects opened from search (per data
// source, kinds and ids only, so names always come from the read model and a locked or deleted item is not
// shown) and the commands run from it.
import * as v from "valibot";
import type { DeviceStorage } from "../../platform/storage";

export const RECENT_SEARCHES = 5;
export const RECENT_COMMANDS = 5;
export const RECENT_COMMANDS_KEY = "nimbra.palette.recentCommands";

export interface RecentEntry {
  readonly kind: "task" | "list" | "project";
  readonly id: string;
}

const ENTRY = v.object({ kind: v.picklist(["task", "list", "project"]), id: v.pipe(v.string(), v.maxLength(200)) });
const ENTRIES = v.array(v.unknown());

export const recentSearchesKey = (sourceId: string) => `nimbra.recentSearches.${sourceId}`;

export type RecentStorage = Pick<DeviceStorage, "read" | "write">;

/** The stored recent searches, newest first; unreadable entries are skipped. */
export function readRecentSearches(storage: RecentStorage, sourceId: string): RecentEntry[] {
  const stored = storage.read(recentSearchesKey(sourceId), ENTRIES, []);
  const out: RecentEntry[] = [];
  for (const raw of stored) {
    const entry = v.safeParse(ENTRY, raw);
    if (entry.success && !out.some((e) => e.kind === entry.output.kind && e.id === entry.output.id)) out.push(entry.output);
  }
  return out.slice(0, RECENT_SEARCHES);
}

/** Puts an item first in the recent searches; false when the write failed. */
export function recordRecentSearch(storage: RecentStorage, sourceId: string, entry: RecentEntry): boolean {
  const rest = readRecentSearches(storage, sourceId).filter((e) => !(e.kind === entry.kind && e.id === entry.id));
  return storage.write(recentSearchesKey(sourceId), [{ kind: entry.kind, id: entry.id }, ...rest].slice(0, RECENT_SEARCHES)).ok;
}

export function readRecentCommands(storage: RecentStorage): string[] {
  const stored: unknown[] = storage.read(RECENT_COMMANDS_KEY, ENTRIES, []);
  const ids = stored.filter((id): id is string => typeof id === "string" && id.length <= 200);
  return [...new Set(ids)].slice(0, RECENT_COMMANDS);
}

/** Puts a command first in the recent commands; a failed write is ignored. */
export function recordRecentCommand(storage: RecentStorage, id: string): void {
  storage.write(RECENT_COMMANDS_KEY, [id, ...readRecentCommands(storage).filter((known) => known !== id)].slice(0, RECENT_COMMANDS));
}
