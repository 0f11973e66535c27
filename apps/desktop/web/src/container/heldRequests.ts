// The main window's services start after its first view is painted, but what they answer can be asked before that:
// a cold start from a notification's "Mark done" quits when closing goes to "quit", setup's switch to a server
// relaunches, a second start sends a link. Each such event is taken from the moment the window's services exist,
// held in the order it came, and handed to the service's listeners when the service opens its gate; after that
// events go straight through.

export interface HeldEvents<T> {
  /** What the service subscribes to in place of the source. */
  on(listener: (value: T) => void): () => void;
  /** Hands every held event to the listeners, in order. */
  open(): void;
  stop(): void;
}

/**
 * `same`: two held events that ask for one thing (a quit asked twice): only the later one is kept, so it is acted
 * on once.
 */
export function holdEvents<T>(subscribe: (listener: (value: T) => void) => () => void, same?: (a: T, b: T) => boolean): HeldEvents<T> {
  const listeners = new Set<(value: T) => void>();
  let held: T[] | null = [];
  const deliver = (value: T) => {
    for (const listener of [...listeners]) listener(value);
  };
  const unsubscribe = subscribe((value) => {
    if (held === null) return deliver(value);
    const twin = same ? held.findIndex((h) => same(h, value)) : -1;
    if (twin >= 0) held.splice(twin, 1);
    held.push(value);
  });
  let stopped = false;
  return {
    on(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    open() {
      if (held === null) return;
      const waiting = held;
      held = null;
      for (const value of waiting) deliver(value);
    },
    stop() {
      if (stopped) return;
      stopped = true;
      held = null;
      listeners.clear();
      unsubscribe();
    },
  };
}
