// A menu in the page: a layer of the window's stack, placed at its anchor inside the window (flipped, then
// clamped), moved through with the arrow keys and by typed letters. A menu opened inside another layer (a
// dialog, the editor's sheet) is its child and leaves it open. A submenu entry opens a cascade beside its item
// after a short hover, or with Enter, Space or the arrow that points into it (mirrored in right to left); the
// arrow that points back, or Escape, closes only the cascade.
import { createSignal, For, onCleanup, onMount, Show, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { kNumber } from "../../config/k";
import type { MessageParams } from "../../i18n/translator";
import { Message } from "../Message";
import { placeElement } from "../menu/placement";
import { useTranslator } from "../translatorContext";
import { layerId, useLayers } from "./layerContext";
import type { CloseReason } from "./layerStack";

export type MenuItemEntry = {
  readonly kind: "item";
  readonly id: string;
  readonly labelKey: string;
  readonly params?: MessageParams;
  readonly hint?: string;
  /** "auto" for a hint that is a name in the user's language rather than a key or shortcut. */
  readonly hintDir?: "auto";
  readonly disabled?: boolean;
  readonly disabledKey?: string;
  /** A choice among others: drawn as a radio item, checked or not. */
  readonly checked?: boolean;
  readonly danger?: boolean;
  readonly run: () => void;
};
export type SubmenuEntry = {
  readonly kind: "submenu";
  readonly id: string;
  readonly labelKey: string;
  readonly params?: MessageParams;
  readonly disabled?: boolean;
  readonly disabledKey?: string;
  readonly entries: readonly MenuEntry[];
};
export type MenuNoteEntry = { readonly kind: "note"; readonly labelKey: string; readonly params?: MessageParams; readonly id?: string };
export type MenuEntry = MenuItemEntry | SubmenuEntry | { readonly kind: "separator" } | MenuNoteEntry;

export interface MenuProps {
  anchor: HTMLElement;
  labelKey: string;
  labelParams?: MessageParams;
  entries: readonly MenuEntry[];
  onClose: (reason: CloseReason) => void;
  /** A submenu: it opens beside its item as a cascade above its parent menu. */
  cascade?: boolean;
  /** False leaves the focus where it is (a cascade opened by hovering its item). */
  focusOnOpen?: boolean;
  /** Drawn above the entries (an account's avatar, name and e-mail); not an item. */
  header?: JSX.Element;
}

const isRtl = () => document.documentElement.dir === "rtl";

export function Menu(props: MenuProps) {
  const layers = useLayers();
  const tr = useTranslator();
  const id = layerId(props.cascade ? "cascade" : "menu");
  let element!: HTMLDivElement;
  let typed = "";
  let typedAt = 0;
  let hoverTimer: ReturnType<typeof setTimeout> | undefined;
  const [openSub, setOpenSub] = createSignal<{ entry: SubmenuEntry; anchor: HTMLElement; focus: boolean } | null>(null);
  const items = () => [...element.querySelectorAll<HTMLButtonElement>(":scope > [role^=menuitem]:not([aria-disabled=true])")];
  const move = (step: number) => {
    const list = items();
    if (list.length === 0) return;
    const at = list.indexOf(document.activeElement as HTMLButtonElement);
    list[(at + step + list.length) % list.length]!.focus();
  };
  const remove = layers.push({
    id,
    kind: props.cascade ? "cascade" : "menu",
    child: props.cascade === true || props.anchor.closest("[data-layer]") !== null,
    returnFocus: props.anchor,
    close: (reason) => props.onClose(reason),
  });
  const outside = (event: PointerEvent) => {
    const target = event.target as Element;
    // A click in one of this menu's cascades is inside it.
    if (element.contains(target) || props.anchor.contains(target) || target.closest?.("[data-layer^=cascade]")) return;
    while (layers.top()?.kind === "cascade") layers.closeTop("outside");
    if (layers.top()?.id === id) layers.closeTop("outside");
  };
  // A menu button that does not say itself whether its menu is open is marked open while this menu lives, so that
  // assistive technology hears it and a button shown only on hover or focus stays shown while its menu is in use.
  // The anchor is kept as it was when the menu opened: by cleanup time the owner's props may no longer be readable.
  const anchor = props.anchor;
  const marksAnchor = anchor.getAttribute("aria-haspopup") === "menu" && !anchor.hasAttribute("aria-expanded");
  onMount(() => {
    if (marksAnchor) anchor.setAttribute("aria-expanded", "true");
    placeElement(element, props.anchor, props.cascade ? { side: "side", gap: 2, margin: 4 } : { margin: 4 });
    if (props.focusOnOpen !== false) items()[0]?.focus();
    if (!props.cascade) document.addEventListener("pointerdown", outside, true);
  });
  onCleanup(() => {
    if (marksAnchor) anchor.removeAttribute("aria-expanded");
    clearTimeout(hoverTimer);
    document.removeEventListener("pointerdown", outside, true);
    remove();
  });
  const closeAll = () => {
    // A choice in a cascade closes the cascade and every menu under it down to the first plain menu.
    for (;;) {
      const top = layers.top();
      if (!top || (top.kind !== "cascade" && top.kind !== "menu")) return;
      const wasMenu = top.kind === "menu";
      layers.closeTop("select");
      if (wasMenu) return;
    }
  };
  const select = (entry: MenuItemEntry) => {
    if (entry.disabled) return;
    const run = entry.run;
    try {
      closeAll();
    } finally {
      run();
    }
  };
  const open = (entry: SubmenuEntry, anchor: HTMLElement, focus: boolean) => {
    if (entry.disabled) return;
    clearTimeout(hoverTimer);
    if (openSub()?.entry.id === entry.id) {
      if (focus) document.querySelector<HTMLElement>(`[data-cascade-of="${id}"] [role^=menuitem]:not([aria-disabled=true])`)?.focus();
      return;
    }
    setOpenSub({ entry, anchor, focus });
  };
  const hover = (entry: MenuEntry, anchor: HTMLElement) => {
    clearTimeout(hoverTimer);
    hoverTimer = setTimeout(() => {
      if (entry.kind === "submenu") open(entry, anchor, false);
      else if (openSub()) setOpenSub(null);
    }, kNumber("submenuDelayMs"));
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target instanceof Element && event.target.closest("[role=menu]") !== element) return;
    const inward = isRtl() ? "ArrowLeft" : "ArrowRight";
    const outward = isRtl() ? "ArrowRight" : "ArrowLeft";
    const focused = document.activeElement as HTMLElement | null;
    const subEntry = () => props.entries.find((entry) => entry.kind === "submenu" && focused?.dataset.item === entry.id) as SubmenuEntry | undefined;
    if (event.key === "ArrowDown") move(1);
    else if (event.key === "ArrowUp") move(-1);
    else if (event.key === "Home") items()[0]?.focus();
    else if (event.key === "End") items().at(-1)?.focus();
    else if ((event.key === inward || event.key === "Enter" || event.key === " ") && subEntry()) open(subEntry()!, focused!, true);
    else if (event.key === outward && props.cascade) layers.top()?.id === id && layers.closeTop("escape");
    else if (event.key === "Tab") {
      while (layers.top() && (layers.top()!.kind === "cascade" || layers.top()!.id === id)) layers.closeTop("tab-out");
    } else if (event.key.length === 1 && /\S/.test(event.key)) {
      const now = Date.now();
      typed = now - typedAt > kNumber("typeaheadResetMs") ? event.key : typed + event.key;
      typedAt = now;
      const match = items().find((item) => item.textContent?.toLocaleLowerCase().startsWith(typed.toLocaleLowerCase()));
      match?.focus();
    } else return;
    event.preventDefault();
    event.stopPropagation();
  };
  return (
    <Portal>
      <div
        ref={element}
        class="menu"
        classList={{ "menu--cascade": props.cascade === true }}
        role="menu"
        data-layer={id}
        data-cascade-of={props.cascade ? props.anchor.closest("[data-layer]")?.getAttribute("data-layer") ?? undefined : undefined}
        aria-label={tr().tt(props.labelKey, props.labelParams)}
        onKeyDown={onKeyDown}
      >
        <Show when={props.header}>
          <div class="menu__header" role="presentation">
            {props.header}
          </div>
        </Show>
        <For each={props.entries}>
          {(entry) => {
            if (entry.kind === "separator") return <div class="menu__separator" role="separator" />;
            if (entry.kind === "note")
              return (
                <div class="menu__note" role="presentation" data-note={entry.id}>
                  <Message k={entry.labelKey} {...(entry.params ? { params: entry.params } : {})} />
                </div>
              );
            const sub = entry.kind === "submenu";
            const checkable = entry.kind === "item" && entry.checked !== undefined;
            return (
              <button
                type="button"
                role={checkable ? "menuitemradio" : "menuitem"}
                class="menu__item"
                classList={{ "menu__item--danger": entry.kind === "item" && entry.danger === true, "is-active": sub && openSub()?.entry.id === entry.id }}
                tabIndex={-1}
                data-item={entry.id}
                aria-checked={checkable ? ((entry as MenuItemEntry).checked ? "true" : "false") : undefined}
                aria-haspopup={sub ? "menu" : undefined}
                aria-expanded={sub ? openSub()?.entry.id === entry.id : undefined}
                aria-disabled={entry.disabled ? "true" : undefined}
                title={entry.disabled && entry.disabledKey ? tr().tt(entry.disabledKey) : undefined}
                onPointerEnter={(event) => hover(entry, event.currentTarget)}
                onClick={(event) => (entry.kind === "submenu" ? open(entry, event.currentTarget, true) : select(entry))}
              >
                <Show when={checkable}>
                  <span class="menu__mark" aria-hidden="true">
                    {(entry as MenuItemEntry).checked ? "✓" : ""}
                  </span>
                </Show>
                <span class="menu__label">
                  <Message k={entry.labelKey} {...(entry.params ? { params: entry.params } : {})} />
                </span>
                <Show when={entry.kind === "item" && entry.hint}>
                  <bdi dir={(entry as MenuItemEntry).hintDir ?? "ltr"} class="menu__hint">
                    {(entry as MenuItemEntry).hint}
                  </bdi>
                </Show>
                <Show when={sub}>
                  <span class="menu__chevron" aria-hidden="true">
                    {isRtl() ? "‹" : "›"}
                  </span>
                </Show>
              </button>
            );
          }}
        </For>
      </div>
      <Show when={openSub()} keyed>
        {(opened) => (
          <Menu
            cascade
            focusOnOpen={opened.focus}
            anchor={opened.anchor}
            labelKey={opened.entry.labelKey}
            {...(opened.entry.params ? { labelParams: opened.entry.params } : {})}
            entries={opened.entry.entries}
            onClose={() => setOpenSub(null)}
          />
        )}
      </Show>
    </Portal>
  );
}
