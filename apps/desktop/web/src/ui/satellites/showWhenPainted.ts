// When a satellite may ask to be shown. A visible page waits for its next painted frame, so the host never shows a
// frame before the window's content. A window that is still hidden paints no frames (the web view runs no animation
// frames for it), so waiting for one would hold it until the host's show fallback: its content is laid out, and it
// asks at once.
export interface PaintClock {
  readonly visibilityState: DocumentVisibilityState;
  requestAnimationFrame(callback: () => void): unknown;
  setTimeout(callback: () => void, ms: number): unknown;
  /** Lays the page out (reading a size does). */
  layOut(): void;
}

export function whenPainted(clock: PaintClock, callback: () => void): void {
  if (clock.visibilityState === "visible") {
    clock.requestAnimationFrame(() => clock.requestAnimationFrame(callback));
    return;
  }
  clock.setTimeout(() => {
    clock.layOut();
    callback();
  }, 0);
}

/** The page's own clock for `whenPainted`. */
export function pagePaintClock(win: Window): PaintClock {
  return {
    get visibilityState() {
      return win.document.visibilityState;
    },
    requestAnimationFrame: (callback) => win.requestAnimationFrame(callback),
    setTimeout: (callback, ms) => win.setTimeout(callback, ms),
    layOut: () => void win.document.body.getBoundingClientRect(),
  };
}
