// The keyboard dispatcher of a window: one keydown listener that runs the shortcut table's bindings.
//
// A key press, step by step:
//  1. composition (and the "Process" and "Unidentified" keys) is left alone;
//  2. bindings marked always (Ctrl+K) run first, even in a text field;
//  3. Escape, unless already handled: cancels an inline rename, else closes the top layer, else leaves a text
//     field, else leaves selection mode, else closes the editor panel;
//  4. a key another handler marked, a bare modifier, or any key while a layer is open ends here;
//  5. while a G sequence is pending (within `gSequenceMs` of G), outside text fields, without Ctrl or Alt and
//     with single keys on, the key's physical letter picks the view;
//  6. otherwise each matching binding is tried: widget, escape and system ones are skipped; single keys need the
//     single-key preference; desktop ones need the window's support; in a text field only bindings marked for
//     text run; G starts a sequence only when something handles "go". The newest handler of a binding runs
//     first, and the first that answers true takes the press;
//  7. Ctrl is the one command modifier (the Super key never is); Alt and Shift match exactly unless the binding
//     allows any Shift (see keys.ts).
import { isTextEntry } from "../../runner/undoKey";
import { chordMatches, isBareModifier, isSingleKey, letterOf, parseKeys, type KeyPress } from "./keys";
import { ALL_BINDINGS, type ShortcutBinding } from "./shortcuts";

/** How long after G its second letter counts. */
export const G_SEQUENCE_MS = 1500;

export interface KeyEvent extends KeyPress {
  readonly isComposing?: boolean;
  readonly defaultPrevented?: boolean;
  readonly target?: EventTarget | null;
  readonly repeat?: boolean;
}

/** A handler gets the press and, for ranges and sequences, what was chosen: the G letter or the digit's index. */
export type ShortcutHandler = (event: KeyEvent, arg?: string | number) => boolean;

export type EscapeStep = "rename" | "selection" | "panel";

export interface DispatcherOptions {
  readonly layers: { hasOpenLayer(): boolean; closeTop(reason: "escape"): boolean };
  /** The single-key preference. */
  readonly singleKey: () => boolean;
  /** Whether the window offers desktop features (Ctrl+1…8). */
  readonly desktop: () => boolean;
  readonly now: () => number;
  readonly bindings?: readonly ShortcutBinding[];
}

export interface ShortcutDispatcher {
  /** Runs a press; true when a binding or the Escape chain took it (the caller then prevents its default). */
  handleKeyDown(event: KeyEvent): boolean;
  /** Adds a handler of a binding id; answers its removal. */
  on(id: string, handler: ShortcutHandler): () => void;
  /** Sets a step of the Escape chain (answers true when it acted); answers its removal. */
  setEscape(step: EscapeStep, handler: () => boolean): () => void;
  /** Listens to a document's key presses; answers the detach. */
  attach(target: Pick<Document, "addEventListener" | "removeEventListener">): () => void;
  /** Whether G was pressed and its letter is still awaited. */
  sequencePending(): boolean;
}

/** Whether the press happens in a text field (input, text area, editable content). */
export function inTextField(target: EventTarget | null | undefined): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const element = target as HTMLElement;
  return isTextEntry({ tagName: element.tagName, type: element.getAttribute?.("type") ?? null, isContentEditable: element.isContentEditable === true, role: element.getAttribute?.("role") ?? null });
}

const IGNORED_KEYS = new Set(["Process", "Unidentified", "Dead"]);

/** Appends a handler to its key's list (newest last); answers its removal. */
function addTo<K, H>(lists: Map<K, H[]>, key: K, handler: H): () => void {
  const list = lists.get(key) ?? [];
  list.push(handler);
  lists.set(key, list);
  return () => {
    const at = list.indexOf(handler);
    if (at >= 0) list.splice(at, 1);
  };
}

/**
 *     const keys = createShortcutDispatcher({ layers, singleKey: () => prefs.singleKey, desktop: () => true, now: Date.now });
 *     keys.on("search", () => (palette.open(), true));
 *     onCleanup(keys.attach(document));
 */
export function createShortcutDispatcher(options: DispatcherOptions): ShortcutDispatcher {
  const bindings = options.bindings ?? ALL_BINDINGS;
  const handlers = new Map<string, ShortcutHandler[]>();
  const escapes = new Map<EscapeStep, (() => boolean)[]>();
  let gAt: number | null = null;

  const run = (id: string, event: KeyEvent, arg?: string | number): boolean => {
    const list = handlers.get(id);
    if (!list) return false;
    for (let i = list.length - 1; i >= 0; i--) if (list[i]!(event, arg)) return true;
    return false;
  };
  const runEscape = (step: EscapeStep): boolean => {
    const list = escapes.get(step) ?? [];
    for (let i = list.length - 1; i >= 0; i--) if (list[i]!()) return true;
    return false;
  };
  const pending = () => gAt !== null && options.now() - gAt <= G_SEQUENCE_MS;

  function escape(event: KeyEvent): boolean {
    if (event.defaultPrevented) return false;
    if (runEscape("rename")) return true;
    if (options.layers.closeTop("escape")) return true;
    if (inTextField(event.target)) {
      (event.target as HTMLElement).blur();
      return true;
    }
    return runEscape("selection") || runEscape("panel");
  }

  function tryBinding(binding: ShortcutBinding, event: KeyEvent, text: boolean): boolean {
    if (binding.owner === "widget" || binding.owner === "escape" || binding.owner === "system") return false;
    const chords = parseKeys(binding.keys, binding.anyShift === true);
    const index = chords.findIndex((chord) => chordMatches(chord, event));
    if (index < 0) return false;
    if (isSingleKey(binding.keys) && !options.singleKey()) return false;
    if (binding.desktop && !options.desktop()) return false;
    if (text && !binding.inText) return false;
    if (binding.id === "go") {
      if (!handlers.get("go")?.length) return false;
      gAt = options.now();
      return true;
    }
    return run(binding.id, event, chords.length > 1 ? index : undefined);
  }

  const dispatcher: ShortcutDispatcher = {
    handleKeyDown(event) {
      if (event.isComposing || IGNORED_KEYS.has(event.key)) return false;
      const text = inTextField(event.target);
      for (const binding of bindings)
        if (binding.always && tryBinding(binding, event, text)) {
          gAt = null;
          return true;
        }
      if (event.key === "Escape") {
        gAt = null;
        return escape(event);
      }
      if (event.defaultPrevented || isBareModifier(event) || options.layers.hasOpenLayer()) return false;
      const wasPending = pending();
      gAt = null;
      if (wasPending && !text && !event.ctrlKey && !event.altKey && !event.metaKey && options.singleKey()) {
        const letter = letterOf(event);
        return letter !== null && run("go", event, letter);
      }
      for (const binding of bindings) if (!binding.always && tryBinding(binding, event, text)) return true;
      return false;
    },
    on: (id, handler) => addTo(handlers, id, handler),
    setEscape: (step, handler) => addTo(escapes, step, handler),
    attach(target) {
      const listener = (event: Event) => {
        if (dispatcher.handleKeyDown(event as KeyboardEvent)) {
          event.preventDefault();
          event.stopPropagation();
        }
      };
      target.addEventListener("keydown", listener);
      return () => target.removeEventListener("keydown", listener);
    },
    sequencePending: pending,
  };
  return dispatcher;
}
