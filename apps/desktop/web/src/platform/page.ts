// The platform members that the page itself provides: capabilities, clock and timers, ids, clipboard, the OS
// preferences the page can see, input and layout tiers, and connectivity hints.
import { kValue } from "../config/k";

export interface Capabilities {
  readonly [flag: string]: boolean;
}

const ALWAYS = [
  "windows", "tray", "globalHotkey", "osNotifications", "notificationActions", "jumpList", "deepLinks", "attachments",
  "attachmentDrop", "backupDialog", "restore", "autostart", "closeToTray", "browserSignIn", "print", "osIdle", "thisDeviceSource",
];
const NEVER = ["scheduledNotifications", "passkeys", "haptics", "back", "systemBars"];
const POPUP_SURFACE_LABEL = /^(?:timer|compact|capture|task-.+|sticky-.+)$/;

/** The frozen capability flags of a window. */
export function capabilitiesFor(label: string): Capabilities {
  const flags: Record<string, boolean> = {};
  for (const f of ALWAYS) flags[f] = true;
  for (const f of NEVER) flags[f] = false;
  flags.systemMenu = label === "main";
  flags.replicaRemoval = label === "main";
  flags.popupSurface = POPUP_SURFACE_LABEL.test(label);
  return Object.freeze(flags);
}

export const clock = {
  now: () => Date.now(),
  setTimeout: (fn: () => void, ms: number) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle: ReturnType<typeof setTimeout>) => globalThis.clearTimeout(handle),
  setInterval: (fn: () => void, ms: number) => globalThis.setInterval(fn, ms),
  clearInterval: (handle: ReturnType<typeof setInterval>) => globalThis.clearInterval(handle),
  requestIdleCallback: (fn: () => void): unknown =>
    typeof requestIdleCallback === "function" ? requestIdleCallback(fn) : globalThis.setTimeout(fn, 0),
};

export const realTimers = {
  setTimeout: (fn: () => void, ms: number) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle: ReturnType<typeof setTimeout>) => globalThis.clearTimeout(handle),
};

const ID_PREFIX = { task: "task", list: "list", project: "project", smart: "sl", template: "tpl", attachment: "att" } as const;
export type IdKindName = keyof typeof ID_PREFIX;

function uuid(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID().toLowerCase();
  if (typeof crypto === "undefined" || typeof crypto.getRandomValues !== "function") {
    throw new Error("[platform] crypto.getRandomValues unavailable");
  }
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const hex = [...b].map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export const ids = {
  /** A new id: the kind's prefix, "_" and a random UUID. */
  next: (kind: IdKindName) => `${ID_PREFIX[kind]}_${uuid()}`,
};

export type ClipboardOutcome = { ok: true; via: "async" | "fallback" } | { ok: false; reason: "unavailable" | "rejected" };

export const clipboard = {
  async writeText(text: string): Promise<ClipboardOutcome> {
    try {
      if (navigator.clipboard?.writeText) {
        await navigator.clipboard.writeText(text);
        return { ok: true, via: "async" };
      }
    } catch {
      // the page may still copy through a selection
    }
    if (typeof document === "undefined" || !document.body) return { ok: false, reason: "unavailable" };
    const area = document.createElement("textarea");
    area.value = text;
    area.readOnly = true;
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.append(area);
    try {
      area.select();
      return document.execCommand("copy") ? { ok: true, via: "fallback" } : { ok: false, reason: "rejected" };
    } catch {
      return { ok: false, reason: "rejected" };
    } finally {
      area.remove();
    }
  },
};

const media = (query: string) => typeof matchMedia === "function" && matchMedia(query).matches;

export const osPrefs = {
  colorScheme: (): "dark" | "light" => (media("(prefers-color-scheme: dark)") ? "dark" : "light"),
  reducedMotion: () => media("(prefers-reduced-motion: reduce)"),
  reducedTransparency: () => media("(prefers-reduced-transparency: reduce)"),
  /** The OS language first (when the host gave a usable tag), then the page's languages. */
  locales(): string[] {
    const host = (globalThis as { __NIMBRA_OS_LANG__?: unknown }).__NIMBRA_OS_LANG__;
    const list: string[] = [];
    if (typeof host === "string" && /^[A-Za-z]{2,3}(?:-|$)/.test(host)) list.push(host);
    if (typeof navigator !== "undefined") list.push(...(navigator.languages ?? [navigator.language]));
    return list;
  },
  layoutDir: null,
  taskbarScheme: null,
};

export function createInputMember() {
  let hardwareKeyboard = false;
  if (typeof window !== "undefined") {
    const seen = (event: KeyboardEvent) => {
      if (event.keyCode === 229 || event.code === "") return;
      hardwareKeyboard = true;
      window.removeEventListener("keydown", seen, true);
    };
    window.addEventListener("keydown", seen, true);
  }
  return {
    coarsePointer: () => media("(pointer: coarse)"),
    hardwareKeyboard: () => hardwareKeyboard,
  };
}

const breakpoints = kValue("breakpoints") as { tablet: number; desktop: number };

export const layout = {
  breakpoints,
  tier(width: number = typeof innerWidth === "number" ? innerWidth : breakpoints.desktop): "phone" | "tablet" | "desktop" {
    if (width < breakpoints.tablet) return "phone";
    return width >= breakpoints.desktop ? "desktop" : "tablet";
  },
  platformAttribute(width: number = typeof innerWidth === "number" ? innerWidth : breakpoints.desktop): "phone" | "web" {
    return width < breakpoints.tablet ? "phone" : "web";
  },
};

export function onConnectivityHint(callback: (online: boolean) => void): () => void {
  const online = () => callback(true);
  const offline = () => callback(false);
  window.addEventListener("online", online);
  window.addEventListener("offline", offline);
  return () => {
    window.removeEventListener("online", online);
    window.removeEventListener("offline", offline);
  };
}
