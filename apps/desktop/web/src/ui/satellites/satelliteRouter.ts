// The editor's router inside a satellite window: closing the editor closes (or leaves) it, and every place
// the editor links to opens in the main window.
import { createSignal } from "solid-js";
import { formatAddress, type Route } from "../../domain/route";
import type { Router } from "../shell/router";
import type { SatelliteContext } from "./satelliteContext";

export function satelliteRouter(ctx: SatelliteContext, taskId: string, closePanel: () => void): Router {
  const [route] = createSignal<Route>({ view: "task", taskId });
  const nothing = () => undefined;
  const router: Router = {
    route,
    history: undefined as never,
    canBack: () => false,
    canForward: () => false,
    atLaunchPlace: () => false,
    navigate: (next) => ctx.openInMain(formatAddress(next)),
    replace: (next) => ctx.openInMain(formatAddress(next)),
    openPath: async (address) => ctx.openInMain(address),
    go: nothing,
    openTask: (id) => ctx.data.openTaskWindow?.(id),
    closePanel,
    setScope: nothing,
    back: nothing,
    forward: nothing,
    handleKey: () => false,
    handleMouseButton: () => false,
    lastPlace: route,
    start: async () => undefined,
    dispose: nothing,
  };
  return router;
}

/** The editor's state for a task id: none when it can be shown. */
export function panelState(visibility: "visible" | "locked" | "noAccess" | "deleted" | null): "locked" | "deleted" | "noaccess" | "notfound" | undefined {
  if (visibility === null) return "notfound";
  if (visibility === "visible") return undefined;
  return visibility === "deleted" ? "deleted" : visibility === "locked" ? "locked" : "noaccess";
}
