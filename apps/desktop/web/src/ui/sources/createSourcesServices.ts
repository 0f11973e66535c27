// The source services of the main window over its container: the registry in device storage, the probe through
// the platform's fetch, the switcher with its sign-in step, and the counts of what has not synced yet. What the
// sync service and the replica binding add comes in through `ports` once they are mounted.
import { createSignal, type Accessor } from "solid-js";
import type { AccountServices } from "../../account/accountServices";
import { tokenUser } from "../../account/accountStore";
import type { AppContainer } from "../../container/container";
import { nativeJournalStorage } from "../../store/stage/failedWritesJournal";
import { pendingOfSource } from "../../sync/sources/pending";
import type { Logger } from "../../platform/bridge";
import { probeServer } from "../../sync/sources/probe";
import { LOCAL_TARGET_KEY, readServers } from "../../sync/sources/registry";
import { createSourceSwitcher } from "../../sync/sources/switcher";
import type { SwitchDraft } from "../../sync/sources/drafts";
import * as v from "valibot";
import { pageLanguage, translatorFor } from "../../i18n/texts";
import { serverLabel } from "../../sync/sources/registry";
import type { SessionEnded, SignInRequest, SourceBindingPorts, SourcesServices, SourceSyncView } from "./sourcesServices";

/** What the sync service and the binding lend the source services; each absent until it exists. */
export interface SourcesPorts {
  readonly status?: Accessor<SourceSyncView | null>;
  readonly syncNow?: () => Promise<{ ok: boolean }>;
  readonly stopTransport?: (id: string) => Promise<void>;
  readonly binding?: SourceBindingPorts;
  /** The unsaved texts of the draft fields, carried over a switch. */
  readonly drafts?: () => readonly SwitchDraft[];
  /** The online service's address (a build setting); none when the build has none. */
  readonly onlineAddress?: string | null;
}

export function createSourcesServices(
  container: AppContainer,
  options: { log: Logger; formatTime: (epochMs: number) => string; ports?: SourcesPorts },
): SourcesServices {
  const platform = container.platform;
  const storage = platform.storage;
  const ports = options.ports ?? {};
  const accounts = container.accounts ?? null;
  const current = container.source.id;
  const [signInRequest, setSignInRequest] = createSignal<SignInRequest | null>(null);
  const journal = nativeJournalStorage(platform);
  const pendingOf = (id: string) => pendingOfSource({ sourceId: id, open: id === current ? container.repos.context.executor : null, bridge: platform, journal });
  const probe = (url: string, signal: AbortSignal) => probeServer((input, init) => platform.fetch(input, init), url, signal);
  const hasTokens = async (id: string) => {
    if (!accounts) return false;
    return (await accounts.tokens.load(id)) !== null || (await accounts.tokens.apiKey(id)) !== null;
  };
  // The online row names who is signed in there: read from its stored token the first time the page asks.
  const [onlineEmail, setOnlineEmail] = createSignal<string | null>(null);
  let emailRead = false;
  const readOnlineEmail = () => {
    if (!emailRead && accounts) {
      emailRead = true;
      accounts.tokens.load("online").then(
        (record) => {
          const user = record ? tokenUser(record.accessToken) : null;
          if (user && user.username.includes("@")) setOnlineEmail(user.username);
        },
        () => undefined,
      );
    }
    return onlineEmail();
  };
  const signInDialog = signInDialogFor(container, accounts, ports.onlineAddress ?? null);
  const requestSignIn = (id: string, ended?: SessionEnded, signUp = false) =>
    new Promise<void>((done) => setSignInRequest({ id, ...(ended ? { ended } : {}), ...(signUp ? { signUp } : {}), done: () => (setSignInRequest(null), done()) }));
  const restart = () => {
    platform.bus.emit("app:reload", {});
    platform.lifecycle.relaunch();
  };
  const switcher = createSourceSwitcher({
    storage,
    current,
    pendingCount: async () => (await pendingOf(current)) ?? 0,
    syncNow: ports.syncNow ?? (async () => ({ ok: false })),
    addressOf: (id) => (id === "online" ? (ports.onlineAddress ?? null) : (readServers(storage).find((server) => server.id === id)?.url ?? null)),
    probe,
    hasTokens,
    signIn: requestSignIn,
    drafts: ports.drafts ?? (() => []),
    announceReload: () => platform.bus.emit("app:reload", {}),
    relaunch: (pendingSeen) => platform.lifecycle.relaunch({ pendingSeen }),
  });
  return {
    storage,
    current,
    boundTarget: current === "local" ? storage.read(LOCAL_TARGET_KEY, v.string(), null) : null,
    now: platform.clock.now,
    probe,
    switcher,
    status: ports.status ?? (() => null),
    syncNow: ports.syncNow ?? null,
    onlineEmail: readOnlineEmail,
    edit: {
      openOrBound: (id) => id === current || (current === "local" && storage.read(LOCAL_TARGET_KEY, v.string(), null) === id),
      stopTransport: ports.stopTransport ?? (async () => undefined),
      forgetCredentials: async (id) => {
        await accounts?.tokens.forget(id);
      },
    },
    pendingOf,
    restart,
    binding: ports.binding ?? null,
    formatTime: options.formatTime,
    signInRequest,
    requestSignIn,
    signInDialog,
  };
}

function signInDialogFor(container: AppContainer, accounts: AccountServices | null, onlineAddress: string | null) {
  const platform = container.platform;
  return (request: SignInRequest) => {
    if (!accounts) return null;
    const server = readServers(platform.storage).find((entry) => entry.id === request.id);
    const origin = request.id === "online" ? onlineAddress : (server?.url ?? null);
    const lang = () => pageLanguage();
    return {
      request: {
        sourceId: request.id,
        src: server ? ("server" as const) : ("online" as const),
        sourceName: server ? serverLabel(server) : translatorFor(lang()).tt("source.online"),
        ...(request.ended ? { step: "password" as const, expired: true, ...(request.ended.email ? { email: request.ended.email } : {}) } : request.signUp ? { step: "signUp" as const } : {}),
      },
      calls: accounts.signInCalls({ id: request.id, origin }, lang),
      browser: server ? null : accounts.browserSignIn(() => undefined),
      clock: platform.clock,
      lang,
      theme: () => (document.documentElement.dataset.mode === "dark" ? ("dark" as const) : ("light" as const)),
      supportAddress: null,
      copyLink: (url: string) => void platform.clipboard.writeText(url),
      keyringState: () => accounts.secrets.state(),
      onSignedIn: () => request.done(),
      onDismissed: () => request.done(),
    };
  };
}
