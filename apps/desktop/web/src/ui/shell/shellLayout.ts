// The main window's layout state: the window width, the user's rail, the widths of the lists column and the
// panel (remembered in the window memory), and the tiers they give. Views read it through the context.
import { createContext, createMemo, createSignal, onCleanup, useContext, type Accessor } from "solid-js";
import { clampWidth, layoutTiers, type LayoutTiers, type Resizable } from "./layoutTiers";

export interface LayoutMemory {
  read(): { navWidth?: number; panelWidth?: number; railCollapsed?: boolean };
  /** False when the write failed. */
  write(changes: { navWidth?: number; panelWidth?: number; railCollapsed?: boolean }): boolean;
}

export interface ShellLayout {
  readonly width: Accessor<number>;
  readonly tiers: Accessor<LayoutTiers>;
  readonly railCollapsed: Accessor<boolean>;
  widthOf(part: Resizable): number;
  /** Shows a width while dragging; `remember` stores it. */
  setWidth(part: Resizable, width: number, remember: boolean): void;
  toggleRail(): void;
}

export const ShellLayoutContext = createContext<ShellLayout>();

export function useShellLayout(): ShellLayout | undefined {
  return useContext(ShellLayoutContext);
}

/** The layout of the main window; `panelOpen` follows the route. */
export function createShellLayout(memory: LayoutMemory, panelOpen: Accessor<boolean>, onSaveFailed: () => void): ShellLayout {
  const stored = memory.read();
  const [width, setWindowWidth] = createSignal(window.innerWidth);
  const [rail, setRail] = createSignal(stored.railCollapsed === true);
  const [navWidth, setNavWidth] = createSignal(clampWidth("nav", stored.navWidth));
  const [panelWidth, setPanelWidth] = createSignal(clampWidth("panel", stored.panelWidth));
  const onResize = () => setWindowWidth(window.innerWidth);
  window.addEventListener("resize", onResize);
  onCleanup(() => window.removeEventListener("resize", onResize));
  const tiers = createMemo(() => layoutTiers({ width: width(), panelOpen: panelOpen(), railCollapsed: rail(), navWidth: navWidth(), panelWidth: panelWidth() }));
  const save = (changes: Parameters<LayoutMemory["write"]>[0]) => {
    if (!memory.write(changes)) onSaveFailed();
  };
  return {
    width,
    tiers,
    railCollapsed: rail,
    widthOf: (part) => (part === "panel" ? panelWidth() : navWidth()),
    setWidth(part, value, remember) {
      const clamped = clampWidth(part, value);
      (part === "panel" ? setPanelWidth : setNavWidth)(clamped);
      if (remember) save(part === "panel" ? { panelWidth: clamped } : { navWidth: clamped });
    },
    toggleRail() {
      setRail(!rail());
      save({ railCollapsed: rail() });
    },
  };
}
