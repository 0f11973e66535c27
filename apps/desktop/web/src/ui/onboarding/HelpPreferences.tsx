// The Help overlay's preferences: page tips on or off, showing every page's tips again, the daily tips, and the
// tour's entry (start, resume at the stopped step, or restart).
import { useTexts } from "../language";
import { showAllPageTipsAgain, tourEntryMessage, type OnboardingPrefs } from "./tour";

export function tourEntryLabel(prefs: OnboardingPrefs, t: (key: string, params?: Record<string, number>) => string): string {
  const message = tourEntryMessage(prefs);
  return t(message.key, message.params);
}

export function HelpPreferences(props: { prefs: OnboardingPrefs; startTour: () => void; failed: () => void }) {
  const t = useTexts();
  const keep = (ok: boolean) => ok || props.failed();
  const set = (name: string, value: unknown) => {
    const result = props.prefs.set(name, value);
    keep(result.ok && result.persisted !== false);
  };
  return (
    <section class="help-prefs" data-help-prefs aria-labelledby="help-prefs-title">
      <h2 id="help-prefs-title" class="help-prefs__title">{t()("help.prefs")}</h2>
      <label class="help-prefs__row">
        <input type="checkbox" role="switch" data-field="page-tips" checked={props.prefs.get()["tour.pageTips"] !== false} onChange={(event) => set("tour.pageTips", event.currentTarget.checked)} />
        <span>
          <strong>{t()("tips.pref")}</strong>
          <span class="help-prefs__hint">{t()("tips.prefHint")}</span>
        </span>
      </label>
      <button type="button" class="btn" data-action="tips-show-all" onClick={() => keep(showAllPageTipsAgain(props.prefs))}>
        {t()("tips.showAll")}
      </button>
      <label class="help-prefs__row">
        <input type="checkbox" role="switch" data-field="daily-tips" checked={props.prefs.get()["tour.dailyTips"] !== false} onChange={(event) => set("tour.dailyTips", event.currentTarget.checked)} />
        <strong>{t()("onb.tip.on")}</strong>
      </label>
      <button type="button" class="btn btn--primary" data-action="tour-start" onClick={() => props.startTour()}>
        {tourEntryLabel(props.prefs, t())}
      </button>
      <p class="help-prefs__hint">{t()("tour.again")}</p>
    </section>
  );
}
