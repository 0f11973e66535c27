// The main window's layout tiers: when the side bar becomes a rail, when the list tools move into "More",
// when the sort controls go compact, and the widths of the resizable lists column and panel.
import { kNumber } from "../../config/k";

const SIDEBAR_PX = 232;
const RAIL_PX = 80;
const TOOLS_IN_MORE_BELOW_PX = 1600;
const COMPACT_SORT_BELOW_PX = 560;
const SEARCH_ICON_BELOW_PX = 1300;
const SYNC_ICON_BELOW_PX = 1280;

export interface LayoutInput {
  width: number;
  panelOpen: boolean;
  /** The user's own collapse of the side bar. */
  railCollapsed: boolean;
  navWidth: number;
  panelWidth: number;
}

export interface LayoutTiers {
  rail: boolean;
  toolsInMore: boolean;
  compactSort: boolean;
  searchIcon: boolean;
  syncIconOnly: boolean;
}

/**
 * The tiers of a window width. The list page's width counts the real widths of the lists column and of the
 * panel, as the user left them.
 *
 *     layoutTiers({ width: 1400, panelOpen: true, railCollapsed: false, navWidth: 272, panelWidth: 440 }).rail; // true
 */
export function layoutTiers(input: LayoutInput): LayoutTiers {
  const rail = input.railCollapsed || (input.panelOpen && input.width < kNumber("panelCollapseNavBelowPx"));
  const listPage = input.width - (rail ? RAIL_PX : SIDEBAR_PX) - input.navWidth - (input.panelOpen ? input.panelWidth : 0);
  return {
    rail,
    toolsInMore: input.panelOpen || input.width < TOOLS_IN_MORE_BELOW_PX,
    compactSort: listPage < COMPACT_SORT_BELOW_PX,
    searchIcon: input.width < SEARCH_ICON_BELOW_PX,
    syncIconOnly: input.width < SYNC_ICON_BELOW_PX,
  };
}

export type Resizable = "panel" | "nav";

/** The range and step of a resizable part. */
export function widthRange(part: Resizable): { min: number; max: number; step: number; fallback: number } {
  return part === "panel"
    ? { min: kNumber("panelMinPx"), max: kNumber("panelMaxPx"), step: kNumber("panelStepPx"), fallback: kNumber("panelDefaultPx") }
    : { min: kNumber("navWidthMinPx"), max: kNumber("navWidthMaxPx"), step: kNumber("panelStepPx"), fallback: kNumber("navWidthDefaultPx") };
}

/** A width inside the part's range, on its step from the default; a stored value that is no number reads as the default. */
export function clampWidth(part: Resizable, value: unknown): number {
  const range = widthRange(part);
  if (typeof value !== "number" || !Number.isFinite(value)) return range.fallback;
  const stepped = range.fallback + Math.round((value - range.fallback) / range.step) * range.step;
  return Math.max(range.min, Math.min(range.max, stepped));
}
