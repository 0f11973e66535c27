// The main window's global bindings: search, settings, light and dark, the shortcuts reference, history, undo,
// the areas (F6), the views by G letter and by position, and C for a new task in the shown list.
import { DESTINATIONS, type NavDestination } from "../shell/destinations";
import type { Router } from "../shell/router";
import type { EscapeStep, ShortcutDispatcher, ShortcutHandler } from "./dispatcher";
import type { RegionCycler } from "./regions";

export interface ShellKeyActions {
  readonly router: Router;
  /** Opens the palette; false where the window has none. */
  openSearch(): boolean;
  openShortcuts(): void;
  /** Switches light and dark; false where the window has no appearance control. */
  toggleMode(): boolean;
  undo(): void;
  activate(destination: NavDestination): void;
  /** Focuses the shown list's quick add (else opens quick capture); false when neither exists. */
  addTask(): boolean;
  regions: RegionCycler;
  /** Closes the editor panel; false when none is open. */
  closePanel(): boolean;
}

/** Registers the shell's handlers on a dispatcher; answers their removal. */
export function bindShellKeys(keys: ShortcutDispatcher, actions: ShellKeyActions): () => void {
  const { router } = actions;
  const goTo = (pick: (d: NavDestination) => boolean): boolean => {
    const destination = DESTINATIONS.find(pick);
    if (!destination) return false;
    actions.activate(destination);
    return true;
  };
  const handlers: [string, ShortcutHandler][] = [
    ["search", () => actions.openSearch()],
    ["settings", () => (router.go("settings"), true)],
    ["toggleMode", () => actions.toggleMode()],
    ["shortcuts", () => (actions.openShortcuts(), true)],
    ["back", (event) => router.handleKey(event)],
    ["forward", (event) => router.handleKey(event)],
    ["undo", () => (actions.undo(), true)],
    ["regions", (event) => actions.regions.cycle(event.shiftKey)],
    ["go", (_event, letter) => goTo((d) => d.goLetter === letter)],
    ["goByPosition", (_event, index) => typeof index === "number" && goTo((d) => d.ctrlKey === String(index + 1))],
    ["addTask", () => actions.addTask()],
  ];
  const escapes: [EscapeStep, () => boolean][] = [["panel", () => actions.closePanel()]];
  const stops = [...handlers.map(([id, handler]) => keys.on(id, handler)), ...escapes.map(([step, handler]) => keys.setEscape(step, handler)), actions.regions.watch()];
  return () => {
    for (const stop of stops.splice(0)) stop();
  };
}
