// DeviceStorage: the only way to the page's local storage, shared by every window of the program. One key rule,
// JSON values, a schema check on every read with a fallback instead of a failure, and a session map that keeps a
// value for the rest of the page's life when the device refuses it. Nothing here throws.
import * as v from "valibot";
import { consoleLog, type Logger } from "./bridge";

/** "nimbra." + a store name + "." + a key without white space. */
export const STORAGE_KEY_RULE = /^nimbra\.[A-Za-z][A-Za-z0-9_]*\.\S+$/;

export type WriteResult = { ok: true } | { ok: false; reason: "invalid-key" | "unserializable" | "unavailable" | "quota" };

export interface DeviceStorage {
  /**
   * The stored value when the key is valid and the schema accepts it (its cleaned value); else the fallback.
   *
   *     const mode = storage.read("nimbra.pref.mode", v.picklist(["light", "dark", "system"]), "system");
   */
  read<S extends v.GenericSchema, F>(key: string, schema: S, fallback: F): v.InferOutput<S> | F;
  write(key: string, value: unknown): WriteResult;
  remove(key: string): void;
  /** Sorted valid keys that begin with the prefix, from the session map and the device. */
  keys(prefix: string): string[];
  /** True while no open or write failure (other than a full storage) has happened. */
  readonly persistent: boolean;
}

/** The part of the page's Storage used here. */
export type DeviceBackend = Pick<Storage, "getItem" | "setItem" | "removeItem" | "key" | "length">;

export function pageLocalStorage(): DeviceBackend | null {
  return typeof localStorage === "undefined" ? null : localStorage;
}

function isQuotaError(error: unknown): boolean {
  const name = error !== null && typeof error === "object" ? (error as { name?: unknown }).name : undefined;
  if (typeof name !== "string") return false;
  return name === "QuotaExceededError" || name === "NS_ERROR_DOM_QUOTA_REACHED" || /quota/i.test(name);
}

export function createDeviceStorage(open: () => DeviceBackend | null = pageLocalStorage, log: Logger = consoleLog): DeviceStorage {
  const session = new Map<string, string>();
  let persistent = true;
  let unavailableLogged = false;
  const line = (text: string) => log(`[storage] ${text}`);

  // The device is opened on every access; a missing or throwing one is logged once per page.
  const device = (): DeviceBackend | null => {
    let backend: DeviceBackend | null = null;
    try {
      backend = open();
    } catch {
      backend = null;
    }
    if (!backend) {
      persistent = false;
      if (!unavailableLogged) {
        unavailableLogged = true;
        line("device storage unavailable; values are kept for this session only");
      }
    }
    return backend;
  };

  const validKey = (key: string): boolean => {
    if (STORAGE_KEY_RULE.test(key)) return true;
    line(`refused key "${key}" (expected nimbra.<store>.<key>)`);
    return false;
  };

  return {
    get persistent() {
      return persistent;
    },

    read(key, schema, fallback) {
      if (!validKey(key)) return fallback;
      let text: string | null | undefined = session.get(key);
      if (text === undefined) {
        const backend = device();
        if (backend) {
          try {
            text = backend.getItem(key);
          } catch {
            line(`read failed for ${key}; default used`);
            return fallback;
          }
        }
      }
      if (text === null || text === undefined) return fallback;
      let parsed: unknown;
      try {
        parsed = JSON.parse(text);
      } catch {
        line(`unreadable value for ${key}; default used`);
        return fallback;
      }
      let checked: ReturnType<typeof v.safeParse>;
      try {
        checked = v.safeParse(schema, parsed);
      } catch {
        line(`schema failed for ${key}; default used`);
        return fallback;
      }
      if (!checked.success) {
        line(`invalid value for ${key}; default used`);
        return fallback;
      }
      return checked.output as v.InferOutput<typeof schema>;
    },

    write(key, value) {
      if (!validKey(key)) return { ok: false, reason: "invalid-key" };
      let text: string | undefined;
      try {
        text = JSON.stringify(value);
      } catch {
        text = undefined;
      }
      if (typeof text !== "string") {
        line(`value for ${key} is not JSON; not written`);
        return { ok: false, reason: "unserializable" };
      }
      const backend = device();
      if (!backend) {
        session.set(key, text);
        return { ok: false, reason: "unavailable" };
      }
      try {
        backend.setItem(key, text);
        session.delete(key);
        return { ok: true };
      } catch (error) {
        session.set(key, text);
        if (isQuotaError(error)) {
          line(`quota exceeded writing ${key}; kept for this session only`);
          return { ok: false, reason: "quota" };
        }
        persistent = false;
        line(`write failed for ${key}; kept for this session only`);
        return { ok: false, reason: "unavailable" };
      }
    },

    remove(key) {
      session.delete(key);
      if (!STORAGE_KEY_RULE.test(key)) return;
      const backend = device();
      if (!backend) return;
      try {
        backend.removeItem(key);
      } catch {
        line(`remove failed for ${key}`);
      }
    },

    keys(prefix) {
      const found = new Set<string>();
      for (const key of session.keys()) if (key.startsWith(prefix)) found.add(key);
      const backend = device();
      if (backend) {
        try {
          const stored: string[] = [];
          for (let i = 0; i < backend.length; i += 1) {
            const key = backend.key(i);
            if (key !== null && key.startsWith(prefix) && STORAGE_KEY_RULE.test(key)) stored.push(key);
          }
          for (const key of stored) found.add(key);
        } catch {
          line("listing keys failed");
        }
      }
      return [...found].sort();
    },
  };
}
