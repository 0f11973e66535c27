// The stored preferences of one workspace list: its sort and whether done tasks are hidden. A stored sort
// outside the five values reads as "manual"; search and filter are never stored.
import type { ListSort } from "../../domain/taskQueries";
import type { Route } from "../../domain/route";
import type { ViewPrefStore } from "./workspaceData";

const SORTS: readonly ListSort[] = ["manual", "due", "priority", "title", "created"];

/** The view key of a workspace route: "workspace:all", "workspace:list:" + id or "workspace:smart:" + id. */
export function workspaceViewKey(route: Extract<Route, { view: "workspace" }>): string {
  if (route.smart !== undefined) return `workspace:smart:${route.smart}`;
  return route.list === "all" ? "workspace:all" : `workspace:list:${route.list}`;
}

export function readListPrefs(prefs: ViewPrefStore, viewKey: string): { sort: ListSort; hideDone: boolean } {
  const record = prefs.lookup(viewKey);
  const sort = SORTS.includes(record.sort as ListSort) ? (record.sort as ListSort) : "manual";
  return { sort, hideDone: record.hideDone === true };
}

export function writeListPrefs(prefs: ViewPrefStore, viewKey: string, changes: Partial<{ sort: ListSort; hideDone: boolean }>): void {
  prefs.write(viewKey, { ...prefs.lookup(viewKey), ...changes });
}

export const LIST_SORTS = SORTS;
