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


export interface Placed {
  x: number;
  y: number;
  /** True when the box went to the other side of its anchor for lack of room. */
  flippedY: boolean;
  flippedX: boolean;
}

export interface FloatOptions {
  /** The gap between the anchor and the box. */
  gap?: number;
  /** The least distance kept from every edge of the window. */
  margin?: number;
  /** "start" lines the box up with the anchor's start side (right in right to left); "center" centres it. */
  align?: "start" | "center";
  /** "below" opens under the anchor, "side" beside it (a submenu next to its item). */
  side?: "below" | "side";
  rtl?: boolean;
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high));

/**
 * Where a floating box (a menu, popover, submenu or tooltip) goes next to its anchor so that it stays inside
 * the window in both directions: it takes its preferred side, flips to the other side when the preferred one
 * lacks room and the other has more, then is clamped `margin` pixels inside the window.
 *
 *     placeFloating({ x: 10, y: 10, width: 30, height: 20 }, { width: 180, height: 90 }, { width: 800, height: 600 }, { rtl: true });
 */
export function placeFloating(anchor: Rect, box: Size, viewport: Size, options: FloatOptions = {}): Placed {
  const gap = options.gap ?? 4;
  const margin = options.margin ?? 4;
  const rtl = options.rtl === true;
  const maxX = viewport.width - margin - box.width;
  const maxY = viewport.height - margin - box.height;
  let x: number;
  let y: number;
  let flippedX = false;
  let flippedY = false;
  if (options.side === "side") {
    // Beside the anchor: after it in reading order, else before it.
    const after = rtl ? anchor.x - gap - box.width : anchor.x + anchor.width + gap;
    const before = rtl ? anchor.x + anchor.width + gap : anchor.x - gap - box.width;
    const fits = (left: number) => left >= margin && left <= maxX;
    x = after;
    if (!fits(after) && fits(before)) {
      x = before;
      flippedX = true;
    }
    y = anchor.y;
  } else {
    const roomBelow = viewport.height - (anchor.y + anchor.height) - gap - margin;
    const roomAbove = anchor.y - gap - margin;
    y = anchor.y + anchor.height + gap;
    if (box.height > roomBelow && roomAbove > roomBelow) {
      y = anchor.y - gap - box.height;
      flippedY = true;
    }
    if (options.align === "center") x = anchor.x + anchor.width / 2 - box.width / 2;
    else {
      const start = rtl ? anchor.x + anchor.width - box.width : anchor.x;
      const end = rtl ? anchor.x : anchor.x + anchor.width - box.width;
      x = start;
      const inside = (left: number) => left >= margin && left <= maxX;
      if (!inside(start) && inside(end)) {
        x = end;
        flippedX = true;
      }
    }
  }
  return { x: clamp(x, margin, Math.max(margin, maxX)), y: clamp(y, margin, Math.max(margin, maxY)), flippedX, flippedY };
}

/** Places `element` (position: fixed) at its anchor inside the window. */
export function placeElement(element: HTMLElement, anchor: Element, options: FloatOptions = {}, win: Window = window): Placed {
  const box = anchor.getBoundingClientRect();
  const placed = placeFloating(
    { x: box.left, y: box.top, width: box.width, height: box.height },
    { width: element.offsetWidth, height: element.offsetHeight },
    { width: win.innerWidth, height: win.innerHeight },
    { rtl: win.document.documentElement.dir === "rtl", ...options },
  );
  element.style.left = `${placed.x}px`;
  element.style.top = `${placed.y}px`;
  element.style.right = "auto";
  return placed;
}
