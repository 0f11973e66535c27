// What onboarding adds to the main window's shell: the tip of the day and the page tips above the view, Next
// steps on an empty workspace, the tour's coach mark and the Help overlay with its preferences.
import { createSignal, Show } from "solid-js";
import type { LocalDate } from "../../domain/dates";
import { Dialog } from "../layers/Dialog";
import type { DeviceAbilities } from "./dailyTip";
import { DailyTipBar } from "./DailyTipBar";
import { HelpPreferences } from "./HelpPreferences";
import type { NextStep } from "./nextSteps";
import { NextStepsCard } from "./NextStepsCard";
import { PageTips } from "./PageTips";
import type { OnboardingPrefs } from "./tour";
import type { TourController } from "./tourController";
import { TourCoach } from "./TourCoach";

export interface OnboardingShell {
  readonly prefs: OnboardingPrefs;
  readonly tour: TourController;
  today(): LocalDate;
  readonly device: DeviceAbilities;
  /** The capture chord as the tour names it. */
  readonly captureKeys: string;
  /** "Couldn’t complete that. Try again." */
  failed(): void;
  notice(key: string): void;
  /** Does what a Next steps item offers (the tour item starts the tour). */
  runNextStep(step: NextStep): void;
  /** The view whose tips the user asked to see again, until they are closed. */
  pageTipsAsked(): string | null;
  showPageTips(view: string): void;
  pageTipsClosed(): void;
  /** Shows the Next steps card again (its hiding is undone). */
  showNextSteps(): void;
}

/** The tips above the view. */
export function OnboardingTips(props: { onboarding: OnboardingShell; view: string }) {
  const o = props.onboarding;
  return (
    <>
      <DailyTipBar prefs={o.prefs} today={o.today()} device={o.device} failed={o.failed} notice={o.notice} />
      <Show when={props.view} keyed>
        {(view) => <PageTips prefs={o.prefs} view={view} failed={o.failed} asked={() => o.pageTipsAsked() === view} seen={() => o.pageTipsClosed()} />}
      </Show>
    </>
  );
}

export function OnboardingNextSteps(props: { onboarding: OnboardingShell }) {
  return <NextStepsCard prefs={props.onboarding.prefs} run={props.onboarding.runNextStep} failed={props.onboarding.failed} />;
}

/** The coach mark and the Help overlay; `help` opens and closes the overlay. */
export function OnboardingOverlays(props: { onboarding: OnboardingShell; help: { open: () => boolean; close(): void } }) {
  const o = props.onboarding;
  return (
    <>
      <TourCoach tour={o.tour} captureKeys={o.captureKeys} />
      <Show when={props.help.open()}>
        <Dialog titleKey="nav.help" size="md" onClose={() => props.help.close()}>
          <HelpPreferences
            prefs={o.prefs}
            failed={o.failed}
            startTour={() => {
              props.help.close();
              o.tour.start("user");
            }}
          />
        </Dialog>
      </Show>
    </>
  );
}

export function createHelpToggle() {
  const [open, setOpen] = createSignal(false);
  return { open, show: () => setOpen(true), close: () => setOpen(false) };
}
