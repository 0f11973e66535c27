// The page's side of the command bridge: the framework's page API (`window.__NIMBRA_IPC__`, injected before any
// page script) read on first use, with subscriptions that can be dropped before the framework confirms them.

/** The framework's page API as the injected script defines it. */
export interface NimbraIpc {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (message: unknown) => void): Promise<() => unknown>;
  emitTo(label: string, event: string, payload?: unknown): Promise<unknown>;
  readonly metadata?: { readonly windowLabel?: unknown };
}

declare global {
  interface Window {
    __NIMBRA_IPC__?: NimbraIpc;
  }
}

/** What the platform needs from the page API. */
export interface PageBridge {
  /** The current window's label; "main" when the page cannot learn it. */
  readonly windowLabel: string;
  /** Calls a command with a fresh shallow copy of the arguments; rejects with the host's value as it came. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /**
   * Subscribes to a framework event and answers the unsubscribe function at once. A subscription that fails
   * logs `failureLog` and behaves as unsubscribed.
   *
   *     const stop = bridge.listen("tray:action", (payload) => console.log(payload), "[platform] tray could not listen to tray:action");
   */
  listen(event: string, handler: (payload: unknown) => void, failureLog: string): () => void;
  emitTo(label: string, event: string, payload: unknown): Promise<void>;
}

export type Logger = (line: string) => void;

export const consoleLog: Logger = (line) => console.warn(line);

/** The page API of this page, or null when none was injected. */
export function pageIpc(): NimbraIpc | null {
  return typeof window !== "undefined" && window.__NIMBRA_IPC__ ? window.__NIMBRA_IPC__ : null;
}

function labelOf(ipc: NimbraIpc | null): string {
  const label = ipc?.metadata?.windowLabel;
  return typeof label === "string" && label !== "" ? label : "main";
}

// Events arrive as {event, payload}; a payload given as {payload: ...} is unwrapped.
function unwrap(message: unknown): unknown {
  if (message !== null && typeof message === "object" && "payload" in message) {
    return (message as { payload: unknown }).payload;
  }
  return message;
}

/**
 * The bridge over a page API source. The source is asked on first use and its answer shared; a source that has
 * nothing yet is asked again on the next call.
 */
export function createPageBridge(source: () => NimbraIpc | null = pageIpc, log: Logger = consoleLog): PageBridge {
  let loaded: NimbraIpc | null = null;
  const load = (): NimbraIpc => {
    loaded ??= source();
    if (!loaded) throw "the native bridge is not available";
    return loaded;
  };

  return {
    windowLabel: labelOf(source()),

    async invoke(cmd, args) {
      const ipc = load();
      return ipc.invoke(cmd, args === undefined ? {} : { ...args });
    },

    listen(event, handler, failureLog) {
      let active = true;
      let release: (() => unknown) | null = null;
      const stop = () => {
        if (!active) return;
        active = false;
        if (release) void Promise.resolve().then(release).catch(() => undefined);
      };
      let subscription: Promise<() => unknown>;
      try {
        subscription = load().listen(event, (message) => {
          if (active) handler(unwrap(message));
        });
      } catch {
        subscription = Promise.reject(new Error("no bridge"));
      }
      subscription.then(
        (unlisten) => {
          release = unlisten;
          // The caller left before the framework confirmed: release at once.
          if (!active) void Promise.resolve().then(unlisten).catch(() => undefined);
        },
        () => {
          active = false;
          log(failureLog);
        },
      );
      return stop;
    },

    async emitTo(label, event, payload) {
      await load().emitTo(label, event, payload);
    },
  };
}
