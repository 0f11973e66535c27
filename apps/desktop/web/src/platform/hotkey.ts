// Global hot-key chords: the stored form ("Ctrl+Shift+Space", "Mod+Shift+K") and its conversion to the form the
// global-shortcut service registers ("Control+Shift+Space"). "Mod" is the platform's command modifier, which is
// Control here, so every chord the stored form accepts converts; a stored chord is never refused later.

/** The stored form: one to four modifiers, then a key of letters and digits. */
export const HOTKEY_CHORD_RULE = /^(?:(?:Ctrl|Alt|Shift|Meta|Mod)\+){1,4}[A-Za-z0-9]+$/;

const MODIFIERS: Readonly<Record<string, string>> = {
  Ctrl: "Control",
  Mod: "Control",
  Alt: "Alt",
  Shift: "Shift",
  Meta: "Super",
};
const MODIFIER_ORDER = ["Control", "Alt", "Shift", "Super"];

const NAMED_KEYS: Readonly<Record<string, string>> = {
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  Escape: "Escape",
  Space: "Space",
  Enter: "Enter",
  Tab: "Tab",
  Backspace: "Backspace",
  Delete: "Delete",
  Insert: "Insert",
  Home: "Home",
  End: "End",
  PageUp: "PageUp",
  PageDown: "PageDown",
};

function shortcutKey(key: string): string | null {
  if (/^[A-Za-z0-9]$/.test(key)) return key.toUpperCase();
  if (/^F(?:[1-9]|1[0-2])$/.test(key)) return key;
  return Object.hasOwn(NAMED_KEYS, key) ? NAMED_KEYS[key]! : null;
}

/**
 * The shortcut form of a stored chord, or null when it cannot be registered.
 *
 *     chordToShortcut("Mod+Shift+K")      // "Control+Shift+K"
 *     chordToShortcut("Ctrl+Shift+Space") // "Control+Shift+Space"
 */
export function chordToShortcut(chord: string): string | null {
  const parts = chord.split("+");
  const key = parts.pop();
  if (key === undefined || parts.length === 0) return null;
  const modifiers = new Set<string>();
  for (const part of parts) {
    const modifier = Object.hasOwn(MODIFIERS, part) ? MODIFIERS[part]! : null;
    if (modifier === null || modifiers.has(modifier)) return null;
    modifiers.add(modifier);
  }
  const converted = shortcutKey(key);
  if (converted === null) return null;
  return [...MODIFIER_ORDER.filter((m) => modifiers.has(m)), converted].join("+");
}
