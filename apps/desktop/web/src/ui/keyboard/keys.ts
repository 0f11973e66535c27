// Key texts ("Ctrl+K", "Alt+↑", "Ctrl+1…8", "Ctrl++") and how a key press matches them.
//
// Letters, digits, Space and the punctuation keys match by physical position (the event's `code`), so a
// shortcut works the same with the Arabic layout, where the key of X types "ء". Named keys (Enter, the arrows,
// F1–F12, ...) match by the key's value. "Ctrl", "Mod" and "Cmd" all mean the Control key; the Super key never
// stands in for it, and a press with Super held matches nothing. A binding with an unknown modifier or key is
// dropped: it matches nothing and shows nothing.

/** The parts of a key press the matcher reads. */
export interface KeyPress {
  readonly key: string;
  readonly code?: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
}

/** One chord: modifiers and one key, matched by physical code or by key value. */
export interface Chord {
  readonly ctrl: boolean;
  readonly alt: boolean;
  readonly shift: boolean;
  /** The chord matches with Shift up or down (the plus key, F6 that Shift reverses). */
  readonly anyShift: boolean;
  /** The key as the reference writes it ("K", "?", "Esc", "↑"). */
  readonly name: string;
  readonly codes: readonly string[];
  readonly keys: readonly string[];
}

const SYMBOL_CODES: Readonly<Record<string, string>> = {
  "/": "Slash",
  ",": "Comma",
  ".": "Period",
  ";": "Semicolon",
  "'": "Quote",
  "`": "Backquote",
  "[": "BracketLeft",
  "]": "BracketRight",
  "\\": "Backslash",
  "-": "Minus",
  "=": "Equal",
};

/** Named keys, matched by key value; the value is what `KeyboardEvent.key` says. */
const NAMED_KEYS: Readonly<Record<string, string>> = {
  Esc: "Escape",
  Escape: "Escape",
  Enter: "Enter",
  Delete: "Delete",
  Del: "Delete",
  Tab: "Tab",
  Backspace: "Backspace",
  Home: "Home",
  End: "End",
  PageUp: "PageUp",
  PageDown: "PageDown",
  ContextMenu: "ContextMenu",
  "←": "ArrowLeft",
  "→": "ArrowRight",
  "↑": "ArrowUp",
  "↓": "ArrowDown",
  ArrowLeft: "ArrowLeft",
  ArrowRight: "ArrowRight",
  ArrowUp: "ArrowUp",
  ArrowDown: "ArrowDown",
};

const MODIFIERS: Readonly<Record<string, "ctrl" | "alt" | "shift">> = { Ctrl: "ctrl", Mod: "ctrl", Cmd: "ctrl", Shift: "shift", Alt: "alt" };

/** The physical keys and key values of one key name, or null when the name is not a key. */
function keyOf(name: string): { codes: string[]; keys: string[]; shift?: boolean; anyShift?: boolean } | null {
  if (/^[A-Z]$/.test(name)) return { codes: [`Key${name}`], keys: [] };
  if (/^[0-9]$/.test(name)) return { codes: [`Digit${name}`, `Numpad${name}`], keys: [] };
  if (name === "?") return { codes: ["Slash"], keys: [], shift: true };
  if (name === "Space") return { codes: ["Space"], keys: [] };
  if (name === "+") return { codes: ["Equal", "NumpadAdd"], keys: [], anyShift: true };
  const symbol = SYMBOL_CODES[name];
  if (symbol) return { codes: [symbol], keys: [] };
  if (/^F([1-9]|1[0-2])$/.test(name)) return { codes: [], keys: [name] };
  const named = NAMED_KEYS[name];
  if (named) return { codes: [], keys: [named] };
  return null;
}

/** Splits "Ctrl++" into ["Ctrl", "+"] and "Ctrl+K" into ["Ctrl", "K"]. */
function partsOf(text: string): string[] {
  if (text === "+") return ["+"];
  if (text.endsWith("++")) return [...text.slice(0, -2).split("+").filter((part, i, all) => part !== "" || i < all.length - 1), "+"];
  return text.split("+");
}

/** One chord text (no ranges); null when a part is unknown. */
function parseChord(text: string, anyShift: boolean): Chord | null {
  const parts = partsOf(text.trim());
  if (parts.length === 0 || parts.some((part) => part === "")) return null;
  const keyName = parts.at(-1)!;
  const mods = { ctrl: false, alt: false, shift: false };
  for (const part of parts.slice(0, -1)) {
    const modifier = MODIFIERS[part];
    if (!modifier || mods[modifier]) return null;
    mods[modifier] = true;
  }
  const key = keyOf(keyName.length === 1 ? keyName.toUpperCase() : keyName);
  if (!key) return null;
  if (key.shift && mods.shift) return null;
  return {
    ctrl: mods.ctrl,
    alt: mods.alt,
    shift: mods.shift || key.shift === true,
    anyShift: anyShift || key.anyShift === true,
    name: keyName.length === 1 ? keyName.toUpperCase() : keyName,
    codes: key.codes,
    keys: key.keys,
  };
}

const parsed = new Map<string, readonly Chord[]>();

