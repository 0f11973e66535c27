// Where a page menu opens: in the page when it fits the window's view container with room to spare, else on the
// menu surface.
export interface Size {
  width: number;
  height: number;
}
export interface Rect extends Size {
  x: number;
  y: number;
}

const VIEWPORT_MARGIN = 8;
const VIEWPORT_CONTAINERS = ".app-main, .phone-body, .win-body";

/** "page" when the menu fits the viewport less the margin on every side, else "surface". */
export function decideMenuPlacement(menu: Size, viewport: Size): "page" | "surface" {
  const fits = menu.width <= viewport.width - 2 * VIEWPORT_MARGIN && menu.height <= viewport.height - 2 * VIEWPORT_MARGIN;
  return fits ? "page" : "surface";
}

/** The visible part of the anchor's nearest view container, else the window. */
export function menuViewport(anchor: Element | null, win: Window = window): Size {
  const container = anchor?.closest(VIEWPORT_CONTAINERS);
  if (!container) return { width: win.innerWidth, height: win.innerHeight };
  const box = container.getBoundingClientRect();
  const width = Math.max(0, Math.min(box.right, win.innerWidth) - Math.max(box.left, 0));
  const height = Math.max(0, Math.min(box.bottom, win.innerHeight) - Math.max(box.top, 0));
  return { width, height };
}

