// Long task trees render only the rows near the viewport: past `virtThreshold` rows, the rows in view and
// `virtOverscan` rows beyond each edge, with spacers that keep the scroll height. Rows have one height (the
// first row drawn is measured). The focused and the dragged row stay drawn wherever they are, so a scroll
// neither takes the focus away nor ends a drag. A list that has just opened draws only the rows in view in its
// first frame, however short it is, and the rest of its window in the frame after, so opening costs a
// screenful of rows.
import { createEffect, createMemo, createSignal, on, onCleanup, onMount, type Accessor } from "solid-js";
import { kNumber } from "../../config/k";

export interface RowWindow {
  readonly start: number;
  readonly end: number;
  readonly rowHeight: number;
}

/** How a window is chosen: before the list's first frame is painted (`settled` false), only the rows in view; a
 * list that scrolls in a small box of its own (`always`) is windowed however short it is. */
export interface WindowOptions {
  settled?: boolean;
  always?: boolean;
}

/**
 * The window of rows to draw out of `count`, given the viewport relative to the list's top.
 *
 *     rowWindow(2000, { top: 4800, height: 900 }, 48)                      // { start: 80, end: 139, rowHeight: 48 }
 *     rowWindow(150, { top: 0, height: 900 }, 48, { settled: false })      // { start: 0, end: 19, rowHeight: 48 }
 */
export function rowWindow(count: number, viewport: { top: number; height: number }, rowHeight: number, options: WindowOptions = {}): RowWindow {
  const settled = options.settled ?? true;
  if (settled && !options.always && count <= kNumber("virtThreshold")) return { start: 0, end: count, rowHeight };
  const overscan = settled ? kNumber("virtOverscan") : 0;
  const start = Math.max(0, Math.min(count, Math.floor(viewport.top / rowHeight) - overscan));
  const end = Math.max(start, Math.min(count, Math.ceil((viewport.top + viewport.height) / rowHeight) + overscan));
  return { start, end, rowHeight };
}

/**
 * The window to draw while scrolling: the previous one as long as it still holds every row of `needed`, else
 * `needed` widened by `step` rows each way. A scroll then redraws rows once every `step` rows it passes rather
 * than at every row, and each edge always keeps at least the overscan of `needed`.
 *
 *     steppedWindow({ start: 70, end: 150, rowHeight: 48 }, { start: 80, end: 140, rowHeight: 48 }, 2000, 10)  // the previous window
 *     steppedWindow({ start: 70, end: 150, rowHeight: 48 }, { start: 81, end: 151, rowHeight: 48 }, 2000, 10)  // { start: 71, end: 161, rowHeight: 48 }
 */
export function steppedWindow(previous: RowWindow | undefined, needed: RowWindow, count: number, step: number): RowWindow {
  if (previous && previous.rowHeight === needed.rowHeight && previous.start <= needed.start && previous.end >= needed.end && previous.end <= count) return previous;
  return { start: Math.max(0, needed.start - step), end: Math.min(count, needed.end + step), rowHeight: needed.rowHeight };
}

/**
 * The indices of the rows to draw, in order: the window's, and the kept rows outside it.
 *
 *     drawnRows({ start: 80, end: 140, rowHeight: 48 }, 2000, [3])   // [3, 80, 81, ..., 139]
 */
export function drawnRows(window: RowWindow, count: number, keep: readonly number[]): number[] {
  const extra = [...new Set(keep)].filter((i) => i >= 0 && i < count && (i < window.start || i >= window.end)).sort((a, b) => a - b);
  const before = extra.filter((i) => i < window.start);
  const after = extra.filter((i) => i >= window.end);
  const inside = Array.from({ length: window.end - window.start }, (_, i) => window.start + i);
  return [...before, ...inside, ...after];
}

/** The row height last measured in any list: a list that opens starts from it, so that its first frame, drawn
 * before anything is measured, holds the rows of the density in use. */
