// The navigation destinations, in order: the side bar, the palette's "Go to" group and the shortcuts are all
// derived from this one table.
import type { View } from "../../domain/route";

export type DestinationId =
  | "workspace"
  | "upcoming"
  | "calendar"
  | "board"
  | "timeline"
  | "matrix"
  | "dashboard"
  | "activity"
  | "summary"
  | "templates"
  | "sharing"
  | "win-compact"
  | "win-timer"
  | "settings"
  | "help";

export interface NavDestination {
  readonly id: DestinationId;
  readonly group: "views" | "tools" | "windows" | "footer";
  readonly nameKey: string;
  readonly shortKey: string;
  readonly goLetter: string | null;
  readonly ctrlKey: string | null;
  readonly host: "view" | "panel" | "window" | "dialog";
  readonly view: View | null;
  readonly shownOn: "all" | "desktop";
}

const row = (
  id: DestinationId,
  group: NavDestination["group"],
  nameKey: string,
  shortKey: string | null,
  goLetter: string | null,
  ctrlKey: string | null,
  host: NavDestination["host"],
  view: View | null,
  shownOn: NavDestination["shownOn"] = "all",
): NavDestination => Object.freeze({ id, group, nameKey, shortKey: shortKey ?? nameKey, goLetter, ctrlKey, host, view, shownOn });

export const DESTINATIONS: readonly NavDestination[] = Object.freeze([
  row("workspace", "views", "nav.workspace", "nav.workspaceShort", "W", "1", "view", "workspace"),
  row("upcoming", "views", "nav.upcoming", null, "U", "2", "view", "upcoming"),
  row("calendar", "views", "nav.calendar", null, "C", "3", "view", "calendar"),
  row("board", "views", "nav.board", null, "B", "4", "view", "board"),
  row("timeline", "views", "nav.timeline", "nav.timelineShort", "T", "5", "view", "timeline"),
  row("matrix", "views", "nav.matrix", "nav.matrixShort", "P", "6", "view", "matrix"),
  row("dashboard", "views", "nav.dashboard", "nav.dashboardShort", "D", "7", "view", "dashboard"),
  row("activity", "views", "nav.activity", null, "A", "8", "view", "activity"),
  row("summary", "tools", "nav.summary", null, null, null, "panel", null),
  row("templates", "tools", "nav.templates", "nav.templatesShort", null, null, "view", "templates"),
  row("sharing", "tools", "nav.sharing", null, null, null, "view", "sharing"),
  row("win-compact", "windows", "nav.compact", "nav.compactShort", null, null, "window", null, "desktop"),
  row("win-timer", "windows", "nav.timerWindow", "nav.timerShort", null, null, "window", null, "desktop"),
  row("settings", "footer", "nav.settings", null, null, ",", "view", "settings"),
  row("help", "footer", "nav.help", "nav.helpShort", null, null, "dialog", null),
]);

export function destination(id: DestinationId): NavDestination {
  const found = DESTINATIONS.find((d) => d.id === id);
  if (!found) throw new Error(`unknown navigation destination ${String(id)}`);
  return found;
}

/** The name key of a view, for titles ("Page not found" and "About Nimbra" are their own). */
export function viewNameKey(view: View): string | null {
  if (view === "notFound") return "shell.notFound";
  if (view === "about") return "about.title";
  return DESTINATIONS.find((d) => d.view === view)?.nameKey ?? null;
}
