// The undo key: Ctrl+Z (the command key where the platform uses it), without Shift or Alt, and never while the
// focus is in a text entry, which has an undo of its own.

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** The focused element, as far as the test needs it. */
export interface FocusTarget {
  tagName: string;
  type?: string | null;
  isContentEditable?: boolean;
  role?: string | null;
}

const TEXT_INPUTS = new Set(["text", "search", "email", "url", "tel", "password", "number", "date", "time", "datetime-local", "month", "week"]);

export function isTextEntry(focus: FocusTarget | null): boolean {
  if (!focus) return false;
  if (focus.isContentEditable || focus.role === "textbox") return true;
  const tag = focus.tagName.toUpperCase();
  if (tag === "TEXTAREA") return true;
  return tag === "INPUT" && TEXT_INPUTS.has((focus.type || "text").toLowerCase());
}

/**
 * @example
 *   window.addEventListener("keydown", (e) => {
 *     if (isUndoKey(e, document.activeElement as HTMLElement)) void runner.undo();
 *   });
 */
export function isUndoKey(event: KeyPress, focus: FocusTarget | null, usesCommandKey = false): boolean {
  const modifier = usesCommandKey ? event.metaKey : event.ctrlKey;
  return modifier && !event.shiftKey && !event.altKey && event.key.toLowerCase() === "z" && !isTextEntry(focus);
}
