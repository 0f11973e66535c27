// The running tour of a window: which step shows, moving on, stopping and finishing, with the progress kept in
// the preferences. A step with a view opens that view before its coach mark shows.
import { createSignal } from "solid-js";
import type { View } from "../../domain/route";
import { createTourProgress, TOUR_STEPS, type OnboardingPrefs } from "./tour";

export interface TourHost {
  readonly prefs: OnboardingPrefs;
  navigate(view: View): void;
  /** The user started the tour and a preference could not be kept. */
  failed(): void;
  log(line: string): void;
}

export type TourController = ReturnType<typeof createTourController>;

export function createTourController(host: TourHost) {
  const [step, setStep] = createSignal<number | null>(null);
  let by: "user" | "self" = "user";
  const progress = createTourProgress(host.prefs, (who) => {
    if (who === "user") host.failed();
    else host.log("[tour] a tour preference could not be saved; the tour waits for the next start");
  });
  const show = (n: number) => {
    const view = TOUR_STEPS[n - 1]?.view;
    if (view) host.navigate(view);
    setStep(n);
  };
  return {
    /** The step showing (1 to 10), or null while the tour does not run. */
    step,
    total: TOUR_STEPS.length,
    start(startedBy: "user" | "self" = "user") {
      by = startedBy;
      show(progress.start(by));
    },
    next() {
      const at = step();
      if (at === null) return;
      if (at >= TOUR_STEPS.length) this.finish();
      else show(at + 1);
    },
    stop() {
      const at = step();
      if (at === null) return;
      setStep(null);
      progress.stop(at, by);
    },
    finish() {
      setStep(null);
      progress.finish(by);
    },
  };
}
