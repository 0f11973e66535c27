// The preferences service: the typed layer over DeviceStorage for the user's settings. A local change is written,
// applied, told to this window's subscribers and announced to the other windows as "settings:changed"; a window
// that hears it re-reads those keys from storage (never from the message) without announcing them again; the
// storage event of another window's write re-reads that key too, so a message that arrives before the write does
// is not lost.
//
// A change (`set`, `setMany`):
//   1. every name must be registered and its value pass the preference's check, else nothing at all is written;
//   2. in registry order each preference whose cleaned value differs (compared as JSON; with `durable` every one)
//      is written to its key; a failed write makes `persisted` false;
//   3. `durable` with a failed write leaves the window's preferences as they were;
//   4. otherwise the values apply, subscribers hear the changed names ("local") and the bus carries them.
import { createSignal } from "solid-js";
import * as v from "valibot";
import { consoleLog, type Logger } from "./bridge";
import type { WindowBus } from "./bus";
import { NOT_RESETTABLE, PREF_KEY_PREFIX, preferenceRegistry, type PreferenceContext, type PreferenceDefinition } from "./preferences";
import type { DeviceStorage } from "./storage";

export type Preferences = Readonly<Record<string, unknown>>;
export type ChangeOrigin = "local" | "remote";
export type SetResult = { ok: true; keys: string[]; persisted: boolean } | { ok: false; key: string; reason: "unknown-key" | "invalid" };
export type PreferencesListener = (prefs: Preferences, changed: readonly string[], origin: ChangeOrigin) => void;

export interface PreferencesService {
  get(): Preferences;
  /**
   * Sets one preference.
   *
   *     settings.set("mode", "dark");               // {ok: true, keys: ["mode"], persisted: true}
   *     settings.set("language", "fr");             // {ok: false, key: "language", reason: "invalid"}
   */
  set(name: string, value: unknown, options?: { durable?: boolean }): SetResult;
  setMany(values: Readonly<Record<string, unknown>>, options?: { durable?: boolean }): SetResult;
  /** Writes the named preferences again; when all were written, republishes and announces them. */
  persist(names: readonly string[]): boolean;
  /** Removes the stored values of resettable preferences (all by default) and applies their fallbacks. */
  reset(names?: readonly string[]): SetResult;
  subscribe(listener: PreferencesListener): () => void;
  /** Observable state for the screens. */
  readonly store: { readonly prefs: Preferences; readonly reapplying: boolean };
  readonly prefs: { reload(names: readonly string[]): void };
  /** The region: from the OS locales, else the fallback region, else by language. */
  region(): string;
  setRegionFallback(region: string): void;
  readonly themes: PreferencesOptions["themes"];
  readonly appearance: Appearance;
  dispose(): void;
}

export interface Appearance {
  setTheme(theme: string): SetResult;
  setMode(mode: "light" | "dark" | "system"): SetResult;
  setDensity(density: "comfortable" | "compact"): SetResult;
  setReduceMotion(on: boolean): SetResult;
  setReduceTransparency(on: boolean): SetResult;
  /** Refuses an accent the theme does not offer. */
  setAccent(accent: string, theme?: string): SetResult;
  /** Nothing (null) for a dark-only theme; else the opposite of the effective mode. */
  toggleMode(): SetResult | null;
}

export interface PreferencesOptions extends PreferenceContext {
  storage: DeviceStorage;
  bus: WindowBus;
  log?: Logger;
  /** The OS colour scheme, which "system" follows. */
  osColorScheme?: () => "light" | "dark";
}

const json = (value: unknown) => JSON.stringify(value);

