// The menu surface's side of the popup protocol: read the active payload, hear updates and closes, report the
// rendered size, an error, or the way the menu closed.
import { callNative, listenNative, type PageBridge } from "../../platform";
import type { PopupCloseReason, PopupSelection } from "../../platform/commands";

export interface MenuSurfaceApi {
  read(): Promise<unknown>;
  subscribe(callback: (requestId: string) => void): () => void;
  onClosed(callback: (requestId: string) => void): () => void;
  ready(requestId: string, size: { width: number; height: number }): Promise<void>;
  error(requestId: string): Promise<void>;
  close(requestId: string, reason: PopupCloseReason, selection?: PopupSelection): Promise<void>;
}

export function createMenuSurfaceApi(bridge: PageBridge): MenuSurfaceApi {
  return {
    async read() {
      try {
        return await callNative(bridge, "popup_surface_payload", {});
      } catch {
        return null;
      }
    },
    subscribe: (callback) =>
      listenNative(bridge, "popup:surface-update", ({ requestId }) => requestId !== "" && callback(requestId), "[menu] popup:surface-update subscription failed"),
    onClosed: (callback) =>
      listenNative(bridge, "popup:surface-closed", ({ requestId }) => requestId !== "" && callback(requestId), "[menu] popup:surface-closed subscription failed"),
    async ready(requestId, size) {
      await callNative(bridge, "popup_surface_ready", { requestId, width: Math.max(1, Math.ceil(size.width)), height: Math.max(1, Math.ceil(size.height)) });
    },
    async error(requestId) {
      await callNative(bridge, "popup_surface_error", { requestId });
    },
    async close(requestId, reason, selection) {
      await callNative(bridge, "popup_surface_close", { requestId, reason, ...(selection ? { selection } : {}) });
    },
  };
}