let lastRowHeight = 48;

/** Where each named list last stood in its scroller: how far below the scroller's top it starts, and how much of
 * the window's height is not the scroller's. A list opened again starts from them. */
const lastPlaces = new Map<string, { offset: number; chrome: number }>();

const sameViewport = (a: { top: number; height: number }, b: { top: number; height: number }) => a.top === b.top && a.height === b.height;

/**
 * The viewport of a list inside its scrolling ancestor, and the measured row height, as signals. Until the list is
 * first laid out the viewport is a guess: where the list named `name` stood the last time it was measured,
 * else the window's height from the list's top (as much as the list can show, or more). Measuring at once would
 * force the layout of everything just drawn, and the frame would lay it out again after the window of rows moved.
 *
 *     const { viewport, rowHeight } = trackViewport(() => listElement, "upcoming");
 */
export function trackViewport(list: () => HTMLElement | undefined, name?: string): { viewport: Accessor<{ top: number; height: number }>; rowHeight: Accessor<number> } {
  const windowHeight = typeof window === "undefined" ? 1000 : window.innerHeight;
  const last = name === undefined ? undefined : lastPlaces.get(name);
  const guess = last ? { top: -last.offset, height: Math.max(0, windowHeight - last.chrome) } : { top: 0, height: windowHeight };
  const [viewport, setViewport] = createSignal(guess, { equals: sameViewport });
  const [rowHeight, setRowHeight] = createSignal(lastRowHeight);
  onMount(() => {
    const scroller = list()?.closest<HTMLElement>(".shell__content") ?? null;
    if (!scroller) return;
    const update = () => {
      // The list element is read each time: a page draws a new one for each list it shows.
      const element = list();
      if (!element?.isConnected) return;
      const offset = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setViewport({ top: scroller.scrollTop - offset, height: scroller.clientHeight });
      if (name !== undefined) lastPlaces.set(name, { offset, chrome: window.innerHeight - scroller.clientHeight });
      const row = element.querySelector<HTMLElement>(".task-row");
      const measured = row?.getBoundingClientRect().height;
      if (measured && Math.abs(measured - rowHeight()) > 0.5) setRowHeight((lastRowHeight = measured));
    };
    scroller.addEventListener("scroll", update, { passive: true });
    // The observer's first report comes in the list's first frame, after its layout: read there, the measure
    // forces no layout of its own, and a guess that was right changes nothing.
    const resize = new ResizeObserver(update);
    resize.observe(scroller);
    onCleanup(() => {
      scroller.removeEventListener("scroll", update);
      resize.disconnect();
    });
  });
  return { viewport, rowHeight };
}

/**
 * False from the moment `key` changes (and at first) until the frame after it has been painted, then true: what
 * a view draws beyond the viewport waits for it, so the rows in view paint first.
 *
 *     const settled = settledAfterPaint(() => props.route.list);
 *     const window = createMemo(() => rowWindow(rows().length, viewport(), rowHeight(), { settled: settled() }));
 */
export function settledAfterPaint(key: Accessor<unknown>): Accessor<boolean> {
  // Each visit of a key is its own: coming back to a key before the last one settled (two switches within two
  // frames) is a new first frame, not the old visit's painted one. A visit only starts when the key's value changes.
  const current = createMemo(key);
  const visit = createMemo(on(current, () => ({})));
  const [painted, setPainted] = createSignal<object | null>(null);
  let frame = 0;
  const cancel = () => cancelAnimationFrame(frame);
  createEffect(
    on(visit, (now) => {
      cancel();
      // Settles among the callbacks of the frame after the first one, not in a task between the two: the rest of
      // the window is drawn by that next frame, and nothing runs between the first frame's paint and what the
      // page does next (a click, a message).
      frame = requestAnimationFrame(() => (frame = requestAnimationFrame(() => setPainted(now))));
    }),
  );
  onCleanup(cancel);
  return () => painted() === visit();
}

