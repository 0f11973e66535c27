// A menu in the page: a layer of the window's stack, placed at its anchor, moved through with the arrow keys
// and by typed letters. A menu opened inside another layer (a dialog, the editor's sheet) is its child and
// leaves it open.
import { For, onCleanup, onMount, Show } from "solid-js";
import { Portal } from "solid-js/web";
import { kNumber } from "../../config/k";
import type { MessageParams } from "../../i18n/translator";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import { layerId, useLayers } from "./layerContext";
import type { CloseReason } from "./layerStack";

export type MenuEntry =
  | { readonly kind: "item"; readonly id: string; readonly labelKey: string; readonly params?: MessageParams; readonly hint?: string; readonly disabled?: boolean; readonly disabledKey?: string; readonly run: () => void }
  | { readonly kind: "separator" };

export interface MenuProps {
  anchor: HTMLElement;
  labelKey: string;
  labelParams?: MessageParams;
  entries: readonly MenuEntry[];
  onClose: (reason: CloseReason) => void;
}

export function Menu(props: MenuProps) {
  const layers = useLayers();
  const tr = useTranslator();
  const id = layerId("menu");
  let element!: HTMLDivElement;
  let typed = "";
  let typedAt = 0;
  const items = () => [...element.querySelectorAll<HTMLButtonElement>("[role=menuitem]:not([aria-disabled=true])")];
  const move = (step: number) => {
    const list = items();
    if (list.length === 0) return;
    const at = list.indexOf(document.activeElement as HTMLButtonElement);
    list[(at + step + list.length) % list.length]!.focus();
  };
  const remove = layers.push({
    id,
    kind: "menu",
    child: props.anchor.closest("[data-layer]") !== null,
    returnFocus: props.anchor,
    close: (reason) => props.onClose(reason),
  });
  const outside = (event: PointerEvent) => {
    if (!element.contains(event.target as Node) && !props.anchor.contains(event.target as Node)) layers.top()?.id === id && layers.closeTop("outside");
  };
  onMount(() => {
    const box = props.anchor.getBoundingClientRect();
    const rtl = document.documentElement.dir === "rtl";
    element.style.top = `${Math.min(box.bottom + 4, window.innerHeight - element.offsetHeight - 4)}px`;
    if (rtl) element.style.right = `${Math.max(4, window.innerWidth - box.right)}px`;
    else element.style.left = `${Math.max(4, Math.min(box.left, window.innerWidth - element.offsetWidth - 4))}px`;
    items()[0]?.focus();
    document.addEventListener("pointerdown", outside, true);
  });
  onCleanup(() => {
    document.removeEventListener("pointerdown", outside, true);
    remove();
  });
  const select = (entry: Extract<MenuEntry, { kind: "item" }>) => {
    if (entry.disabled) return;
    layers.closeTop("select");
    entry.run();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown") move(1);
    else if (event.key === "ArrowUp") move(-1);
    else if (event.key === "Home") items()[0]?.focus();
    else if (event.key === "End") items().at(-1)?.focus();
    else if (event.key === "Tab") layers.closeTop("tab-out");
    else if (event.key.length === 1 && /\S/.test(event.key)) {
      const now = Date.now();
      typed = now - typedAt > kNumber("typeaheadResetMs") ? event.key : typed + event.key;
      typedAt = now;
      const match = items().find((item) => item.textContent?.toLocaleLowerCase().startsWith(typed.toLocaleLowerCase()));
      match?.focus();
    } else return;
    event.preventDefault();
  };
  return (
    <Portal>
      <div ref={element} class="menu" role="menu" data-layer={id} aria-label={tr().tt(props.labelKey, props.labelParams)} onKeyDown={onKeyDown}>
        <For each={props.entries}>
          {(entry) =>
            entry.kind === "separator" ? (
              <div class="menu__separator" role="separator" />
            ) : (
              <button
                type="button"
                role="menuitem"
                class="menu__item"
                tabIndex={-1}
                data-item={entry.id}
                aria-disabled={entry.disabled ? "true" : undefined}
                title={entry.disabled && entry.disabledKey ? tr().tt(entry.disabledKey) : undefined}
                onClick={() => select(entry)}
              >
                <span class="menu__label">
                  <Message k={entry.labelKey} {...(entry.params ? { params: entry.params } : {})} />
                </span>
                <Show when={entry.hint}>
                  <bdi dir="ltr" class="menu__hint">
                    {entry.hint}
                  </bdi>
                </Show>
              </button>
            )
          }
        </For>
      </div>
    </Portal>
  );
}
