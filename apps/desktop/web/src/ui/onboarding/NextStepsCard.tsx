// "Next steps" on an empty workspace after setup: five things to do, each checked once done, and hiding the
// card (a write that cannot be kept brings it back and says so).
import { For, Show } from "solid-js";
import { useTexts } from "../language";
import { hideNextSteps, NEXT_STEPS, nextStepFlags, type NextStep } from "./nextSteps";
import type { OnboardingPrefs } from "./tour";

export function NextStepsCard(props: { prefs: OnboardingPrefs; run: (step: NextStep) => void; failed: () => void }) {
  const t = useTexts();
  const flags = () => nextStepFlags(props.prefs);
  const done = () => NEXT_STEPS.filter((step) => flags()[step]).length;
  return (
    <Show when={props.prefs.get()["onb.nextStepsHidden"] !== true}>
      <section class="next-steps" data-next-steps aria-labelledby="next-steps-title">
        <p class="next-steps__ready">{t()("onb.next.ready")}</p>
        <div class="next-steps__card">
          <header class="next-steps__header">
            <h2 id="next-steps-title" class="next-steps__title">{t()("onb.next.title")}</h2>
            <span class="next-steps__count" data-next-count>{t()("onb.next.count", { done: done(), total: NEXT_STEPS.length })}</span>
            <button type="button" class="btn btn--ghost" data-action="next-steps-hide" onClick={() => hideNextSteps(props.prefs) || props.failed()}>
              {t()("onb.next.hide")}
            </button>
          </header>
          <ul class="next-steps__items">
            <For each={NEXT_STEPS}>
              {(step) => (
                <li>
                  <button type="button" class="next-steps__item" data-next-step={step} aria-pressed={flags()[step]} data-done={flags()[step] ? "true" : "false"} onClick={() => props.run(step)}>
                    <span class="next-steps__check" aria-hidden="true">{flags()[step] ? "✓" : ""}</span>
                    <span>{t()(`onb.next.${step}`)}</span>
                    <Show when={step === "tour"}>
                      <span class="next-steps__hint">{t()("onb.next.tourHint")}</span>
                    </Show>
                  </button>
                </li>
              )}
            </For>
          </ul>
        </div>
      </section>
    </Show>
  );
}
