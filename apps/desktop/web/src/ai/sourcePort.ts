// The source port as the window can make it before sync is wired: the open source's own address, its stored
// credential (the access token, else the API key) read at request time, no refresh and never offline. The
// sync service hands in a port of its own (offline status, refresh) where it runs.
import type { DataSource } from "../boot/activeSource";
import type { AiSyncPort } from "./source";

export interface CredentialReader {
  load(id: string): Promise<{ accessToken: string } | null>;
  apiKey(id: string): Promise<string | null>;
}

export function sourcePort(source: DataSource, credentials: CredentialReader | null, offline: () => boolean = () => false): AiSyncPort {
  return {
    source: () => ({ kind: source.kind, label: source.name ?? null, address: source.kind === "device" ? null : (source.url ?? null) }),
    hasOnlineTokens: async () => false,
    offline,
    credential: async () => {
      if (!credentials) return null;
      const record = await credentials.load(source.id).catch(() => null);
      return record?.accessToken || (await credentials.apiKey(source.id).catch(() => null)) || null;
    },
    refresh: async () => "unavailable",
  };
}
