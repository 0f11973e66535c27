// The splash hand-off: the page's static splash (when it has one) becomes a fixed overlay that fades out while
// the application fades in, both over `splashFadeMs`; under reduced motion nothing animates.
import { kNumber } from "../config/k";
import type { Logger } from "../platform/bridge";
import { protoStyle } from "../theme/styleHooks";

/** Moves the root's visible splash to the end of the body as a fixed overlay; answers it, or null. */
export function liftSplash(root: HTMLElement): HTMLElement | null {
  const splash = [...root.querySelectorAll<HTMLElement>("[data-splash-role]")].find((el) => !el.hidden) ?? null;
  if (!splash) return null;
  Object.assign(splash.style, protoStyle("boot-splash-overlay", ["fixed", 0]));
  root.ownerDocument.body.append(splash);
  return splash;
}

/** Runs once the application's first layout is there. */
export function handOff(root: HTMLElement, splash: HTMLElement | null, log: Logger): void {
  const doc = root.ownerDocument;
  const reduced = doc.documentElement.getAttribute("data-reduce-motion") === "reduce";
  if (reduced) {
    splash?.remove();
    return;
  }
  const duration = kNumber("splashFadeMs");
  try {
    const appIn = root.animate([{ opacity: 0 }, { opacity: 1 }], { duration, easing: "linear" });
    if (splash) {
      const splashOut = splash.animate([{ opacity: 1 }, { opacity: 0 }], { duration, easing: "linear", fill: "forwards" });
      void Promise.all([appIn.finished, splashOut.finished]).then(
        () => splash.remove(),
        () => splash.remove(),
      );
    }
  } catch {
    log("[boot] the splash hand-off failed; showing the app at once");
    splash?.remove();
  }
}
