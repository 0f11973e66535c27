// F6 moves between the window's areas in a fixed order: the side bar, the lists column, the view tool bar, the
// main content and the side panel. It lands on the element that last had focus in the area, else on the
// area's first focusable element, skipping hidden and inert ones; areas that are not drawn are passed over.

export const REGION_SELECTORS: readonly string[] = [".sidebar", ".lists-column", ".view-frame__tools", "#content", ".shell__panel"];

const FOCUSABLE = "button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

const usable = (element: HTMLElement) => element.isConnected && !element.closest("[inert], [hidden]") && element.getClientRects().length > 0;

export interface RegionCycler {
  /** Moves focus to the next present area (the previous one when `back`); false when there is none. */
  cycle(back: boolean): boolean;
  /** Starts remembering the last focused element of each area; answers the stop. */
  watch(): () => void;
}

export function createRegionCycler(root: Pick<Document, "querySelector" | "activeElement" | "addEventListener" | "removeEventListener">, selectors: readonly string[] = REGION_SELECTORS): RegionCycler {
  const last = new Map<string, HTMLElement>();
  const present = () => selectors.flatMap((selector) => {
    const element = root.querySelector<HTMLElement>(selector);
    return element && usable(element) ? [{ selector, element }] : [];
  });
  const onFocusIn = (event: Event) => {
    const target = event.target instanceof HTMLElement ? event.target : null;
    if (!target) return;
    for (const selector of selectors) {
      const region = target.closest(selector);
      if (region) last.set(selector, target);
    }
  };
  return {
    cycle(back) {
      const regions = present();
      if (regions.length === 0) return false;
      const focused = root.activeElement;
      let at = -1;
      for (let i = regions.length - 1; i >= 0; i--) if (focused && regions[i]!.element.contains(focused)) {
        at = i;
        break;
      }
      const next = at < 0 ? (back ? regions.length - 1 : 0) : (at + (back ? -1 : 1) + regions.length) % regions.length;
      const region = regions[next]!;
      const remembered = last.get(region.selector);
      const target =
        remembered && region.element.contains(remembered) && usable(remembered)
          ? remembered
          : ([...region.element.querySelectorAll<HTMLElement>(FOCUSABLE)].find(usable) ?? region.element);
      if (target === region.element && target.tabIndex < 0 && !target.hasAttribute("tabindex")) target.tabIndex = -1;
      target.focus();
      return true;
    },
    watch() {
      root.addEventListener("focusin", onFocusIn);
      return () => root.removeEventListener("focusin", onFocusIn);
    },
  };
}
