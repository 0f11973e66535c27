// The coach mark of the running tour: the step's title and text beside the control it points at, "{n} of
// {total}", and Next (Finish tour on the last step) and Stop tour. Escape stops the tour.
import { createEffect, createSignal, onCleanup, Show } from "solid-js";
import { hookStyle } from "../views/viewKit";
import { useTexts } from "../language";
import { TOUR_STEPS } from "./tour";
import type { TourController } from "./tourController";

/** The coach mark's width (its style's max-inline-size) and the height it needs below a control. */
const COACH_WIDTH = 320;
const COACH_ROOM = 200;

export function TourCoach(props: { tour: TourController; captureKeys: string }) {
  const t = useTexts();
  const [place, setPlace] = createSignal<{ top: number; start: number } | null>(null);
  let box: HTMLDivElement | undefined;
  const current = () => {
    const n = props.tour.step();
    return n === null ? null : { n, def: TOUR_STEPS[n - 1]! };
  };
  // The anchor may arrive a moment after the step's view opened: placed on the next frames.
  createEffect(() => {
    const shown = current();
    if (!shown) return;
    let frame = 0;
    let tries = 0;
    const locate = () => {
      const anchor = document.querySelector<HTMLElement>(`[data-tour='${shown.def.anchor}']`);
      if (anchor) {
        // Below the control when there is room, else beside it (a tall control such as the side bar).
        const rect = anchor.getBoundingClientRect();
        const rtl = document.documentElement.dir === "rtl";
        const width = window.innerWidth;
        const below = rect.bottom + 8 + COACH_ROOM < window.innerHeight;
        const start = below ? (rtl ? width - rect.right : rect.left) : rtl ? width - rect.left + 8 : rect.right + 8;
        setPlace({ top: below ? rect.bottom + 8 : Math.max(8, rect.top + 8), start: Math.min(start, width - COACH_WIDTH - 8) });
      } else if (tries++ < 30) frame = requestAnimationFrame(locate);
      else setPlace(null);
    };
    locate();
    box?.focus();
    onCleanup(() => cancelAnimationFrame(frame));
  });
  return (
    <Show when={current()}>
      {(shown) => (
        <div
          ref={box}
          class="coach"
          role="dialog"
          tabIndex={-1}
          aria-labelledby="coach-title"
          data-tour-step={shown().n}
          data-placed={place() ? "anchor" : "center"}
          style={place() ? hookStyle("tooltip-pos", ["fixed", place()!.top, Math.max(8, place()!.start)]) : undefined}
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              event.stopPropagation();
              props.tour.stop();
            }
          }}
        >
          <p class="coach__count">{t()("tour.of", { n: shown().n, total: props.tour.total })}</p>
          <h2 id="coach-title" class="coach__title">{t()(`tour.step.${shown().def.id}`)}</h2>
          <p class="coach__body">{t()(`tour.step.${shown().def.id}Body`, { keys: props.captureKeys })}</p>
          <div class="coach__actions">
            <button type="button" class="btn btn--ghost" data-action="tour-stop" onClick={() => props.tour.stop()}>
              {t()("tour.stop")}
            </button>
            <button type="button" class="btn btn--primary" data-action="tour-next" onClick={() => props.tour.next()}>
              {t()(shown().n === props.tour.total ? "tour.finish" : "tour.next")}
            </button>
          </div>
        </div>
      )}
    </Show>
  );
}
