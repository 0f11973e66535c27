// Work that waits until the frame on screen shows what was just drawn.

/** How long to wait for a frame that does not come (a hidden window draws none). */
const PAINT_WAIT_MS = 100;

/**
 * Runs `run` once the next frame is painted (a task queued from that frame's callback), or after
 * `PAINT_WAIT_MS` when no frame comes.
 *
 *     createRouter({ ..., later: afterNextPaint });
 */
export function afterNextPaint(run: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(fallback);
    run();
  };
  const fallback = setTimeout(once, PAINT_WAIT_MS);
  requestAnimationFrame(() => setTimeout(once, 0));
}
