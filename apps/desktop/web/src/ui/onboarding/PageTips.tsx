// The short tips a view shows the first time it opens, one after another; seeing the last one marks the
// page's tips seen.
import { createSignal, Show } from "solid-js";
import { useTexts } from "../language";
import { markPageTipsSeen, pageTipsFor, type OnboardingPrefs } from "./tour";

/** `asked` shows the tips again on the user's request; `seen` is told once the last one is closed. */
export function PageTips(props: { prefs: OnboardingPrefs; view: string; failed: () => void; asked?: () => boolean; seen?: () => void }) {
  const t = useTexts();
  const [index, setIndex] = createSignal(0);
  const tips = () => pageTipsFor(props.prefs, props.view, props.asked?.() ?? false);
  const last = () => index() >= tips().length - 1;
  const next = () => {
    if (!last()) return void setIndex(index() + 1);
    setIndex(0);
    props.seen?.();
    if (!markPageTipsSeen(props.prefs, props.view)) props.failed();
  };
  return (
    <Show when={tips().length > 0 && tips()[Math.min(index(), tips().length - 1)]}>
      {(tip) => (
        <aside class="page-tip" role="note" data-page-tip={`${props.view}.${tip()}`}>
          <span class="page-tip__count">{t()("tour.of", { n: Math.min(index(), tips().length - 1) + 1, total: tips().length })}</span>
          <p class="page-tip__text">{t()(`tips.${props.view}.${tip()}`)}</p>
          <button type="button" class="btn btn--ghost" data-action="page-tip-next" onClick={next}>
            {t()(last() ? "common.close" : "tour.next")}
          </button>
        </aside>
      )}
    </Show>
  );
}
