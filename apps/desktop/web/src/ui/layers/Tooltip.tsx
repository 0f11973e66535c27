// The window's tooltip: one at a time, 6 px below its anchor (above when there is no room), centred on it and
// kept 4 px inside the window, mirrored in right to left. Controls take `tipProps` for their events; a tip that
// only repeats the control's name is not added to its description.
import { createEffect, createSignal, onCleanup, Show } from "solid-js";
import { Portal } from "solid-js/web";
import { placeElement } from "../menu/placement";
import { layerId, useLayers } from "./layerContext";
import { createTooltipTimer } from "./tooltipTimer";

const tips = createTooltipTimer<HTMLElement>({ now: () => performance.now(), setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as number) });
const TIP_ID = "window-tooltip";

/** The events that give a control its tooltip. */
export function tipProps(text: () => string) {
  let touched = false;
  return {
    onPointerEnter: (event: PointerEvent) => event.pointerType !== "touch" && tips.hover(event.currentTarget as HTMLElement, text()),
    onPointerLeave: (event: PointerEvent) => event.pointerType !== "touch" && tips.leave(event.currentTarget as HTMLElement),
    onFocus: (event: FocusEvent) => {
      const anchor = event.currentTarget as HTMLElement;
      tips.focus(anchor, text(), !touched && anchor.matches(":focus-visible"));
    },
    onBlur: (event: FocusEvent) => tips.leave(event.currentTarget as HTMLElement),
    onTouchStart: (event: TouchEvent) => ((touched = true), tips.pressStart(event.currentTarget as HTMLElement, text())),
    onTouchEnd: (event: TouchEvent) => tips.pressEnd(event.currentTarget as HTMLElement),
    onPointerDown: (event: PointerEvent) => event.pointerType !== "touch" && tips.hide(),
  };
}

/** Draws the shown tooltip; mount once per window under the layer context. */
export function TooltipLayer() {
  const layers = useLayers();
  let element: HTMLDivElement | undefined;
  const [described, setDescribed] = createSignal<HTMLElement | null>(null);
  createEffect(() => {
    const shown = tips.shown();
    const previous = described();
    if (previous) previous.removeAttribute("aria-describedby");
    if (!shown) {
      setDescribed(null);
      return;
    }
    const name = shown.anchor.getAttribute("aria-label") ?? shown.anchor.textContent ?? "";
    if (name.trim() !== shown.text.trim()) {
      shown.anchor.setAttribute("aria-describedby", TIP_ID);
      setDescribed(shown.anchor);
    }
    const id = layerId("tooltip");
    const remove = layers.push({ id, kind: "tooltip", close: () => tips.hide() });
    queueMicrotask(() => element && placeElement(element, shown.anchor, { align: "center", gap: 6, margin: 4 }));
    onCleanup(remove);
  });
  onCleanup(() => tips.hide());
  return (
    <Show when={tips.shown()}>
      {(shown) => (
        <Portal>
          <div ref={element} id={TIP_ID} class="tooltip" role="tooltip">
            {shown().text}
          </div>
        </Portal>
      )}
    </Show>
  );
}
