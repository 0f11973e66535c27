// The workspace's "Next steps" card: five items checked by their flags in `onb.nextSteps`, and the card's
// hiding, which a failed write takes back.
import type { OnboardingPrefs } from "./tour";

export const NEXT_STEPS = ["task", "list", "project", "import", "tour"] as const;
export type NextStep = (typeof NEXT_STEPS)[number];

export function nextStepFlags(prefs: OnboardingPrefs): Record<NextStep, boolean> {
  const stored = (prefs.get()["onb.nextSteps"] as Partial<Record<NextStep, boolean>> | undefined) ?? {};
  return Object.fromEntries(NEXT_STEPS.map((step) => [step, stored[step] === true])) as Record<NextStep, boolean>;
}

/** Checks a step the user just did; a step already checked is not written again. */
export function checkNextStep(prefs: OnboardingPrefs, step: NextStep): boolean {
  const flags = nextStepFlags(prefs);
  if (flags[step]) return true;
  const result = prefs.set("onb.nextSteps", { ...flags, [step]: true });
  return result.ok && result.persisted !== false;
}

/**
 * Hides the card. When the value cannot be kept, the stored value is written back (so the card shows again)
 * and false is returned for the caller to say so.
 */
export function hideNextSteps(prefs: OnboardingPrefs): boolean {
  const before = prefs.get()["onb.nextStepsHidden"] === true;
  const result = prefs.set("onb.nextStepsHidden", true);
  if (result.ok && result.persisted !== false) return true;
  prefs.set("onb.nextStepsHidden", before);
  return false;
}
