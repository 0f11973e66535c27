// The account services of the main window: the secrets store over the desktop's keyring (secrets left in local
// storage by older versions are moved there at start), the token store, and what the account page and the sign-in
// dialog of the open remote source are built from. Other windows have no keyring and no tokens.
import type { DesktopPlatform } from "../platform";
import type { Logger } from "../platform/bridge";
import { pageLocalStorage, type DeviceBackend } from "../platform/storage";
import type { BindingRegistry } from "../sync/binding/replicaBinding";
import { AccountApi } from "./accountApi";
import { AccountStore } from "./accountStore";
import { BrowserSignIn } from "./browserSignIn";
import { replicaCopy } from "./replica";
import { createSecretsStore, moveLegacySecrets, type SecretsStore } from "./secrets";
import { refreshExchange, SignInCalls } from "./signInCalls";
import { ACCOUNT_DELETED_TOAST, SIGNED_OUT_TOAST, signOut } from "./signOut";
import { TokenStore } from "./tokens";

export const RECOVERY_CODES_FILE = "nimbra-recovery-codes.txt";

export interface RemoteSource {
  id: string;
  origin: string | null;
}

export interface AccountServices {
  readonly secrets: SecretsStore;
  readonly tokens: TokenStore;
  /** Resolves once secrets left in local storage were moved to the keyring. */
  readonly ready: Promise<void>;
  signInCalls(source: RemoteSource, locale: () => "en" | "ar"): SignInCalls;
  browserSignIn(reportGeneric: () => void): BrowserSignIn;
  accountStore(source: RemoteSource, onSessionEnded: () => void, onInvalid: (sourceId: string) => void): AccountStore;
  /** Signs out of the source and reopens the program on This device. */
  signOut(source: RemoteSource, choice: "keep" | "remove", deleted: boolean): Promise<void>;
  /** Saves recovery codes, one a line, to the file the user picks. */
  saveRecoveryCodes(codes: readonly string[]): Promise<boolean>;
}

export function createAccountServices(
  platform: DesktopPlatform,
  log: Logger,
  local: () => DeviceBackend | null = pageLocalStorage,
  bindings?: BindingRegistry,
): AccountServices | null {
  if (!platform.secrets) return null;
  const secrets = createSecretsStore(platform.secrets, log);
  const tokens = new TokenStore(secrets, platform.clock.now);
  const fetchFn = (input: string, init?: RequestInit) => platform.fetch(input, init);
  const ready = moveLegacySecrets(local(), secrets).then(
    (n) => {
      if (n > 0) log(`[secrets] moved ${n} secrets to the keyring`);
    },
    () => log("[secrets] moving stored secrets failed"),
  );
  const clock = platform.clock;
  return {
    secrets,
    tokens,
    ready,
    signInCalls: (source, locale) => new SignInCalls({ fetch: fetchFn, origin: source.origin, sourceId: source.id, tokens, locale }),
    browserSignIn: (reportGeneric) => new BrowserSignIn({ auth: platform.auth, tokens, now: platform.clock.now, reportGeneric }),
    accountStore(source, onSessionEnded, onInvalid) {
      const api = new AccountApi({ fetch: fetchFn, origin: source.origin, sourceId: source.id, tokens, clock, exchange: refreshExchange(fetchFn, source.origin), onInvalid });
      return new AccountStore({ api, tokens, sourceId: source.id, keyringState: () => secrets.state(), onSessionEnded });
    },
    signOut: (source, choice, deleted) =>
      signOut({
        sourceId: source.id,
        origin: source.origin,
        choice,
        toast: deleted ? ACCOUNT_DELETED_TOAST : SIGNED_OUT_TOAST,
        tokens,
        replica: replicaCopy(platform, source.id, bindings),
        fetch: fetchFn,
        storage: platform.storage,
        log,
        reload: () => {
          platform.bus.emit("app:reload", {});
          platform.lifecycle.relaunch();
        },
      }),
    async saveRecoveryCodes(codes) {
      const saved = await platform.files.saveFile(RECOVERY_CODES_FILE, "text/plain", new TextEncoder().encode(codes.join("\n") + "\n"));
      return saved.status === "saved";
    },
  };
}
