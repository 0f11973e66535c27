// Performance marks of a satellite window's way to the screen, read by the window benchmark: launch arguments
// read, the store open, the screen's modules loaded, its data loaded, the frame it asked to be shown in, and the
// moment the document became visible.
export const SATELLITE_MARKS = {
  launchArgs: "nimbra:launch-args",
  modules: "nimbra:modules-loaded",
  data: "nimbra:window-data",
  shown: "nimbra:window-shown",
  visible: "nimbra:window-visible",
} as const;

/** Marks `visible` once, when the document is (or becomes) visible. */
export function markWhenVisible(doc: Document, perf: Performance): void {
  const mark = () => {
    if (doc.visibilityState !== "visible") return false;
    perf.mark(SATELLITE_MARKS.visible);
    doc.removeEventListener("visibilitychange", mark);
    return true;
  };
  if (!mark()) doc.addEventListener("visibilitychange", mark);
}
