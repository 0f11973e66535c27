// The tip of the day: today's tip from the rotation, "Hide for today", and "Don’t show tips", which turns the
// daily tips off and says where to turn them back on.
import { createSignal, onMount, Show } from "solid-js";
import type { LocalDate } from "../../domain/dates";
import { useTexts } from "../language";
import { dailyTipKey, pickDailyTip, type DailyTipState, type DeviceAbilities } from "./dailyTip";
import type { OnboardingPrefs } from "./tour";

export function DailyTipBar(props: { prefs: OnboardingPrefs; today: LocalDate; device: DeviceAbilities; failed: () => void; notice: (key: string) => void }) {
  const t = useTexts();
  const [tip, setTip] = createSignal<DailyTipState | null>(null);
  onMount(() => {
    if (props.prefs.get()["tour.dailyTips"] === false) return;
    const stored = (props.prefs.get()["tour.dailyTip"] as DailyTipState | null | undefined) ?? null;
    const today = pickDailyTip(stored, props.today, props.device);
    if (stored?.day !== today.day || stored.n !== today.n) props.prefs.set("tour.dailyTip", today);
    setTip(today);
  });
  const keep = (name: string, value: unknown) => {
    const result = props.prefs.set(name, value);
    if (!result.ok || result.persisted === false) props.failed();
  };
  return (
    <Show when={tip() && !tip()!.hidden && props.prefs.get()["tour.dailyTips"] !== false && tip()}>
      {(shown) => (
        <aside class="daily-tip" role="note" data-daily-tip={shown().n}>
          <strong class="daily-tip__label">{t()("onb.tip.label")}</strong>
          <span class="daily-tip__text">{t()(dailyTipKey(shown().n))}</span>
          <button
            type="button"
            class="btn btn--ghost"
            data-action="daily-tip-hide"
            onClick={() => {
              const hidden = { ...shown(), hidden: true };
              setTip(hidden);
              keep("tour.dailyTip", hidden);
            }}
          >
            {t()("onb.tip.hideToday")}
          </button>
          <button
            type="button"
            class="btn btn--ghost"
            data-action="daily-tip-off"
            onClick={() => {
              keep("tour.dailyTips", false);
              props.notice("onb.tip.offDone");
            }}
          >
            {t()("onb.tip.off")}
          </button>
        </aside>
      )}
    </Show>
  );
}
