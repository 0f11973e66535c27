// One menu drawn from payload entries: headers, separators and items with their icon, dot, check, hint and
// priority mark. Used by the menu surface and to measure a menu in its owner's page.
import { For, Match, Show, Switch } from "solid-js";
import { knownIcon } from "../../theme/icons";
import { Icon } from "../../theme/Icon";
import type { MenuEntry } from "./payload";

export interface MenuListProps {
  entries: readonly MenuEntry[];
  label?: string;
  /** Index of the entry whose submenu is open beside this menu. */
  activeIndex?: number | null;
  onChoose?: (index: number, entry: MenuEntry) => void;
  level: "parent" | "sub";
}

export function MenuList(props: MenuListProps) {
  return (
    <div class="menu" role="menu" aria-label={props.label} data-level={props.level}>
      <Show when={props.label}>
        <div class="menu__label">{props.label}</div>
      </Show>
      <For each={props.entries}>
        {(entry, index) => (
          <Switch>
            <Match when={entry.kind === "separator"}>
              <hr class="menu__separator" />
            </Match>
            <Match when={entry.kind === "header" && entry}>
              {(header) => <div class="menu__header">{(header() as { label: string }).label}</div>}
            </Match>
            <Match when={entry.kind === "item" && (entry as Extract<MenuEntry, { kind: "item" }>)}>
              {(item) => {
                const icon = knownIcon(item().icon) ?? (item().priority ? `prio.${item().priority}` : null);
                return (
                  <button
                    type="button"
                    class={item().danger ? "menu__item menu__item--danger" : "menu__item"}
                    classList={{ "is-active": props.activeIndex === index() }}
                    role={item().radio ? "menuitemradio" : item().checked !== undefined ? "menuitemcheckbox" : "menuitem"}
                    aria-checked={item().checked === undefined ? undefined : item().checked ? "true" : "false"}
                    aria-disabled={item().disabled ? "true" : undefined}
                    aria-haspopup={item().sub ? "menu" : undefined}
                    data-index={index()}
                    onClick={() => !item().disabled && props.onChoose?.(index(), item())}
                  >
                    <Show when={icon} fallback={<span class="menu__mark">{item().checked ? <Icon name="act.check" size="sm" /> : null}</span>}>
                      <Icon name={icon!} size="sm" />
                    </Show>
                    <span class="menu__text">{item().label}</span>
                    <Show when={item().hint}>
                      <span class="menu__hint">{item().hint}</span>
                    </Show>
                    <Show when={item().sub}>
                      <Icon name="nav.next" size="sm" />
                    </Show>
                  </button>
                );
              }}
            </Match>
          </Switch>
        )}
      </For>
    </div>
  );
}
