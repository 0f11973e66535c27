// A view's parts that its last opening found below the window's height: a new opening draws them in the frame after
// its first one is painted, so that the first frame lays out only what the window shows. The content's scroller keeps
// its place from one view to the next: an opening that starts scrolled down draws everything at once.
import { onCleanup, type Accessor } from "solid-js";

/** Where a part stood below the top of the content's scroller, how high the scroller was, and the window's size. */
export interface PartPlace {
  top: number;
  visible: number;
  width: number;
  height: number;
}

const places = new Map<string, PartPlace>();

/** How far the content's scroller stood from its top when last seen, unknown (infinite) before a view measured it. */
let scrolled = Number.POSITIVE_INFINITY;
let following = false;
/** Follows the content's scroller from then on, whichever view it shows: a scroll, or a new page too short for it. */
function followScroller(): void {
  if (following || typeof document === "undefined") return;
  following = true;
  const onScroll = (event: Event) => {
    const target = event.target;
    if (target instanceof HTMLElement && target.classList.contains("shell__content")) scrolled = target.scrollTop;
  };
  document.addEventListener("scroll", onScroll, { capture: true, passive: true });
}

/** The margin below the scroller's view, as a share of its height, that keeps a part drawn at once: text that wraps
 * differently since the part was measured moves it less than that. */
const WRAP_MARGIN = 1 / 8;

/**
 * Whether a part last seen at `place` is out of view in a window of `size` whose content's scroller stands
 * `scrolledBy` from its top: only a place measured in a window of the same size answers, and the part must start
 * below the scroller's view by `margin` of its height (parts of a fixed height, which nothing above them moves, need
 * none).
 *
 *     belowFold({ top: 897, visible: 756, width: 1360, height: 800 }, { width: 1360, height: 800 }, 0)     // true
 *     belowFold({ top: 897, visible: 756, width: 1360, height: 800 }, { width: 1360, height: 800 }, 600)   // false
 *     belowFold({ top: 798, visible: 756, width: 1360, height: 800 }, { width: 1360, height: 800 }, 0, 0)  // true
 */
export function belowFold(place: PartPlace | undefined, size: { width: number; height: number }, scrolledBy: number, margin = WRAP_MARGIN): boolean {
  if (!place || place.width !== size.width || place.height !== size.height) return false;
  return place.top - scrolledBy >= place.visible + place.visible * margin;
}

/**
 * The parts of the view `name` to draw now: all of them once `settled`, before that only those its last opening did
 * not find below the fold (by `margin`, as belowFold reads it). `measure(container)` notes where the parts (the
 * container's children with `attribute`) stand each time the container's size changes, read after the frame's own
 * layout.
 *
 *     const fold = partsByFold("dashboard", "data-section", settled);
 *     <Show when={fold.drawn("trends")}>…</Show>
 */
export function partsByFold(name: string, attribute: string, settled: Accessor<boolean>, margin = WRAP_MARGIN): { drawn: (part: string) => boolean; measure: (container: HTMLElement) => void } {
  const size = typeof window === "undefined" ? { width: 0, height: 0 } : { width: window.innerWidth, height: window.innerHeight };
  const later = new Set<string>();
  for (const [key, place] of places) if (key.startsWith(`${name}|`) && belowFold(place, size, scrolled, margin)) later.add(key.slice(name.length + 1));
  const measure = (container: HTMLElement) => {
    if (typeof ResizeObserver === "undefined") return;
    followScroller();
    const observer = new ResizeObserver(() => {
      const scroller = container.closest<HTMLElement>(".shell__content");
      if (!scroller || !container.isConnected) return;
      scrolled = scroller.scrollTop;
      const base = scroller.getBoundingClientRect().top - scrolled;
      const at = { visible: scroller.clientHeight, width: window.innerWidth, height: window.innerHeight };
      for (const part of container.querySelectorAll<HTMLElement>(`[${attribute}]`)) places.set(`${name}|${part.getAttribute(attribute)}`, { ...at, top: part.getBoundingClientRect().top - base });
    });
    observer.observe(container);
    onCleanup(() => observer.disconnect());
  };
  return { drawn: (part) => settled() || !later.has(part), measure };
}
