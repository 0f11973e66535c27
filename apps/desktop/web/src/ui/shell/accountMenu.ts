// The title bar's account menu: who is signed in to the open data source (or that nobody is, or that its server
// uses no accounts), the way to the account and data-source settings, signing in and out, and the help group
// (shortcuts, the tour, daily tips, About, and quitting on the desktop).
import type { MenuEntry } from "../layers/Menu";
import { tourEntryMessage, type OnboardingPrefs } from "../onboarding/tour";

export type AccountMenuState =
  | { readonly kind: "signedIn"; readonly userId: string; readonly name: string; readonly email: string }
  | { readonly kind: "signedOut" }
  /** A server that lets anyone who reaches it in. */
  | { readonly kind: "noAccounts" };

/** What the window lends the account menu; without it the menu shows the not-signed-in header and the help group. */
export interface AccountMenuServices {
  state(): AccountMenuState;
  /** The open source as the "Data source" entry names it ("Nimbra Online", "Server “Home”"). */
  sourceName(): string;
  /** Opens the sign-in dialog, on its sign-up step when asked. */
  signIn(signUp: boolean): void;
  /** Opens the sign-out dialog. */
  signOut(): void;
  /** Quits through the window's quit flow; absent where the window cannot quit the program. */
  quit?: (() => void) | undefined;
}

export interface AccountMenuInput {
  readonly state: AccountMenuState;
  readonly account?: AccountMenuServices | undefined;
  readonly openSettings: (section: "account" | "data") => void;
  readonly openShortcuts: () => void;
  readonly openAbout: () => void;
  /** The tour and the daily tips; absent where the window has no onboarding. */
  readonly onboarding?: { readonly prefs: OnboardingPrefs; startTour(): void; failed(): void } | undefined;
}

/** The account button's accessible name. */
export function accountLabel(state: AccountMenuState): { key: string; params?: { name: { user: string } } } {
  return state.kind === "signedIn" ? { key: "acctMenu.label", params: { name: { user: state.name } } } : { key: "account.label" };
}

/** The menu's entries below its header, in order. */
export function accountMenuEntries(input: AccountMenuInput): MenuEntry[] {
  const { state, account } = input;
  const dataSource: MenuEntry = { kind: "item", id: "data-source", labelKey: "acctMenu.dataSource", ...(account ? { hint: account.sourceName(), hintDir: "auto" as const } : {}), run: () => input.openSettings("data") };
  const help = helpGroup(input);
  if (state.kind === "signedIn")
    return [
      { kind: "item", id: "account", labelKey: "set.s.account", run: () => input.openSettings("account") },
      dataSource,
      { kind: "separator" },
      ...help,
      { kind: "separator" },
      { kind: "item", id: "sign-out", labelKey: "acctMenu.signOut", run: () => account?.signOut() },
    ];
  if (state.kind === "noAccounts") return [dataSource, { kind: "separator" }, ...help];
  return [
    ...(account
      ? [
          { kind: "item", id: "sign-in", labelKey: "acct.signIn", run: () => account.signIn(false) } as const,
          { kind: "item", id: "sign-up", labelKey: "auth.signUp", run: () => account.signIn(true) } as const,
          { kind: "separator" } as const,
        ]
      : []),
    ...help,
  ];
}

function helpGroup(input: AccountMenuInput): MenuEntry[] {
  const onboarding = input.onboarding;
  const tour = onboarding ? tourEntryMessage(onboarding.prefs) : null;
  const quit = input.account?.quit;
  return [
    { kind: "item", id: "help", labelKey: "nav.help", hint: "?", run: input.openShortcuts },
    ...(onboarding && tour ? [{ kind: "item", id: "tour", labelKey: tour.key, ...(tour.params ? { params: tour.params } : {}), run: () => onboarding.startTour() } as const] : []),
    // Offered only while the daily tips are off: it turns them back on.
    ...(onboarding && onboarding.prefs.get()["tour.dailyTips"] === false
      ? [
          {
            kind: "item",
            id: "daily-tips",
            labelKey: "onb.tip.on",
            run: () => {
              const result = onboarding.prefs.set("tour.dailyTips", true);
              if (!result.ok || result.persisted === false) onboarding.failed();
            },
          } as const,
        ]
      : []),
    { kind: "item", id: "about", labelKey: "about.title", run: input.openAbout },
    ...(quit ? [{ kind: "separator" } as const, { kind: "item", id: "quit", labelKey: "acctMenu.quit", run: quit } as const] : []),
  ];
}

/** The person a stored sign-in names: from the account's profile once read, else from the access token. */
export interface AccountPerson {
  readonly userId: string;
  readonly name: string;
  readonly email: string;
}

/**
 * Who the menu names for the open source. This device has no account; a source whose session ended (sync asks to
 * sign in) is signed out; a server with no stored sign-in that does not ask for one uses no accounts. `person` is
 * undefined while the stored sign-in is still being read.
 */
export function accountMenuState(input: { source: "device" | "online" | "server"; person: AccountPerson | null | undefined; syncState: string }): AccountMenuState {
  if (input.source === "device" || input.syncState === "signin" || input.person === undefined) return { kind: "signedOut" };
  if (input.person) return { kind: "signedIn", ...input.person };
  return input.source === "server" ? { kind: "noAccounts" } : { kind: "signedOut" };
}
