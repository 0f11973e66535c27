// The container's keyboard service: a slot the window's shell lends its key dispatcher to, so that services
// reach the window's shortcuts without owning a listener of their own.
import type { KeyboardService, KeyHandler, LentDispatcher } from "./interfaces";

interface Entry {
  readonly id: string;
  readonly handler: KeyHandler;
  off: (() => void) | null;
}

/**
 *     const keyboard = createKeyboardService();
 *     const stop = keyboard.on("openSearch", () => true);   // bound once a dispatcher is lent
 *     const give = keyboard.lend(dispatcher);
 */
export function createKeyboardService(): KeyboardService {
  let lent: LentDispatcher | null = null;
  const entries = new Set<Entry>();
  const unbindAll = () => {
    for (const entry of entries) {
      entry.off?.();
      entry.off = null;
    }
  };
  return {
    current: () => lent,
    lend(dispatcher) {
      unbindAll();
      lent = dispatcher;
      for (const entry of entries) entry.off = dispatcher.on(entry.id, entry.handler);
      return () => {
        if (lent !== dispatcher) return;
        unbindAll();
        lent = null;
      };
    },
    on(id, handler) {
      const entry: Entry = { id, handler, off: lent ? lent.on(id, handler) : null };
      entries.add(entry);
      return () => {
        entry.off?.();
        entries.delete(entry);
      };
    },
    dispose() {
      unbindAll();
      entries.clear();
      lent = null;
    },
  };
}
