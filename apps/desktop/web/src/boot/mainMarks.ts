// Performance marks of the main window's data on its way to the first view, read by the start-up benchmark: the
// native stage built, the runner's rows read, the read model built, the window's data ready and the router
// started (its first view chosen).
export const MAIN_MARKS = {
  stage: "nimbra:main-stage",
  rows: "nimbra:main-rows",
  model: "nimbra:main-model",
  data: "nimbra:main-data",
  routed: "nimbra:main-routed",
} as const;

/** Sets one of the marks; a page without the performance timeline sets none. */
export function markMain(name: (typeof MAIN_MARKS)[keyof typeof MAIN_MARKS]): void {
  globalThis.performance?.mark?.(name);
}
