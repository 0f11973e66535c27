// The account section's services over the main window's account services: the page of the open source (This
// device offers signing in to the online service) and the sign-in dialog it opens.
import type { AccountServices, RemoteSource } from "../../account/accountServices";
import type { AppContainer } from "../../container/container";
import { onlineServiceAddress } from "../../account/onlineService";
import { createQuitData } from "../../container/quitData";
import { pageLanguage, translatorFor } from "../../i18n/texts";
import type { Logger } from "../../platform/bridge";
import type { SignInDialogProps } from "../account/SignInDialog";
import type { UseOnlineDialogProps } from "../binding/UseOnlineDialog";
import { chooseOnline } from "../../sync/binding/onlineWelcome";
import type { AccountPageServices } from "./AccountPage";
import { followSharingSummary, type SharingSummary } from "./accountSharing";
import { createSignal, onCleanup } from "solid-js";

export interface AccountSectionServices {
  /** The page's services (made while the page is drawn); its signIn(signUp) calls `openSignIn`, its sharing
   *  link `openSharing`. */
  page(openSignIn: (signUp: boolean, expired?: boolean) => void, openSharing: () => void): AccountPageServices;
  /** The sign-in dialog for the page's source, on its sign-up step when asked; `close` removes it. */
  dialog(request: { signUp: boolean; expired: boolean }, close: () => void, offerOnline?: () => void): SignInDialogProps;
  /** After signing in to the online service from This device: the offer to open it; null when it cannot be. */
  useOnline(close: () => void): UseOnlineDialogProps | null;
}

/** Opens another source (the switch restarts the program). */
export interface SourceSwitch {
  switchTo(sourceId: "online"): Promise<void>;
}

type Toast = (key: string, params?: Record<string, string | number>) => void;

export function createAccountSectionServices(
  container: AppContainer,
  accounts: AccountServices,
  toast: Toast,
  log: Logger,
  switcher: SourceSwitch | null = null,
  announce: (text: string) => void = () => undefined,
): AccountSectionServices {
  const platform = container.platform;
  // The counts the quit dialog reads: changes waiting for sync or for their commit, and failed writes.
  const local = createQuitData(platform, container.repos, container.source.id, log);
  const counted = (count: () => Promise<number>) => async () => {
    try {
      return await count();
    } catch {
      return null;
    }
  };
  const open = container.source;
  const syncing = () => container.sync.mainRole && container.sync.store().state !== "local";
  // This device signs in to the online service (at the address set on this device); a remote source to itself.
  const online = () => onlineServiceAddress(platform.storage);
  const remote: RemoteSource =
    open.kind === "device" ? { id: "online", origin: online() } : { id: open.id, origin: open.kind === "online" ? online() : (open.url ?? null) };
  const dialogSource = open.kind === "server" ? "server" : "online";
  const lang = () => pageLanguage();
  // The online service goes by the program's name, in the page's language.
  const sourceName = () => (open.kind === "server" ? open.name || open.url || open.id : translatorFor(lang()).tt("app.name"));
  return {
    page(openSignIn, openSharing) {
      const store = open.kind === "device" ? null : accounts.accountStore(remote, () => openSignIn(false, true), () => undefined);
      const [sharing, setSharing] = createSignal<SharingSummary | null>(null);
      onCleanup(followSharingSummary(container.sharing ?? null, setSharing, log));
      return {
        source: { kind: open.kind, id: open.id, name: sourceName() },
        store,
        sharing,
        signIn: (signUp) => openSignIn(signUp),
        openPasskeys: () => {
          if (remote.origin) void platform.opener.openExternal(`${remote.origin.replace(/\/+$/, "")}/settings/account#passkeys`);
        },
        openSharing,
        copy: async (text) => (await platform.clipboard.writeText(text)).ok,
        saveRecoveryCodes: async (codes) => void (await accounts.saveRecoveryCodes(codes)),
        printRecoveryCodes: () => window.print(),
        toast,
        // The running sync's status gives the pending count and the network state; before it reports (or for This
        // device) the store's own count and the page's network state stand in.
        pendingCount: counted(async () => (syncing() ? container.sync.store().pending : local.pending())),
        failedWrites: counted(async () => (await local.failedTaskIds()).length),
        online: () => (syncing() ? container.sync.store().state !== "offline" : navigator.onLine),
        syncNow: async () => (await container.sync.syncNow()).ok,
        signOut: (choice, deleted) => accounts.signOut(remote, choice, deleted),
      };
    },
    useOnline(close) {
      if (open.kind !== "device" || switcher === null) return null;
      return {
        announce,
        onOpen: () => {
          close();
          void chooseOnline({ storage: platform.storage, db: container.repos.context.executor, now: new Date(platform.clock.now()), switchTo: (id) => switcher.switchTo(id) }).catch(() =>
            toast("admin.err.generic"),
          );
        },
        onStay: () => {
          close();
          toast("src.useOnline.stayed");
        },
      };
    },
    dialog(request, close, offerOnline) {
      return {
        request: { sourceId: remote.id, src: dialogSource, sourceName: sourceName(), ...(request.signUp ? { step: "signUp" as const } : {}), ...(request.expired ? { expired: true } : {}) },
        calls: accounts.signInCalls(remote, lang),
        browser: accounts.browserSignIn(() => toast("auth.serverError")),
        clock: platform.clock,
        lang,
        theme: () => (document.documentElement.dataset.mode === "dark" ? "dark" : "light"),
        supportAddress: null,
        copyLink: (url) => void platform.clipboard.writeText(url),
        keyringState: () => accounts.secrets.state(),
        onSignedIn: (memoryOnly) => {
          close();
          if (memoryOnly) toast("auth.keyringMemory");
          offerOnline?.();
        },
        onDismissed: () => close(),
      };
    },
  };
}
