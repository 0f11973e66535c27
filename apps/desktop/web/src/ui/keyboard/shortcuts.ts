// The one table of shortcuts: the dispatcher runs its bindings, buttons and menu items read their hints from it
// and the "Keyboard shortcuts" reference lists its groups and items in this order.
import { DESTINATIONS } from "../shell/destinations";

/**
 * Who handles a binding: "global" and "focused" ones go through the dispatcher (focused ones to the handler the
 * focused list or editor registered); "widget" ones belong to the focused widget, "escape" to the Escape
 * chain and "system" to the system-wide hot key, so the dispatcher skips them.
 */
export type ShortcutOwner = "global" | "focused" | "widget" | "escape" | "system";

export interface ShortcutBinding {
  /** The handler id the dispatcher calls ("search", "go", "done", ...). */
  readonly id: string;
  readonly keys: string;
  readonly owner: ShortcutOwner;
  /** Runs before anything else, even in a text field. */
  readonly always?: boolean;
  /** Runs in a text field too. */
  readonly inText?: boolean;
  /** Only where the window offers desktop features. */
  readonly desktop?: boolean;
  /** Matches with Shift up or down (F6, which Shift reverses). */
  readonly anyShift?: boolean;
}

export interface ShortcutItem {
  readonly labelKey: string;
  /** The key texts the reference and the hints show. */
  readonly keys: readonly string[];
  readonly bindings: readonly ShortcutBinding[];
}

export interface ShortcutGroup {
  readonly labelKey: string;
  readonly items: readonly ShortcutItem[];
}

const bind = (id: string, keys: string, owner: ShortcutOwner, flags: Omit<ShortcutBinding, "id" | "keys" | "owner"> = {}): ShortcutBinding => ({ id, keys, owner, ...flags });
const item = (labelKey: string, bindings: ShortcutBinding[], keys: string[] = bindings.map((b) => b.keys)): ShortcutItem => ({ labelKey, keys, bindings });

/** The G letters of the views, in the side bar's order ("W", "U", ...). */
export const GO_LETTERS: readonly string[] = DESTINATIONS.flatMap((d) => (d.goLetter ? [d.goLetter] : []));

export const SHORTCUT_TABLE: readonly ShortcutGroup[] = [
  {
    labelKey: "keys.g.anywhere",
    items: [
      item("keys.search", [bind("search", "Ctrl+K", "global", { always: true, inText: true }), bind("search", "/", "global")]),
      item("keys.capture", [bind("capture", "Ctrl+Shift+Space", "system")]),
      item("keys.settings", [bind("settings", "Ctrl+,", "global", { inText: true })]),
      item("keys.toggleMode", [bind("toggleMode", "Ctrl+Shift+L", "global")]),
      item("keys.shortcuts", [bind("shortcuts", "?", "global")]),
      item("keys.history", [bind("back", "Alt+←", "global"), bind("forward", "Alt+→", "global")]),
      item("keys.undo", [bind("undo", "Ctrl+Z", "global")]),
      item("keys.closeLayer", [bind("escape", "Esc", "escape")]),
      item("keys.regions", [bind("regions", "F6", "global", { inText: true, anyShift: true })]),
    ],
  },
  {
    labelKey: "keys.g.goTo",
    items: [
      item("keys.goView", [bind("go", "G", "global")], ["G+W"]),
      item("keys.goPosition", [bind("goByPosition", "Ctrl+1…8", "global", { desktop: true })]),
    ],
  },
  {
    labelKey: "keys.g.list",
    items: [
      item("keys.addTask", [bind("addTask", "C", "focused")]),
      item("keys.moveFocus", [bind("rowUp", "↑", "widget"), bind("rowDown", "↓", "widget")]),
      item("keys.open", [bind("open", "Enter", "widget")]),
      item("keys.done", [bind("done", "X", "focused")]),
      item("keys.rename", [bind("rename", "F2", "focused")]),
      item("keys.moveTo", [bind("moveTo", "Ctrl+Shift+M", "focused")]),
      item("keys.reorder", [bind("moveUp", "Alt+↑", "focused"), bind("moveDown", "Alt+↓", "focused")]),
      item("keys.nest", [bind("indent", "Ctrl+]", "focused"), bind("outdent", "Ctrl+[", "focused")]),
      item("keys.duplicate", [bind("duplicate", "Ctrl+D", "focused")]),
      item("keys.delete", [bind("delete", "Delete", "focused")]),
      item("keys.select", [bind("select", "Space", "focused")]),
      item("keys.timer", [bind("timer", "S", "focused")]),
    ],
  },
  {
    labelKey: "keys.g.editor",
    items: [
      item("keys.prevNext", [bind("previousTask", "Alt+↑", "focused"), bind("nextTask", "Alt+↓", "focused")]),
      item("keys.closeEditor", [bind("escape", "Esc", "escape")]),
    ],
  },
];

/** Row bindings with no label of their own in the table; the reference names them after the table. */
export const EXTRA_SHORTCUTS: readonly ShortcutItem[] = [
  item("keys.x.menu", [bind("menu", "Shift+F10", "widget"), bind("menu", "ContextMenu", "widget")]),
  item("keys.x.moveList", [bind("listUp", "Alt+↑", "widget"), bind("listDown", "Alt+↓", "widget")]),
  item("keys.x.renameList", [bind("renameList", "F2", "widget")]),
  item("keys.x.selectAll", [bind("selectAll", "Ctrl+A", "widget")]),
  item("keys.x.newWindow", [bind("newWindow", "Ctrl+Enter", "widget")]),
  item("keys.x.scopes", [bind("scope", "Alt+1…4", "widget")]),
  item("keys.x.chooseLists", [bind("chooseLists", "Alt+↓", "widget")]),
];

/** Every binding of the table and the extras, in table order. */
export const ALL_BINDINGS: readonly ShortcutBinding[] = [...SHORTCUT_TABLE.flatMap((g) => g.items), ...EXTRA_SHORTCUTS].flatMap((i) => i.bindings);

/** The key texts of a binding id, for hints ("Ctrl+K", "/"). */
export function keysOf(id: string): readonly string[] {
  return ALL_BINDINGS.filter((b) => b.id === id).map((b) => b.keys);
}

/** The first binding of an id (the one hints show). */
export function bindingOf(id: string): ShortcutBinding | undefined {
  return ALL_BINDINGS.find((b) => b.id === id);
}
