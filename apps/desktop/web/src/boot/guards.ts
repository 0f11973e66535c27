// Page guards: the page must behave as a program window, not as a browser tab. Keys that would drive the
// browser are cancelled, the browser's context menu appears only in editable fields, the title bar drags the
// window, the document never scrolls as a whole, and files are dropped only where a drop zone takes them.
import type { Logger } from "../platform/bridge";

export interface GuardWindowOps {
  startDragging(): Promise<void>;
  toggleMaximize(): Promise<void>;
}

export interface GuardOptions {
  /** The window operations for dragging and maximising; none without the windows capability. */
  windows: GuardWindowOps | null;
  /** The main window's native system menu at a screen point. */
  systemMenu: { show(x: number, y: number): Promise<void> } | null;
  log: Logger;
}

const BROWSER_KEYS = new Set(["BrowserBack", "BrowserForward", "BrowserRefresh", "BrowserSearch", "BrowserHome", "BrowserFavorites", "BrowserStop"]);
const CTRL_KEYS = new Set(["F5", "r", "p", "f", "g"]);
const CTRL_SHIFT_KEYS = new Set(["i", "j", "c"]);
const ALT_KEYS = new Set(["ArrowLeft", "ArrowRight", "Home"]);
const PLAIN_F_KEYS = new Set(["F3", "F5", "F12"]);
const INTERACTIVE = "button, a, input, select, textarea, [role='menuitem'], [tabindex]";

/** True when a key press would drive the browser rather than the program. */
export function isBrowserKey(event: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey" | "altKey" | "metaKey">): boolean {
  if (!event.key || !event.code || event.metaKey) return false;
  if (BROWSER_KEYS.has(event.key)) return true;
  if (event.ctrlKey && event.altKey) return false;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (event.ctrlKey && event.shiftKey) return CTRL_SHIFT_KEYS.has(key);
  if (event.ctrlKey) return CTRL_KEYS.has(key);
  if (event.altKey && !event.shiftKey) return ALT_KEYS.has(key);
  return !event.altKey && PLAIN_F_KEYS.has(key);
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const field = target.closest("input, textarea, [contenteditable]");
  if (!field) return false;
  if (field instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "range", "color", "file", "submit", "reset", "image", "hidden"].includes(field.type);
  }
  if (field instanceof HTMLTextAreaElement) return true;
  return field.getAttribute("contenteditable") !== "false";
}

/**
 * Installs the guards on a window; answers the function that removes them.
 *
 *     const remove = installPageGuards(window, { windows: platform.windows, systemMenu: platform.systemMenu, log });
 */
export function installPageGuards(win: Window, options: GuardOptions): () => void {
  const doc = win.document;
  const removers: (() => void)[] = [];
  const on = <K extends keyof WindowEventMap>(target: Window | Document, type: K, handler: (event: WindowEventMap[K]) => void, capture = true) => {
    target.addEventListener(type, handler as EventListener, capture);
    removers.push(() => target.removeEventListener(type, handler as EventListener, capture));
  };

  on(win, "keydown", (event) => {
    if (isBrowserKey(event)) event.preventDefault();
  });

  on(win, "contextmenu", (event) => {
    if (isEditable(event.target)) return;
    event.preventDefault();
    const target = event.target instanceof Element ? event.target : null;
    if (options.systemMenu && target?.closest(".titlebar") && !target.closest(INTERACTIVE)) {
      options.systemMenu.show(event.screenX, event.screenY).catch(() => options.log("[windows] the system menu could not be shown"));
    }
  });

  if (options.windows) {
    const windows = options.windows;
    // The document, the body, the root and the root's app frame never scroll; inner areas scroll normally.
    const pin = (event: Event) => {
      const target = event.target;
      const root = doc.getElementById("root");
      const pinned = target === doc || target === doc.documentElement || target === doc.body || target === root || (target instanceof Element && target.parentElement === root && target.classList.contains("app"));
      if (!pinned) return;
      if (target === doc || target === doc.documentElement || target === doc.body) {
        if (win.scrollX !== 0 || win.scrollY !== 0) win.scrollTo(0, 0);
      } else if (target instanceof Element && (target.scrollTop !== 0 || target.scrollLeft !== 0)) {
        target.scrollTop = 0;
        target.scrollLeft = 0;
      }
    };
    on(doc, "scroll", pin);

    on(win, "mousedown", (event) => {
      if (event.button !== 0) return;
      const target = event.target instanceof Element ? event.target : null;
      if (!target || !target.closest(".titlebar, .win-chrome") || target.closest(INTERACTIVE)) return;
      if (event.detail >= 2) {
        if (target.closest(".titlebar")) windows.toggleMaximize().catch(() => options.log("[windows] toggleMaximize failed"));
        return;
      }
      windows.startDragging().catch(() => options.log("[windows] startDragging failed"));
    });
  }

  const refuseDrop = (event: DragEvent) => {
    const target = event.target instanceof Element ? event.target : null;
    if (target?.closest(".file-drop")) return;
    if (![...(event.dataTransfer?.types ?? [])].includes("Files")) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
  };
  on(win, "dragover", refuseDrop);
  on(win, "drop", refuseDrop);

  return () => {
    for (const remove of removers.splice(0)) remove();
  };
}
