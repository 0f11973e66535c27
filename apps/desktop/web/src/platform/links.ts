// Links that reach this page from outside: deep links of the program's scheme, the arguments of a second start,
// and the action links of notifications (which come back as deep links).
import * as v from "valibot";
import { kNumber } from "../config/k";
import type { Logger, PageBridge } from "./bridge";
import { callNative, type LaunchArgs, type NotifySetting } from "./commands";
import { invalidArgumentError, PlatformError } from "./errors";
import { listenNative } from "./events";

/** Listeners whose native subscriptions exist only while at least one listener does. */
function listenerSet<T>(subscribe: (deliver: (value: T) => void) => () => void, onThrow: () => void) {
  const listeners = new Set<(value: T) => void>();
  let unsubscribe: (() => void) | null = null;
  const deliver = (value: T) => {
    for (const listener of [...listeners]) {
      try {
        listener(value);
      } catch {
        onThrow();
      }
    }
  };
  return (listener: (value: T) => void): (() => void) => {
    listeners.add(listener);
    if (listeners.size === 1) unsubscribe = subscribe(deliver);
    return () => {
      if (!listeners.delete(listener) || listeners.size > 0) return;
      unsubscribe?.();
      unsubscribe = null;
    };
  };
}

export interface DeepLinksMember {
  readonly scheme: string;
  onOpen(callback: (url: string) => void): () => void;
}

export interface SingleInstanceMember {
  onArgs(callback: (args: string[]) => void): () => void;
}

/** How long a link that arrived through one host event waits for its twin from the other. */
const TWIN_WINDOW_MS = 5000;

export type IncomingLinks = (listener: (url: string) => void) => () => void;

/**
 * Every link that reaches this window from outside, once to each listener: the start's own link (also to a listener
 * that comes later), and each link of a second start.
 * A second start announces its link twice, in its arguments ("app:second-instance") and as a deep link
 * ("deep-link://new-url"), in either order; the second of the two twins is dropped. The same link sent twice
 * through the same channel is two links.
 */
export function createIncomingLinks(bridge: PageBridge, log: Logger, now: () => number = () => Date.now()): IncomingLinks {
  type Channel = "args" | "deepLink";
  const waiting: { url: string; channel: Channel; at: number }[] = [];
  let startLink: string | null = null;
  const links = listenerSet<string>(
    (deliver) => {
      const arrive = (channel: Channel, url: string) => {
        if (url === "") return;
        const at = now();
        while (waiting.length > 0 && at - waiting[0]!.at > TWIN_WINDOW_MS) waiting.shift();
        const twin = waiting.findIndex((entry) => entry.url === url && entry.channel !== channel);
        if (twin >= 0) {
          waiting.splice(twin, 1);
          return;
        }
        waiting.push({ url, channel, at });
        deliver(url);
      };
      callNative(bridge, "launch_args", {}).then(
        (args) => {
          if (!args.url) return;
          startLink = args.url;
          arrive("args", args.url);
        },
        () => log("[links] launch args unavailable"),
      );
      const stops = [
        listenNative(bridge, "app:second-instance", (args) => args.url && arrive("args", args.url), "[links] second-instance listener failed"),
        listenNative(bridge, "deep-link://new-url", (urls) => urls.forEach((url) => arrive("deepLink", url)), "[links] deep-link listener failed"),
      ];
      return () => stops.forEach((stop) => stop());
    },
    () => log("[links] listener failed"),
  );
  // A listener that comes after the start's own link was delivered (the notifications start once the window's
  // data is read) still gets it: each listener acts on the links that are its own.
  return (listener) => {
    const stop = links(listener);
    const url = startLink;
    if (url !== null) queueMicrotask(() => listener(url));
    return stop;
  };
}

export function createDeepLinksMember(incoming: IncomingLinks): DeepLinksMember {
  return { scheme: "nimbra", onOpen: incoming };
}

/** The argument list of a second start, as the program's command line would give it. */
export function argsOfSecondStart(args: LaunchArgs): string[] {
  const list: string[] = [];
  if (args.hidden) list.push("--hidden");
  if (typeof args.opener === "string") list.push(`--${args.opener}`);
  if (args.quit) list.push("--quit");
  if (args.safeMode) list.push("--safe-mode");
  if (typeof args.url === "string") list.push(args.url);
  return list;
}

export function createSingleInstanceMember(bridge: PageBridge): SingleInstanceMember {
  return {
    onArgs: (callback) =>
      listenNative(bridge, "app:second-instance", (args) => callback(argsOfSecondStart(args)), "[desktop] second-instance listener failed"),
  };
}

// ---- notifications ----

const TOAST_GROUPS = ["reminder", "focus", "idle", "capture", "test"] as const;
const ToastModelSchema = v.object({
  tag: v.string(),
  group: v.picklist(TOAST_GROUPS),
  title: v.string(),
  body: v.string(),
  launch: v.string(),
  actions: v.pipe(v.array(v.object({ label: v.string(), uri: v.string() })), v.maxLength(kNumber("notifActionsMax"))),
});
export type ToastModel = v.InferOutput<typeof ToastModelSchema>;
const BODY_CLICK = /:\/\/action\/(?:open|test)\?/;

export interface NotificationsMember {
  show(model: ToastModel): Promise<void>;
  cancel(tags: readonly string[]): Promise<void>;
  permission(): Promise<"granted" | "denied">;
  request(): Promise<"granted" | "denied">;
  schedule(): Promise<never>;
  onAction(callback: (link: { url: string }) => void): () => void;
  onBodyClick(callback: (link: { url: string }) => void): () => void;
}

export function createNotificationsMember(bridge: PageBridge, incoming: IncomingLinks): NotificationsMember {
  const actions = new Set<(link: { url: string }) => void>();
  const bodyClicks = new Set<(link: { url: string }) => void>();
  let stop: (() => void) | null = null;
  const route = (url: string) => {
    for (const listener of [...(BODY_CLICK.test(url) ? bodyClicks : actions)]) listener({ url });
  };
  const start = () => {
    if (!stop) stop = incoming(route);
  };
  const add = (set: Set<(link: { url: string }) => void>) => (callback: (link: { url: string }) => void) => {
    set.add(callback);
    start();
    return () => {
      set.delete(callback);
      if (actions.size + bodyClicks.size === 0 && stop) {
        stop();
        stop = null;
      }
    };
  };
  const setting = (): Promise<NotifySetting> => callNative(bridge, "plugin:nimbra-winos|notify_setting", {});
  const permission = async () => ((await setting()) === "enabled" ? "granted" : "denied");

  return {
    async show(model) {
      const checked = v.safeParse(ToastModelSchema, model);
      if (!checked.success) throw invalidArgumentError("invalid toast model");
      await callNative(bridge, "plugin:nimbra-winos|notify_with_actions", { model: checked.output });
    },
    async cancel(tags) {
      for (const tag of tags) {
        for (const group of TOAST_GROUPS) await callNative(bridge, "plugin:nimbra-winos|notify_clear", { tag, group });
      }
    },
    permission,
    request: permission,
    schedule: () =>
      Promise.reject(
        new PlatformError({ code: "unsupported", nativeCode: "unsupported", message: "desktop scheduling belongs to the reminder ledger" }),
      ),
    onAction: add(actions),
    onBodyClick: add(bodyClicks),
  };
}
