// Fixtures of the account page and the sign-in dialog for the browser tests: the real account client and sign-in
// calls against a fixture server the test started, with tokens in a memory keyring; driven through `window.__ui`.
import { createSignal, onCleanup } from "solid-js";
import type { CachedShare } from "../../src/sharing/collaboration";
import type { SharingService } from "../../src/sharing/service";
import { createSharingSlot } from "../../src/sharing/slot";
import { followSharingSummary, type SharingSummary } from "../../src/ui/settings/accountSharing";
import { AccountApi } from "../../src/account/accountApi";
import { AccountStore } from "../../src/account/accountStore";
import { createMemorySecrets, createSecretsStore } from "../../src/account/secrets";
import { refreshExchange, SignInCalls } from "../../src/account/signInCalls";
import type { SignInStep } from "../../src/account/signInMachine";
import { TokenStore } from "../../src/account/tokens";
import type { KeyringState } from "../../src/platform/services";
import { SignInDialog } from "../../src/ui/account/SignInDialog";
import { AccountPage } from "../../src/ui/settings/AccountPage";
import { createLayerStack } from "../../src/ui/layers/layerStack";
import { LayerContext } from "../../src/ui/layers/layerContext";

const clock = { now: () => Date.now(), setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms), clearTimeout: (h: never) => clearTimeout(h) };

export function accountFixtures(mount: (view: () => unknown) => void) {
  const events: { name: string; params?: unknown }[] = [];
  const tokensFor = (keyring: KeyringState) => new TokenStore(createSecretsStore(createMemorySecrets(keyring), (line) => events.push({ name: line })));
  return {
    accountEvents: events,
    /** The account page of a server source at `origin`, signed in with `tokens` (none: signed out); each sync round
     *  asked for answers the next of `rounds` (none left: it succeeds). */
    async accountPage(
      origin: string,
      tokens: { access_token: string; refresh_token: string } | null,
      keyring: KeyringState = "available",
      rounds: boolean[] = [],
      shares: Pick<CachedShare, "role" | "status">[] = [{ role: "owner", status: "active" }, { role: "editor", status: "active" }, { role: "viewer", status: "active" }],
    ) {
      events.length = 0;
      const store = tokensFor(keyring);
      if (tokens) await store.save("ds_page", tokens);
      const api = new AccountApi({ fetch: (i, o) => fetch(i, o), origin, sourceId: "ds_page", tokens: store, clock, exchange: refreshExchange((i, o) => fetch(i, o), origin), onInvalid: () => events.push({ name: "invalid" }) });
      const account = new AccountStore({ api, tokens: store, sourceId: "ds_page", keyringState: async () => keyring, onSessionEnded: () => events.push({ name: "sessionEnded" }) });
      // The shares cache, read through a running sharing service as the program's account section does.
      const slot = createSharingSlot();
      slot.set({ cachedShares: async () => shares } as unknown as SharingService);
      mount(() => {
        const [sharing, setSharing] = createSignal<SharingSummary | null>(null);
        onCleanup(followSharingSummary(slot, setSharing, (line) => events.push({ name: line })));
        return AccountPage({
          services: {
            source: { kind: "server", id: "ds_page", name: "Team server" },
            store: account,
            sharing,
            signIn: (signUp) => events.push({ name: "signIn", params: { signUp } }),
            openPasskeys: () => events.push({ name: "openPasskeys" }),
            openSharing: () => events.push({ name: "openSharing" }),
            copy: async (text) => (events.push({ name: "copy", params: text.length }), true),
            saveRecoveryCodes: async (codes) => void events.push({ name: "save", params: codes.length }),
            printRecoveryCodes: (codes) => events.push({ name: "print", params: codes.length }),
            toast: (key, params) => events.push({ name: key, params }),
            pendingCount: async () => 2,
            failedWrites: async () => 0,
            online: () => true,
            syncNow: async () => (events.push({ name: "syncNow" }), rounds.shift() ?? true),
            signOut: async (choice, deleted) => void events.push({ name: "signOut", params: { choice, deleted } }),
          },
        });
      });
    },
    /** The sign-in dialog for a server source at `origin`. */
    signInDialog(origin: string, step?: SignInStep, keyring: KeyringState = "available") {
      events.length = 0;
      const tokens = tokensFor("available");
      const calls = new SignInCalls({ fetch: (i, o) => fetch(i, o), origin, sourceId: "ds_page", tokens, locale: () => "en" });
      const layers = createLayerStack();
      // Escape goes to the layer stack, as the window's key dispatcher sends it.
      const escape = (event: KeyboardEvent) => void (event.key === "Escape" && layers.closeTop("escape"));
      mount(() => {
        document.addEventListener("keydown", escape);
        onCleanup(() => document.removeEventListener("keydown", escape));
        return (
          <LayerContext.Provider value={layers}>
            <SignInDialog
              request={{ sourceId: "ds_page", src: "server", sourceName: "Team server", ...(step ? { step } : {}) }}
              calls={calls}
              browser={null}
              clock={clock}
              lang={() => (document.documentElement.lang === "ar" ? "ar" : "en")}
              theme={() => "light"}
              supportAddress={null}
              copyLink={() => undefined}
              keyringState={async () => keyring}
              onSignedIn={(memoryOnly) => events.push({ name: "signedIn", params: { memoryOnly } })}
              onDismissed={() => events.push({ name: "dismissed" })}
            />
          </LayerContext.Provider>
        );
      });
    },
  };
}
