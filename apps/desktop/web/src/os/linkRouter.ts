// Opens the links of the program's scheme that reach the main window (at start or from a second start), one at a
// time in arrival order. A link is checked by parseDeepLink first; an activation link of a notification belongs to
// the notification service and is passed over without a word.
import type { Logger } from "../platform/bridge";
import type { Route } from "../domain/route";
import { parseDeepLink } from "./deepLinks";
import type { ShellSlot } from "./shellPorts";

export interface LinkRouterOptions {
  /** The scheme of this program's identity. */
  scheme: () => string;
  onOpen: (listener: (url: string) => void) => () => void;
  raise: () => Promise<void>;
  slot: ShellSlot;
  log: Logger;
}

export interface LinkRouter {
  start(): void;
  /** Routes one link; resolves when it has been handled. */
  open(url: string): Promise<void>;
  dispose(): void;
}

export function createLinkRouter(options: LinkRouterOptions): LinkRouter {
  const { log, slot } = options;
  let queue: Promise<void> = Promise.resolve();
  let disposed = false;
  let stop: (() => void) | null = null;

  const handle = async (url: string) => {
    if (disposed) return;
    const link = parseDeepLink(url, { scheme: options.scheme() });
    if (link.kind === "reject") {
      if (link.reason !== "action-token") log(`[links] rejected link ${link.reason}`);
      return;
    }
    if (link.kind === "action") return;
    await options.raise().catch(() => log("[links] main window could not be raised"));
    const shell = await slot.ready();
    if (disposed) return;
    const entry: Route = link.entry;
    shell.navigate(entry);
  };

  const open = (url: string) => {
    const run = queue.then(() => handle(url)).catch(() => log("[links] link could not be opened"));
    queue = run;
    return run;
  };

  return {
    start() {
      if (stop || disposed) return;
      stop = options.onOpen((url) => {
        if (typeof url === "string" && url !== "") void open(url);
      });
    },
    open,
    dispose() {
      disposed = true;
      stop?.();
      stop = null;
    },
  };
}
