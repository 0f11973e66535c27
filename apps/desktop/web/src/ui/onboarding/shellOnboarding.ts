// Onboarding's services for the main window's shell, over the container's preferences and the shell's router
// and feedback.
import type { PreferencesService } from "../../platform/settings";
import type { LocalDate } from "../../domain/dates";
import type { View } from "../../domain/route";
import type { NextStep } from "./nextSteps";
import type { OnboardingShell } from "./OnboardingLayer";
import { createSignal } from "solid-js";
import { createTourController } from "./tourController";
import { hideDailyTipFor, mayStartByItself } from "./tour";

export interface ShellOnboardingInput {
  settings: Pick<PreferencesService, "get" | "set">;
  today(): LocalDate;
  desktop: boolean;
  navigate(view: View): void;
  failed(): void;
  notice(key: string): void;
  log(line: string): void;
  /** Where each Next steps item leads (the tour item starts the tour here). */
  steps: Partial<Record<Exclude<NextStep, "tour">, () => void>>;
}

export function createShellOnboarding(input: ShellOnboardingInput): OnboardingShell {
  const prefs = { get: () => input.settings.get(), set: (name: string, value: unknown) => input.settings.set(name, value) };
  const tour = createTourController({ prefs, navigate: input.navigate, failed: input.failed, log: input.log });
  const [pageTipsAsked, setPageTipsAsked] = createSignal<string | null>(null);
  let keyboard = false;
  if (typeof window !== "undefined") window.addEventListener("keydown", () => (keyboard = true), { once: true, capture: true });
  return {
    prefs,
    tour,
    today: input.today,
    device: {
      get keyboard() {
        return keyboard || typeof matchMedia !== "function" || !matchMedia("(pointer: coarse)").matches;
      },
      desktop: input.desktop,
    },
    captureKeys: String(input.settings.get().hotkey ?? ""),
    failed: input.failed,
    notice: input.notice,
    runNextStep(step) {
      if (step === "tour") tour.start("user");
      else input.steps[step]?.();
    },
    pageTipsAsked,
    showPageTips: (view) => setPageTipsAsked(view),
    pageTipsClosed: () => setPageTipsAsked(null),
    showNextSteps() {
      if (prefs.get()["onb.nextStepsHidden"] !== true) return;
      const result = prefs.set("onb.nextStepsHidden", false);
      if (!result.ok || result.persisted === false) input.failed();
    },
  };
}

/**
 * On a very first run (the tour never started) the tour starts by itself at step 1 and today's tip of the day
 * is hidden, so the two never show together. Answers whether it started.
 */
export function startTourByItself(onboarding: Pick<OnboardingShell, "prefs" | "tour" | "today">): boolean {
  if (!mayStartByItself(onboarding.prefs)) return false;
  hideDailyTipFor(onboarding.prefs, onboarding.today());
  onboarding.tour.start("self");
  return true;
}
