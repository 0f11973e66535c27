// The `windows` member: opening the program's windows through the host, the current window's own operations through
// the framework's window plug-in, and the menu surface's request protocol.
import type { Logger, PageBridge } from "./bridge";
import { callNative, type PopupCloseReason, type PopupSelection, type PopupSurfaceRequest, type WindowRole } from "./commands";
import { invalidArgumentError, mapNativeError, PlatformError } from "./errors";
import { listenNative } from "./events";

const ROLES: readonly WindowRole[] = ["main", "sticky", "stickyTask", "stickyNext", "stickySmart", "compact", "timer", "task", "capture"];
const NEEDS_ID: ReadonlySet<WindowRole> = new Set(["sticky", "task", "stickyTask", "stickySmart"]);
const CLOSE_REASONS: ReadonlySet<string> = new Set(["select", "escape", "outside", "blur", "dispose", "error"]);
const POPUP_TIMEOUT_MS = 2000;

export interface OpenOptions {
  id?: unknown;
  title?: unknown;
  keepOnTop?: unknown;
}

export interface PopupSurface {
  /** Resolves true once the menu surface has shown this request, false otherwise (within 2 s). */
  open(request: PopupSurfaceRequest): Promise<boolean>;
  close(requestId: string): Promise<void>;
  onClosed(requestId: string, callback: (reason: PopupCloseReason, selection?: PopupSelection) => void): () => void;
}

export interface WindowsMember {
  open(role: string, options?: OpenOptions, flags?: { focus?: boolean }): Promise<{ label: string; created: boolean }>;
  focus(label: string): Promise<void>;
  close(label?: string): Promise<void>;
  setTitle(title: string): Promise<void>;
  setAlwaysOnTop(flag: boolean): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  startDragging(): Promise<void>;
  onFocusChanged(callback: (focused: boolean) => void): () => void;
  onMaximizedChange(callback: (maximized: boolean) => void): () => void;
  onShown(callback: () => void): () => void;
  snapToEdge(mode: "snap" | "release", follow?: boolean): Promise<{ edge: "left" | "right" | "top" | "bottom" | null }>;
  fitHeight(request: { height: number; minWidth?: number; maxWidth?: number }): Promise<void>;
  /** Shows this window now that its first frame is painted (instead of after the host's fallback wait). */
  showReady(): Promise<void>;
  /** Stores the colour and language every new window paints before its page exists. */
  setFirstFrame(frame: { bg: string; lang: "en" | "ar" | null }): Promise<void>;
  /** Hides the capture window. */
  hideCapture(): Promise<void>;
  readonly popupSurface: PopupSurface;
}

function isSelection(value: unknown): value is PopupSelection {
  if (value === null || typeof value !== "object") return false;
  const s = value as Record<string, unknown>;
  return (
    Number.isInteger(s.index) &&
    (s.index as number) >= 0 &&
    (s.level === "parent" || s.level === "sub") &&
    (s.submenuId === undefined || typeof s.submenuId === "string")
  );
}

