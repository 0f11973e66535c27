// A popover: a non-modal layer placed at its anchor, focused on its first button, closed by Escape, a press
// outside or Tab leaving it; the focus then goes back to the anchor.
import { onCleanup, onMount, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { placeElement } from "../menu/placement";
import { useTranslator } from "../translatorContext";
import { layerId, useLayers } from "./layerContext";

export function Popover(props: { anchor: HTMLElement; labelKey: string; class: string; onClose: () => void; children: JSX.Element }) {
  const layers = useLayers();
  const tr = useTranslator();
  const id = layerId("popover");
  let element!: HTMLDivElement;
  const remove = layers.push({ id, kind: "popover", returnFocus: props.anchor, close: () => props.onClose() });
  const outside = (event: PointerEvent) => {
    if (!element.contains(event.target as Node) && !props.anchor.contains(event.target as Node) && layers.top()?.id === id) layers.closeTop("outside");
  };
  onMount(() => {
    placeElement(element, props.anchor, { margin: 4 });
    element.querySelector<HTMLElement>("button")?.focus();
    document.addEventListener("pointerdown", outside, true);
  });
  onCleanup(() => {
    document.removeEventListener("pointerdown", outside, true);
    remove();
  });
  return (
    <Portal>
      <div
        ref={element}
        class={`menu ${props.class}`}
        role="dialog"
        aria-label={tr().tt(props.labelKey)}
        data-layer={id}
        onKeyDown={(event) => {
          if (event.key === "Tab") setTimeout(() => !element.contains(document.activeElement) && layers.top()?.id === id && layers.closeTop("tab-out"));
        }}
      >
        {props.children}
      </div>
    </Portal>
  );
}
