// SecretsStore: named secrets in the desktop's keyring (the host keeps what the keyring cannot take in its memory
// for this run). Values never reach a log line or an error; names follow one rule, checked here and in the host.
import type { Logger } from "../platform/bridge";
import type { KeyringState, SecretsMember } from "../platform/services";
import type { DeviceBackend } from "../platform/storage";

export const SECRET_NAME_RULE = /^[A-Za-z][A-Za-z0-9_-]*(\.[^\s.]+)*$/;
/** Where secrets used to be kept in the clear; entries found there are moved to the keyring and deleted. */
export const LEGACY_SECRET_PREFIX = "nimbra-secret:";

export interface SecretsStore {
  get(name: string): Promise<string | null>;
  /** Whether the value was kept in the keyring (false: for this run only). */
  set(name: string, value: string): Promise<boolean>;
  remove(name: string): Promise<void>;
  removeAll(prefix: string): Promise<void>;
  names(prefix?: string): Promise<string[]>;
  state(): Promise<KeyringState>;
}

export type SecretsBackend = Pick<SecretsMember, "get" | "set" | "remove" | "names" | "state">;

function checked(name: string): string {
  if (typeof name !== "string" || !SECRET_NAME_RULE.test(name)) throw new Error("invalid secret name");
  return name;
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error("secrets operation failed");
}

/**
 * The store over the host's keyring member.
 *
 *     const secrets = createSecretsStore(platform.secrets, log);
 *     await secrets.set("source.online.tokens", json);   // false: memory only
 */
export function createSecretsStore(backend: SecretsBackend, log: Logger): SecretsStore {
  const degraded = (operation: string) => log(`[secrets] ${operation} failed; kept for this session only`);
  const store: SecretsStore = {
    async get(name) {
      checked(name);
      try {
        return await backend.get(name);
      } catch {
        return null;
      }
    },
    async set(name, value) {
      checked(name);
      let persisted = false;
      try {
        persisted = await backend.set(name, value);
      } catch (error) {
        throw asError(error);
      }
      if (!persisted) degraded("write");
      return persisted;
    },
    async remove(name) {
      checked(name);
      try {
        await backend.remove(name);
      } catch {
        degraded("remove");
      }
    },
    async removeAll(prefix) {
      for (const name of await store.names(prefix)) await store.remove(name);
    },
    async names(prefix = "") {
      try {
        return await backend.names(prefix);
      } catch {
        degraded("listing");
        return [];
      }
    },
    async state() {
      try {
        return await backend.state();
      } catch {
        return "unavailable";
      }
    },
  };
  return store;
}

/** A backend that keeps everything in this page's memory: tests, and windows without the keyring. */
export function createMemorySecrets(state: KeyringState = "unavailable"): SecretsBackend & { readonly values: Map<string, string> } {
  const values = new Map<string, string>();
  return {
    values,
    get: async (name) => values.get(name) ?? null,
    set: async (name, value) => {
      values.set(name, value);
      return state === "available";
    },
    remove: async (name) => {
      values.delete(name);
    },
    names: async (prefix) => [...values.keys()].filter((n) => n.startsWith(prefix)).sort(),
    state: async () => state,
  };
}

/**
 * Moves secrets left in local storage in the clear into the store and deletes them there, whether or not the
 * keyring kept them (the host's memory holds them for this run otherwise). Answers how many were moved.
 */
export async function moveLegacySecrets(local: DeviceBackend | null, secrets: SecretsStore): Promise<number> {
  if (!local) return 0;
  const found: string[] = [];
  try {
    for (let i = 0; i < local.length; i++) {
      const key = local.key(i);
      if (key?.startsWith(LEGACY_SECRET_PREFIX)) found.push(key);
    }
  } catch {
    return 0;
  }
  let moved = 0;
  for (const key of found) {
    const name = key.slice(LEGACY_SECRET_PREFIX.length);
    try {
      const value = local.getItem(key);
      if (value !== null && SECRET_NAME_RULE.test(name)) {
        await secrets.set(name, value);
        moved++;
      }
      local.removeItem(key);
    } catch {
      // left for the next start
    }
  }
  return moved;
}
