// The window-title keeper: whenever the title the window should have changes, the document title and the
// native title follow; a native failure is only logged.
import { createEffect, createRoot } from "solid-js";
import type { Logger } from "../platform/bridge";

/**
 * Keeps the titles in step with `title` (a reactive computation); answers the function that stops it.
 *
 *     startTitleKeeper(() => t()("app.name"), (title) => platform.windows.setTitle(title), log);
 */
export function startTitleKeeper(title: () => string, setNative: (title: string) => Promise<void>, log: Logger): () => void {
  return createRoot((dispose) => {
    let last: string | null = null;
    createEffect(() => {
      const next = title();
      if (next === last) return;
      last = next;
      document.title = next;
      setNative(next).catch(() => log("[titles] OS title not applied"));
    });
    return dispose;
  });
}
