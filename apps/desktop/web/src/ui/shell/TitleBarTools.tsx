// The title bar's tools of the main window: the sync badge with its "Data and sync" menu, the appearance
// button (Mode and Theme as submenus, "All themes…") and the account button with its menu. Entries served by
// services the window does not have (signing in and out, the tour, quitting) are left out.
import { createSignal, Show } from "solid-js";
import { Icon } from "../../theme/Icon";
import { Menu, type MenuEntry } from "../layers/Menu";
import { tipProps } from "../layers/Tooltip";
import { useTranslator } from "../translatorContext";
import type { Router } from "./router";
import { SyncBadge, syncMenuEntries, type ShellSync } from "./SyncBadge";
import { accountLabel, accountMenuEntries, type AccountMenuInput, type AccountMenuServices, type AccountMenuState } from "./accountMenu";
import { AccountMenuHeader } from "./AccountMenuHeader";

export interface AppearanceControl {
  mode(): string;
  theme(): string;
  setMode(mode: "light" | "dark" | "system"): void;
  setTheme(id: string): void;
  readonly themes: readonly { id: string; name: readonly [string, string] }[];
}

export interface TitleBarToolsProps {
  router: Router;
  appearance?: AppearanceControl;
  /** The sync badge shows only its icon on narrow windows. */
  iconOnly: boolean;
  /** The open source's sync; without it the badge says the data is on this device. */
  sync?: ShellSync;
  /** A "Sync now" from the menu went through. */
  onSynced?: () => void;
  /** Who is signed in, and signing in, out and quitting; absent where the window offers none. */
  account?: AccountMenuServices;
  /** Opens the shortcuts reference. */
  openShortcuts: () => void;
  /** The tour and the daily tips of the account menu's help group. */
  onboarding?: AccountMenuInput["onboarding"];
}

const SIGNED_OUT: AccountMenuState = { kind: "signedOut" };

const THEMES_IN_MENU = 6;

export function TitleBarTools(props: TitleBarToolsProps) {
  const tr = useTranslator();
  const [open, setOpen] = createSignal<{ which: "sync" | "appearance" | "account"; anchor: HTMLElement } | null>(null);
  const toggle = (which: "sync" | "appearance" | "account") => (event: MouseEvent) =>
    setOpen(open()?.which === which ? null : { which, anchor: event.currentTarget as HTMLElement });
  const settings = (section: "appearance" | "data") => props.router.navigate({ view: "settings", section });
  const syncEntries = (): MenuEntry[] =>
    syncMenuEntries({
      sync: props.sync,
      state: props.sync?.status().state ?? "local",
      relTime: (at) => tr().fmt.relTime(at, props.sync?.timers.now()),
      openDataSettings: () => settings("data"),
      notify: (result) => result.ok && props.onSynced?.(),
    });
  const appearanceEntries = (): MenuEntry[] => {
    const control = props.appearance!;
    return [
      {
        kind: "submenu",
        id: "mode",
        labelKey: "appearance.mode",
        entries: (["light", "dark", "system"] as const).map((mode) => ({ kind: "item" as const, id: mode, labelKey: `appearance.${mode}`, checked: control.mode() === mode, run: () => control.setMode(mode) })),
      },
      {
        kind: "submenu",
        id: "theme",
        labelKey: "appearance.theme",
        entries: control.themes.slice(0, THEMES_IN_MENU).map((theme) => ({
          kind: "item" as const,
          id: theme.id,
          labelKey: "appearance.themeName",
          params: { name: theme.name[tr().language === "ar" ? 1 : 0] },
          checked: control.theme() === theme.id,
          run: () => control.setTheme(theme.id),
        })),
      },
      { kind: "separator" },
      { kind: "item", id: "all-themes", labelKey: "appearance.allThemes", run: () => settings("appearance") },
    ];
  };
  const accountState = () => props.account?.state() ?? SIGNED_OUT;
  const accountName = () => {
    const label = accountLabel(accountState());
    return tr().tt(label.key, label.params);
  };
  const accountEntries = (): MenuEntry[] =>
    accountMenuEntries({
      state: accountState(),
      account: props.account,
      openSettings: (section) => props.router.navigate({ view: "settings", section }),
      openShortcuts: props.openShortcuts,
      openAbout: () => props.router.navigate({ view: "about" }),
      onboarding: props.onboarding,
    });
  return (
    <div class="titlebar__tools">
      <SyncBadge sync={props.sync} iconOnly={props.iconOnly} onToggle={(anchor) => setOpen(open()?.which === "sync" ? null : { which: "sync", anchor })} />
      <Show when={props.appearance}>
        <button type="button" class="icon-button" data-action="appearance" aria-haspopup="menu" aria-label={tr().tt("appearance.label")} {...tipProps(() => tr().tt("appearance.label"))} onClick={toggle("appearance")}>
          <Icon name="act.colour" size="sm" />
        </button>
      </Show>
      <button
        type="button"
        class="icon-button"
        data-action="account"
        aria-haspopup="menu"
        aria-label={accountName()}
        {...tipProps(accountName)}
        onClick={toggle("account")}
        onKeyDown={(event) => {
          if (event.key !== "ArrowDown") return;
          event.preventDefault();
          setOpen({ which: "account", anchor: event.currentTarget });
        }}
      >
        <Icon name="obj.person" size="sm" />
      </button>
      <Show when={open()} keyed>
        {(shown) => (
          <Menu
            anchor={shown.anchor}
            labelKey={shown.which === "sync" ? "sync.title" : shown.which === "appearance" ? "appearance.label" : accountLabel(accountState()).key}
            {...(shown.which === "account" && accountLabel(accountState()).params ? { labelParams: accountLabel(accountState()).params! } : {})}
            {...(shown.which === "account" ? { header: <AccountMenuHeader state={accountState()} /> } : {})}
            entries={shown.which === "sync" ? syncEntries() : shown.which === "appearance" ? appearanceEntries() : accountEntries()}
            onClose={() => setOpen(null)}
          />
        )}
      </Show>
    </div>
  );
}