export function createWindowsMember(bridge: PageBridge, log: Logger): WindowsMember {
  // The current window's operations: the framework's window plug-in acts on the calling window.
  const own = async (operation: string, args: Record<string, unknown> = {}) => {
    try {
      return await bridge.invoke(`plugin:window|${operation}`, args);
    } catch (rejected) {
      throw mapNativeError("window", rejected);
    }
  };
  const background = (operation: string, run: () => Promise<unknown>) =>
    void run().catch(() => log(`[windows] ${operation} failed`));

  const popupSurface: PopupSurface = {
    open(request) {
      return new Promise<boolean>((resolve) => {
        let settled = false;
        let answered: boolean | null = null;
        let ready = false;
        let sent = false;
        const stops: (() => void)[] = [];
        const closeAsError = () =>
          void callNative(bridge, "popup_surface_close", { requestId: request.requestId, reason: "error" }).catch(() => undefined);
        const finish = (result: boolean) => {
          if (settled) return;
          settled = true;
          clearTimeout(timer);
          for (const stop of stops) stop();
          if (!result && sent) closeAsError();
          resolve(result);
        };
        const mine = (payload: { requestId: string }) => payload.requestId === request.requestId;
        stops.push(
          listenNative(bridge, "popup:surface-ready", (p) => {
            if (!mine(p)) return;
            ready = true;
            if (answered === true) finish(true);
          }, "[windows] popup:surface-ready subscription failed"),
          listenNative(bridge, "popup:surface-error", (p) => mine(p) && finish(false), "[windows] popup:surface-error subscription failed"),
          listenNative(bridge, "popup:surface-closed", (p) => mine(p) && finish(false), "[windows] popup:surface-closed subscription failed"),
        );
        const timer = setTimeout(() => finish(false), POPUP_TIMEOUT_MS);
        sent = true;
        callNative(bridge, "popup_surface_open", { req: request }).then(
          (shown) => {
            if (settled) {
              // The answer came after the request had given up: the surface must not stay.
              closeAsError();
              return;
            }
            answered = shown;
            if (!shown) finish(false);
            else if (ready) finish(true);
          },
          () => finish(false),
        );
      });
    },
    async close(requestId) {
      await callNative(bridge, "popup_surface_close", { requestId });
    },
    onClosed(requestId, callback) {
      return listenNative(
        bridge,
        "popup:surface-closed",
        (payload) => {
          if (payload.requestId !== requestId || typeof payload.reason !== "string" || !CLOSE_REASONS.has(payload.reason)) return;
          callback(payload.reason as PopupCloseReason, isSelection(payload.selection) ? payload.selection : undefined);
        },
        "[windows] popup:surface-closed subscription failed",
      );
    },
  };

  return {
    async open(role, options = {}, flags = {}) {
      if (!(ROLES as readonly string[]).includes(role)) throw invalidArgumentError(`unknown window role: ${role}`);
      const { id, title, keepOnTop } = options;
      if (id !== undefined && (typeof id !== "string" || id === "")) throw invalidArgumentError("window id must be a non-empty string");
      if (id === undefined && NEEDS_ID.has(role as WindowRole)) throw invalidArgumentError(`a ${role} window needs an id`);
      if (title !== undefined && typeof title !== "string") throw invalidArgumentError("window title must be a string");
      if (keepOnTop !== undefined && typeof keepOnTop !== "boolean") throw invalidArgumentError("keepOnTop must be a boolean");
      return callNative(bridge, "window_open", {
        req: {
          role: role as WindowRole,
          ...(id !== undefined ? { id: id as string } : {}),
          title: (title as string | undefined) ?? document.title,
          focus: flags.focus ?? false,
          ...(keepOnTop !== undefined ? { keepOnTop: keepOnTop as boolean } : {}),
          uiDir: document.documentElement.dir === "rtl" ? "rtl" : "ltr",
        },
      });
    },

    async focus(label) {
      // The page API reaches only its own window; another label is not a window this page can find.
      if (label !== bridge.windowLabel) {
        throw new PlatformError({ code: "state_mismatch", nativeCode: "state_mismatch", message: `no window ${label}` });
      }
      await own("unminimize");
      await own("show");
      await own("set_focus");
    },
    async close(label) {
      if (label !== undefined && label !== bridge.windowLabel) {
        throw new PlatformError({ code: "state_mismatch", nativeCode: "state_mismatch", message: `no window ${label}` });
      }
      await own("close");
    },
    async setTitle(title) {
      await callNative(bridge, "window_set_title", { title });
    },
    async setAlwaysOnTop(flag) {
      await own("set_always_on_top", { alwaysOnTop: flag });
    },
    async minimize() {
      await own("minimize");
    },
    async toggleMaximize() {
      await own("toggle_maximize");
    },
    async isMaximized() {
      return (await own("is_maximized")) === true;
    },
    async startDragging() {
      await own("start_dragging");
    },
    onFocusChanged(callback) {
      const onFocus = () => callback(true);
      const onBlur = () => callback(false);
      window.addEventListener("focus", onFocus);
      window.addEventListener("blur", onBlur);
      return () => {
        window.removeEventListener("focus", onFocus);
        window.removeEventListener("blur", onBlur);
      };
    },
    onMaximizedChange(callback) {
      let last: boolean | null = null;
      const check = () =>
        background("maximised state", async () => {
          const now = (await own("is_maximized")) === true;
          if (last !== null && now !== last) callback(now);
          last = now;
        });
      check();
      window.addEventListener("resize", check);
      return () => window.removeEventListener("resize", check);
    },
    onShown(callback) {
      return listenNative(bridge, "capture:shown", () => callback(), "[windows] capture:shown subscription failed");
    },
    async snapToEdge(mode, follow = false) {
      return callNative(bridge, "snap_to_edge", { mode, follow });
    },
    async fitHeight(request) {
      if (!Number.isFinite(request.height) || request.height <= 0) throw invalidArgumentError("fitHeight needs a positive height");
      if (request.minWidth !== undefined && !(request.minWidth > 0)) throw invalidArgumentError("minWidth must be positive");
      if (request.maxWidth !== undefined && !(request.maxWidth > 0)) throw invalidArgumentError("maxWidth must be positive");
      await callNative(bridge, "window_fit_height", { req: request });
    },
    async showReady() {
      await callNative(bridge, "window_show_ready", {});
    },
    async setFirstFrame(frame) {
      if (!/^#[0-9a-fA-F]{6}$/.test(frame.bg)) throw invalidArgumentError("the first frame needs a #rrggbb colour");
      await callNative(bridge, "first_frame_set", { frame });
    },
    async hideCapture() {
      await callNative(bridge, "capture_hide", {});
    },
    popupSurface,
  };
}