/**
 * The chords of a key text: "…" between two digits gives one chord per digit ("Ctrl+1…8"); a text with an
 * unknown part gives none.
 *
 *     parseKeys("Ctrl+1…3").map((c) => c.name) // ["1", "2", "3"]
 */
export function parseKeys(keyText: string, anyShift = false): readonly Chord[] {
  const cacheKey = `${anyShift ? "1" : "0"}${keyText}`;
  const known = parsed.get(cacheKey);
  if (known) return known;
  let chords: Chord[] = [];
  const range = /^(.*?)([0-9])…([0-9])$/.exec(keyText);
  if (range) {
    const from = Number(range[2]);
    const to = Number(range[3]);
    for (let digit = from; digit <= to; digit++) {
      const chord = parseChord(`${range[1]}${digit}`, anyShift);
      if (!chord) {
        chords = [];
        break;
      }
      chords.push(chord);
    }
  } else {
    const chord = parseChord(keyText, anyShift);
    if (chord) chords.push(chord);
  }
  const frozen = Object.freeze(chords);
  parsed.set(cacheKey, frozen);
  return frozen;
}

/** The letter or digit a press stands for when the page gives no physical code (synthetic presses). */
function codeFromKey(key: string): string | null {
  if (/^[a-z]$/i.test(key)) return `Key${key.toUpperCase()}`;
  if (/^[0-9]$/.test(key)) return `Digit${key}`;
  if (key === " ") return "Space";
  return null;
}

/** Whether a press is this chord. */
export function chordMatches(chord: Chord, event: KeyPress): boolean {
  if (event.metaKey) return false;
  if (event.ctrlKey !== chord.ctrl || event.altKey !== chord.alt) return false;
  if (!chord.anyShift && event.shiftKey !== chord.shift) return false;
  if (chord.keys.length > 0) return chord.keys.includes(event.key);
  const code = event.code && event.code !== "Unidentified" ? event.code : codeFromKey(event.key);
  return code !== null && chord.codes.includes(code);
}

/**
 * Whether a key press matches a key text.
 *
 *     keyMatches("X", { key: "ء", code: "KeyX", ctrlKey: false, altKey: false, shiftKey: false, metaKey: false }) // true
 *     keyMatches("Hyper+K", anyPress) // false: the binding is dropped
 */
export function keyMatches(keyText: string, event: KeyPress, anyShift = false): boolean {
  return parseKeys(keyText, anyShift).some((chord) => chordMatches(chord, event));
}

/** The index of the digit chord a press matches in a range text ("Alt+1…4" with Alt+3 → 2), else -1. */
export function rangeIndex(keyText: string, event: KeyPress): number {
  return parseKeys(keyText).findIndex((chord) => chordMatches(chord, event));
}

/** The letter of a press by physical position ("KeyW" → "W"), for G sequences; null for any other key. */
export function letterOf(event: KeyPress): string | null {
  const code = event.code && event.code !== "Unidentified" ? event.code : codeFromKey(event.key);
  return code && /^Key[A-Z]$/.test(code) ? code.slice(3) : null;
}

/** A press of a modifier key alone. */
export function isBareModifier(event: Pick<KeyPress, "key">): boolean {
  return ["Control", "Shift", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper", "CapsLock", "Fn"].includes(event.key);
}

/** Whether a key text is a single-key shortcut (no Ctrl or Alt; Shift alone still counts). */
export function isSingleKey(keyText: string): boolean {
  const chords = parseKeys(keyText);
  return chords.length > 0 && chords.every((chord) => !chord.ctrl && !chord.alt);
}

/** A G sequence's text ("G+W") split into its letters, else null. */
export function sequenceOf(keyText: string): readonly [string, string] | null {
  const match = /^G\+([A-Z])$/.exec(keyText);
  return match ? ["G", match[1]!] : null;
}

/**
 * The key text as shown: "Mod" as "Ctrl", a G sequence as "G then" and its letter (the words come from the
 * caller's catalogue). A dropped binding shows as null.
 */
export function displayKeys(keyText: string, then: string): string | null {
  const sequence = sequenceOf(keyText);
  if (sequence) return `${sequence[0]} ${then} ${sequence[1]}`;
  if (parseKeys(keyText).length === 0) return null;
  return keyText.replace(/\b(Mod|Cmd)\+/g, "Ctrl+");
}

const SPOKEN: Readonly<Record<string, string>> = {
  Ctrl: "Control",
  Mod: "Control",
  Cmd: "Control",
  Esc: "Escape",
  Del: "Delete",
  "←": "ArrowLeft",
  "→": "ArrowRight",
  "↑": "ArrowUp",
  "↓": "ArrowDown",
};

/**
 * The accessible shortcut text (`aria-keyshortcuts`): "Control+K", "Escape", "Alt+ArrowUp"; a range gives each
 * of its chords, separated by spaces. A dropped binding gives null.
 */
export function ariaKeys(keyText: string): string | null {
  if (sequenceOf(keyText)) return keyText;
  const chords = parseKeys(keyText);
  if (chords.length === 0) return null;
  return chords
    .map((chord) => {
      const mods = [chord.ctrl && "Control", chord.alt && "Alt", chord.shift && chord.name !== "?" && "Shift"].filter(Boolean) as string[];
      return [...mods, SPOKEN[chord.name] ?? chord.name].join("+");
    })
    .join(" ");
}
