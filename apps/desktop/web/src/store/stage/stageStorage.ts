// What the native stage needs of the page: local storage for its lists of staged writes, and Web Locks so
// that each window owns its list while it lives and a later window can tell that the owner is gone.

/** The page's local storage, reduced to what the stage uses. */
export interface StageStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  /** Every key currently stored. */
  keys(): string[];
}

/** Exclusive named locks that live as long as their holder (the page). */
export interface StageLocks {
  /** Waits for the lock and holds it until the returned function is called. */
  hold(name: string): Promise<() => void>;
  /** Takes the lock only when nobody holds it; null when somebody does. */
  tryHold(name: string): Promise<(() => void) | null>;
}

/**
 * The stage's storage over the page's local storage.
 *
 * @example
 *   const storage = browserStageStorage(window.localStorage);
 */
export function browserStageStorage(local: Storage): StageStorage {
  return {
    getItem: (key) => local.getItem(key),
    setItem: (key, value) => local.setItem(key, value),
    removeItem: (key) => local.removeItem(key),
    keys() {
      const keys: string[] = [];
      for (let i = 0; i < local.length; i++) {
        const key = local.key(i);
        if (key !== null) keys.push(key);
      }
      return keys;
    },
  };
}

/**
 * The stage's locks over the page's Web Locks.
 *
 * @example
 *   const locks = navigator.locks ? webStageLocks(navigator.locks) : null;
 */
export function webStageLocks(manager: LockManager): StageLocks {
  const request = (name: string, ifAvailable: boolean) =>
    new Promise<(() => void) | null>((granted, failed) => {
      let release!: () => void;
      const held = new Promise<void>((done) => (release = done));
      manager
        .request(name, { mode: "exclusive", ifAvailable }, (lock) => {
          if (lock === null) {
            granted(null);
            return undefined;
          }
          granted(release);
          return held;
        })
        .catch(failed);
    });
  return {
    hold: async (name) => (await request(name, false))!,
    tryHold: (name) => request(name, true),
  };
}
