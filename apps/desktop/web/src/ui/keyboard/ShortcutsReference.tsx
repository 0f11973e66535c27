// The "Keyboard shortcuts" reference: the shortcut table's groups in order, the row keys that have no label of
// their own, and a search that matches what a shortcut does or its key.
import { createMemo, createSignal, For, Show } from "solid-js";
import { Dialog } from "../layers/Dialog";
import { Message } from "../Message";
import { foldText } from "../palette/fold";
import { useTranslator } from "../translatorContext";
import { ariaKeys, displayKeys } from "./keys";
import { EXTRA_SHORTCUTS, SHORTCUT_TABLE, type ShortcutItem } from "./shortcuts";

export function ShortcutsReference(props: { singleKey: boolean; onClose: () => void; openSettings?: () => void }) {
  const tr = useTranslator();
  const [query, setQuery] = createSignal("");
  const shown = (keys: string) => displayKeys(keys, tr().tt("keys.then"));
  const matches = (item: ShortcutItem) => {
    const needle = foldText(query().trim());
    if (needle === "") return true;
    if (foldText(tr().tt(item.labelKey)).includes(needle)) return true;
    return item.keys.some((keys) => foldText(keys).includes(needle) || foldText(shown(keys) ?? "").includes(needle));
  };
  const groups = createMemo(() =>
    [...SHORTCUT_TABLE, { labelKey: "keys.g.more", items: EXTRA_SHORTCUTS }].map((group) => ({ labelKey: group.labelKey, items: group.items.filter(matches) })).filter((group) => group.items.length > 0),
  );
  return (
    <Dialog titleKey="keys.title" size="lg" onClose={() => props.onClose()}>
      <div class="shortcuts" data-shortcuts>
        <input
          class="input"
          type="search"
          data-shortcuts-search
          aria-label={tr().tt("keys.searchLabel")}
          placeholder={tr().tt("keys.searchLabel")}
          value={query()}
          onInput={(event) => setQuery(event.currentTarget.value)}
        />
        <Show when={!props.singleKey}>
          <p class="shortcuts__note" data-single-off>
            {tr().tt("keys.singleOff")}{" "}
            <Show when={props.openSettings}>
              {(open) => (
                <button type="button" class="btn btn--ghost" data-action="turn-on-single" onClick={() => open()()}>
                  {tr().tt("keys.turnOn")}
                </button>
              )}
            </Show>
          </p>
        </Show>
        <p class="shortcuts__note">{tr().tt("keys.note.focus")}</p>
        <p class="shortcuts__note">{tr().tt("keys.note.layout")}</p>
        <Show
          when={groups().length > 0}
          fallback={
            <div data-shortcuts-empty>
              <p>
                <Message k="keys.noMatch" params={{ q: tr().U(query().trim()) }} />
              </p>
              <p class="shortcuts__note">{tr().tt("keys.noMatchHint")}</p>
            </div>
          }
        >
          <For each={groups()}>
            {(group) => (
              <section class="shortcuts__group">
                <h3 class="shortcuts__heading">{tr().tt(group.labelKey)}</h3>
                <For each={group.items}>
                  {(item) => (
                    <div class="shortcuts__item" data-shortcut={item.labelKey}>
                      <span class="shortcuts__label">{tr().tt(item.labelKey)}</span>
                      <For each={item.keys.filter((keys) => shown(keys) !== null)}>
                        {(keys) => (
                          <kbd dir="ltr" aria-label={ariaKeys(keys) ?? undefined}>
                            {shown(keys)}
                          </kbd>
                        )}
                      </For>
                    </div>
                  )}
                </For>
              </section>
            )}
          </For>
        </Show>
      </div>
    </Dialog>
  );
}
