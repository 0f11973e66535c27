// What every satellite screen reads and does: the window's container, its data, feedback and layers, its
// identity and stored window memory, and the title and role tools it hands to the chrome.
import { createContext, useContext, type Accessor } from "solid-js";
import type { PageIdentity } from "../../boot/roles";
import type { AppContainer } from "../../container/container";
import type { Feedback } from "../feedback/feedback";
import type { LayerStack } from "../layers/layerStack";
import type { WorkspaceData } from "../workspace/workspaceData";
import type { SatelliteMenuItem } from "./satelliteMenu";
import type { TimerSource } from "./timerSource";

export interface SatelliteContext {
  readonly container: AppContainer;
  readonly identity: PageIdentity;
  readonly data: WorkspaceData;
  readonly feedback: Feedback;
  readonly layers: LayerStack;
  readonly timer: TimerSource;
  readonly log: (line: string) => void;
  /** True once the window has asked to be shown: what its first frame can do without is drawn from then on. */
  readonly shown: Accessor<boolean>;
  /** The screen's title (without the product name); null keeps "Nimbra". */
  setTitle(title: string | null): void;
  /** The role tools of "Window options" after the shared ones. */
  setTools(tools: Accessor<readonly SatelliteMenuItem[]>): void;
  /** Opens the main window at an address ("/workspace/list_1") and raises it. */
  openInMain(path: string): void;
  /** A check run before Close: true when the screen closes the window itself (once its edits are saved). */
  setBeforeClose(hook: (() => boolean) | null): void;
  /** Closes this window (a failure shows the generic error). */
  close(): void;
}

export const SatelliteCtx = createContext<SatelliteContext>();

export function useSatellite(): SatelliteContext {
  const context = useContext(SatelliteCtx);
  if (!context) throw new Error("a satellite screen outside its window");
  return context;
}