export function createPreferencesService(options: PreferencesOptions): PreferencesService {
  const { storage, bus } = options;
  const log = options.log ?? consoleLog;
  const registry = preferenceRegistry(options);
  const byName = new Map<string, PreferenceDefinition>(registry.map((d) => [d.name, d]));
  const listeners = new Set<PreferencesListener>();
  const readStored = (d: PreferenceDefinition) => storage.read(PREF_KEY_PREFIX + d.name, d.schema, d.fallback);

  const [prefs, setPrefs] = createSignal<Preferences>(Object.fromEntries(registry.map((d) => [d.name, readStored(d)])));
  const [reapplying, setReapplying] = createSignal(false);
  let regionFallback: string | null = null;

  const publish = (changed: string[], origin: ChangeOrigin) => {
    const current = prefs();
    for (const listener of [...listeners]) {
      try {
        listener(current, changed, origin);
      } catch {
        log("[settings] a preferences subscriber failed");
      }
    }
    if (origin === "local" && !reapplying() && changed.length > 0) bus.emit("settings:changed", { keys: changed });
  };

  const apply = (values: Record<string, unknown>, origin: ChangeOrigin) => {
    const changed = Object.keys(values);
    if (changed.length === 0) return;
    setPrefs({ ...prefs(), ...values });
    publish(changed, origin);
  };

  const change = (values: Readonly<Record<string, unknown>>, durable: boolean): SetResult => {
    // 1.
    const cleaned = new Map<string, unknown>();
    for (const [name, value] of Object.entries(values)) {
      const d = byName.get(name);
      const checked = d ? v.safeParse(d.schema, value) : null;
      if (!d || !checked!.success) {
        const reason = d ? "invalid" : "unknown-key";
        log(`[settings] refused ${reason} preference "${name}"; nothing written`);
        return { ok: false, key: name, reason };
      }
      cleaned.set(name, checked!.output);
    }
    // 2.
    const current = prefs();
    const changed: Record<string, unknown> = {};
    let persisted = true;
    for (const d of registry) {
      if (!cleaned.has(d.name)) continue;
      const value = cleaned.get(d.name);
      if (!durable && json(value) === json(current[d.name])) continue;
      if (!storage.write(PREF_KEY_PREFIX + d.name, value).ok) persisted = false;
      changed[d.name] = value;
    }
    // 3.
    if (durable && !persisted) return { ok: true, keys: [], persisted: false };
    // 4.
    apply(changed, "local");
    return { ok: true, keys: Object.keys(changed), persisted };
  };

  // Only values that really changed apply: a message can outrun the storage it points at (another window's write
  // reaches this page's copy of local storage a moment later), and the storage event brings the value then.
  const reload = (names: readonly string[]) => {
    const current = prefs();
    const values: Record<string, unknown> = {};
    for (const name of names) {
      const d = byName.get(name);
      if (!d) continue;
      const value = readStored(d);
      if (json(value) !== json(current[name])) values[name] = value;
    }
    setReapplying(true);
    try {
      apply(values, "remote");
    } finally {
      setReapplying(false);
    }
  };

  const stopListening = bus.on("settings:changed", (payload) => {
    const keys: unknown = payload.keys;
    if (!Array.isArray(keys) || keys.length === 0 || !keys.every((k) => typeof k === "string")) {
      log("[settings] ignored an invalid settings:changed payload");
      return;
    }
    reload(keys as string[]);
  });

  const onStorage = (event: StorageEvent) => {
    if (event.key !== null && event.key.startsWith(PREF_KEY_PREFIX)) reload([event.key.slice(PREF_KEY_PREFIX.length)]);
  };
  if (typeof window !== "undefined") window.addEventListener("storage", onStorage);

  const set = (name: string, value: unknown) => change({ [name]: value }, false);
  const appearance: Appearance = {
    setTheme: (theme) => set("theme", theme),
    setMode: (mode) => set("mode", mode),
    setDensity: (density) => set("density", density),
    setReduceMotion: (on) => set("reduceMotion", on),
    setReduceTransparency: (on) => set("reduceTransparency", on),
    setAccent(accent, theme = prefs().theme as string) {
      const offered = options.themes.find((t) => t.id === theme)?.accents ?? [];
      if (!offered.includes(accent)) {
        log(`[settings] refused invalid preference "accentByTheme"; nothing written`);
        return { ok: false, key: "accentByTheme", reason: "invalid" };
      }
      return set("accentByTheme", { ...(prefs().accentByTheme as Record<string, string>), [theme]: accent });
    },
    toggleMode() {
      const theme = options.themes.find((t) => t.id === prefs().theme);
      if (theme?.darkOnly) return null;
      const mode = prefs().mode === "system" ? (options.osColorScheme?.() ?? "light") : prefs().mode;
      return set("mode", mode === "dark" ? "light" : "dark");
    },
  };

  return {
    themes: options.themes,
    appearance,
    get: () => prefs(),
    set: (name, value, opts) => change({ [name]: value }, opts?.durable === true),
    setMany: (values, opts) => change(values, opts?.durable === true),

    persist(names) {
      const known = names.filter((n) => byName.has(n));
      const current = prefs();
      const allWritten = known.every((n) => storage.write(PREF_KEY_PREFIX + n, current[n]).ok);
      if (allWritten && known.length > 0) publish([...known], "local");
      return allWritten;
    },

    reset(names) {
      const chosen = (names ?? registry.map((d) => d.name)).filter((n) => byName.has(n) && !NOT_RESETTABLE.has(n));
      const values: Record<string, unknown> = {};
      for (const name of chosen) {
        storage.remove(PREF_KEY_PREFIX + name);
        values[name] = byName.get(name)!.fallback;
      }
      apply(values, "local");
      return { ok: true, keys: chosen, persisted: true };
    },

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    store: {
      get prefs() {
        return prefs();
      },
      get reapplying() {
        return reapplying();
      },
    },
    prefs: { reload },

    region() {
      for (const locale of options.osLocales) {
        const region = locale.split(/[-_]/).slice(1).find((part) => /^(?:[A-Za-z]{2}|\d{3})$/.test(part));
        if (region) return region.toUpperCase();
      }
      if (regionFallback !== null && regionFallback !== "auto") return regionFallback;
      return prefs().language === "ar" ? "SA" : "US";
    },
    setRegionFallback(region) {
      regionFallback = region;
    },

    dispose() {
      stopListening();
      if (typeof window !== "undefined") window.removeEventListener("storage", onStorage);
      listeners.clear();
    },
  };
}
