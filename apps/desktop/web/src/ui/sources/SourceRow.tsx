// One data source on the data settings page: its name, a status badge, the row's control (open, cancel, sign in)
// and its options menu. F2 on a server's row renames it in place; Enter keeps the name, Escape cancels.
import { createSignal, Show } from "solid-js";
import { Icon } from "../../theme/Icon";
import { Menu, type MenuEntry } from "../layers/Menu";
import { useTranslator } from "../translatorContext";

export type RowStatus =
  | { readonly kind: "badge"; readonly key: string; readonly params?: Record<string, number | { user: string }> }
  | { readonly kind: "connecting" }
  | { readonly kind: "none" };

export type RowControl = "openNow" | "cancel" | "signIn" | "open";

export interface SourceRowProps {
  id: string;
  name: string;
  descriptionKey?: string;
  descriptionParams?: Record<string, number | { user: string }>;
  status: RowStatus;
  control: RowControl;
  onControl: () => void;
  menu: readonly MenuEntry[];
  /** Renames a server; absent for the built-in sources. */
  onRename?: (name: string) => void;
  /** Starts renaming from outside (the menu). */
  renaming?: boolean;
  onRenameEnd?: () => void;
}

const CONTROL_KEY: Readonly<Record<RowControl, string>> = { openNow: "src.openNow", cancel: "common.cancel", signIn: "acct.signIn", open: "src.open" };

export function SourceRow(props: SourceRowProps) {
  const tr = useTranslator();
  const [menuAt, setMenuAt] = createSignal<HTMLElement | null>(null);
  const [ownRename, setOwnRename] = createSignal(false);
  const renaming = () => props.onRename !== undefined && (ownRename() || props.renaming === true);
  const endRename = () => {
    setOwnRename(false);
    props.onRenameEnd?.();
  };
  const keys = (event: KeyboardEvent) => {
    if (event.key === "F2" && props.onRename && !renaming()) {
      event.preventDefault();
      setOwnRename(true);
    }
  };
  const renameKeys = (event: KeyboardEvent & { currentTarget: HTMLInputElement }) => {
    if (event.key === "Enter") {
      event.preventDefault();
      props.onRename?.(event.currentTarget.value);
      endRename();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      endRename();
    }
  };
  return (
    <li class="set-row src-row" data-source={props.id} tabIndex={0} onKeyDown={keys} aria-label={props.name}>
      <div class="set-row__text">
        <Show
          when={renaming()}
          fallback={
            <span class="set-row__label" data-field="name">
              {props.name}
            </span>
          }
        >
          <input
            class="input"
            data-field="rename"
            value={props.name}
            aria-label={tr().tt("src.renameLabel", { name: { user: props.name } })}
            ref={(el) => queueMicrotask(() => (el.focus(), el.select()))}
            onKeyDown={renameKeys}
            onBlur={() => renaming() && endRename()}
          />
        </Show>
        <Show when={props.descriptionKey}>{(key) => <span class="set-row__description">{tr().tt(key(), props.descriptionParams)}</span>}</Show>
      </div>
      <div class="set-row__control">
        <Show when={props.status.kind === "badge" ? (props.status as Extract<RowStatus, { kind: "badge" }>) : null}>
          {(badge) => (
            <span class="badge" data-status={badge().key}>
              {tr().tt(badge().key, badge().params)}
            </span>
          )}
        </Show>
        <Show when={props.status.kind === "connecting"}>
          <span class="badge" data-status="connecting" role="status">
            {tr().tt("src.st.connecting")}
          </span>
        </Show>
        <button type="button" class={`btn ${props.control === "open" || props.control === "signIn" ? "btn--primary" : ""}`} data-action={props.control} disabled={props.control === "openNow"} onClick={() => props.onControl()}>
          {tr().tt(CONTROL_KEY[props.control])}
        </button>
        <Show when={props.menu.length > 0}>
          <button type="button" class="icon-button" data-action="source-menu" aria-haspopup="menu" aria-label={tr().tt("src.menu", { name: { user: props.name } })} onClick={(event) => setMenuAt(event.currentTarget)}>
            <Icon name="act.more" size="sm" />
          </button>
        </Show>
      </div>
      <Show when={menuAt()} keyed>
        {(anchor) => <Menu anchor={anchor} labelKey="src.menu" labelParams={{ name: { user: props.name } }} entries={props.menu} onClose={() => setMenuAt(null)} />}
      </Show>
    </li>
  );
}
