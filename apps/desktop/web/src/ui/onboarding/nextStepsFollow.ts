// Next steps check themselves as the user does them: a first task, a list beside the default one, a project.
import { createRoot, createEffect } from "solid-js";
import type { ReadModel } from "../../domain/readModel";
import { checkNextStep, nextStepFlags, type NextStep } from "./nextSteps";
import type { OnboardingPrefs } from "./tour";

/** Watches the read model and checks the steps it shows done; answers the stop. */
export function followNextSteps(model: () => ReadModel, prefs: OnboardingPrefs): () => void {
  return createRoot((dispose) => {
    createEffect(() => {
      const m = model();
      const flags = nextStepFlags(prefs);
      const done: [NextStep, boolean][] = [
        ["task", m.tasks.length > 0],
        ["list", m.lists.length > 1],
        ["project", m.projects.length > 0],
      ];
      for (const [step, now] of done) if (now && !flags[step]) checkNextStep(prefs, step);
    });
    return dispose;
  });
}

/** Runs on an element of the next frames, once the view that holds it is drawn. */
function onElementLater(selector: string, run: (element: HTMLElement) => void): void {
  let tries = 0;
  const look = () => {
    const element = document.querySelector<HTMLElement>(selector);
    if (element) run(element);
    else if (tries++ < 30) requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

export const focusLater = (selector: string) => onElementLater(selector, (element) => element.focus());
export const clickLater = (selector: string) => onElementLater(selector, (element) => element.click());
