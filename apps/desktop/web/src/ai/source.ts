// What the assistant needs of the data source and its sync, held by this small interface so the assistant does
// not depend on how sync is built, and the window's real one over the open source, the account tokens and the
// sync status. Tests hand the assistant a fake.
import { onlineServiceAddress } from "../account/onlineService";
import { refreshExchange } from "../account/signInCalls";
import { TokenRefresher, type TokenClock, type TokenStore } from "../account/tokens";
import type { DataSource } from "../boot/activeSource";
import type { DeviceStorage } from "../platform/storage";
import { addressOf } from "../sync/binding/sourceAddress";
import type { FetchLike } from "./cloudClient";

export interface AiSource {
  /** "device" for This device; "online" or "server" for a remote source. */
  kind: "device" | "online" | "server";
  /** The server's label for a self-hosted server (the online service is named by the text "app.online"). */
  label: string | null;
  /** Where the assistant is asked: the remote's own address; for This device the online service's, if any. */
  address: string | null;
}

export interface AiSyncPort {
  /** The open source. */
  source(): AiSource;
  /** This device only: whether sign-in tokens of the online service exist. */
  hasOnlineTokens(): Promise<boolean>;
  /** Whether sync reports offline now. */
  offline(): boolean;
  /** The credential at request time: the access token, else the source's API key; null when there is none. */
  credential(): Promise<string | null>;
  /** Refreshes the access token once: "refreshed" when a new one can be read. */
  refresh(): Promise<string>;
}

/** The online service's id: This device asks its assistant there, with its sign-in. */
const ONLINE_ID = "online";

export interface SyncPortOptions {
  /** The open source. */
  source: DataSource;
  storage: DeviceStorage;
  /** The account tokens and API keys; null in windows without the keyring. */
  tokens: Pick<TokenStore, "load" | "save" | "clear" | "apiKey"> | null;
  /** The sync status of this window, as its badge shows it. */
  syncState: () => string;
  fetch: FetchLike;
  clock: TokenClock;
  log: (line: string) => void;
}

/**
 * The assistant's port over the open source: its address (This device: the online service's), the credential
 * read at every request, and one refresh at a time for every 401 that arrives while it runs.
 *
 *     const port = createSyncPort({ source, storage, tokens, syncState: () => sync.store().state, fetch, clock, log });
 */
export function createSyncPort(o: SyncPortOptions): AiSyncPort {
  const device = o.source.kind === "device";
  const credentialId = device ? ONLINE_ID : o.source.id;
  const address = () => (device ? onlineServiceAddress(o.storage) : addressOf(o.source, o.storage));
  const tokens = o.tokens;
  let refresher: { address: string; refresher: TokenRefresher } | null = null;
  const refresherFor = (at: string) => {
    if (refresher?.address !== at) {
      refresher = {
        address: at,
        refresher: new TokenRefresher({
          sourceId: credentialId,
          tokenStore: tokens as TokenStore,
          clock: o.clock,
          exchange: refreshExchange(o.fetch, at),
          onInvalid: () => o.log("[ai] the sign-in is no longer valid"),
        }),
      };
    }
    return refresher.refresher;
  };
  return {
    source: () => ({ kind: o.source.kind, label: o.source.kind === "server" ? (o.source.name ?? null) : null, address: address() }),
    hasOnlineTokens: async () => (tokens ? (await tokens.load(ONLINE_ID).catch(() => null)) !== null : false),
    offline: () => o.syncState() === "offline",
    async credential() {
      if (!tokens) return null;
      const record = await tokens.load(credentialId).catch(() => null);
      return record?.accessToken || (await tokens.apiKey(credentialId).catch(() => null)) || null;
    },
    async refresh() {
      const at = address();
      // An API key has nothing to refresh: the 401 stands.
      if (!tokens || at === null || (await tokens.load(credentialId).catch(() => null)) === null) return "unavailable";
      const current = refresherFor(at);
      // Sync runs its own timer; this one only answers the 401 it was asked for.
      return current.refreshNow().finally(() => current.stop());
    },
  };
}
