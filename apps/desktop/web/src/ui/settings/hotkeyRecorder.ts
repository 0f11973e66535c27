// Recording a global shortcut from a key press: modifiers alone give nothing and a key without a modifier is
// not a shortcut (recording goes on); the key's name comes from the physical key.
const NAMED = new Set(["Space", "Enter", "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Escape"]);

export type RecordStep = { kind: "cancel" } | { kind: "listen" } | { kind: "chord"; chord: string };

export interface KeyPress {
  readonly code: string;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
  readonly metaKey: boolean;
}

function keyName(code: string): string | null {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1]!;
  const digit = /^Digit(\d)$/.exec(code);
  if (digit) return digit[1]!;
  if (/^F(?:[1-9]|1[0-2])$/.test(code)) return code;
  return NAMED.has(code) ? code : null;
}

/**
 * What one key press means while a shortcut is being recorded.
 *
 *     recordKey({ code: "KeyK", ctrlKey: true, shiftKey: true, altKey: false, metaKey: false })   // chord "Ctrl+Shift+K"
 *     recordKey({ code: "KeyK", ctrlKey: false, ... })                                           // listen
 */
export function recordKey(press: KeyPress): RecordStep {
  const modifiers = [press.ctrlKey && "Ctrl", press.altKey && "Alt", press.shiftKey && "Shift", press.metaKey && "Meta"].filter((m): m is string => m !== false);
  if (press.code === "Escape" && modifiers.length === 0) return { kind: "cancel" };
  const key = keyName(press.code);
  if (key === null || modifiers.length === 0) return { kind: "listen" };
  return { kind: "chord", chord: [...modifiers, key].join("+") };
}
