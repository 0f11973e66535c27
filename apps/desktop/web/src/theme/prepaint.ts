// The pre-paint script: inlined first in the page's head (build/prepaintInline.ts) and admitted by its digest,
// it sets the root attributes from the stored preferences before anything is painted, so that the first frame
// already has the user's theme and language. Any failure leaves the page's static lang "en" and dir "ltr"; the
// application's live pass sets everything once it starts.
import { computeRootAttributes, readStoredPrefs, systemSignals, windowFromAddress, writeRootAttributes } from "./rootAttributes";

try {
  const w = window as Window & { __NIMBRA_OS_DIR__?: unknown };
  let storage: Storage | undefined;
  try {
    storage = w.localStorage;
  } catch {
    // Storage is off: every preference takes its default.
  }
  writeRootAttributes(
    document.documentElement,
    computeRootAttributes(readStoredPrefs(storage), {
      ...windowFromAddress(w.location.search),
      ...systemSignals(w.matchMedia ? (q) => w.matchMedia(q) : undefined),
      webLanguage: String(w.navigator.language || ""),
      osDir: w.__NIMBRA_OS_DIR__,
    }),
  );
} catch {
  // Nothing is reported: the static attributes stay.
}
