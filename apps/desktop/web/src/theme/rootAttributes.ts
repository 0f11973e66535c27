// The attributes of the document's root element that the style sheet keys every token on, computed from the
// stored appearance preferences, the window and the system's signals. The pre-paint script (prepaint.ts) and the
// live pass (applyRoot.ts) both use these rules, so the first frame and the running application agree.
import { DEFAULT_THEME, THEME_TABLE, type ThemeEntry } from "./themeTable";

/** The seven appearance preferences, as read from storage (anything may be missing or of the wrong type). */
export interface AppearancePrefs {
  theme?: unknown;
  mode?: unknown;
  accentByTheme?: unknown;
  density?: unknown;
  reduceMotion?: unknown;
  reduceTransparency?: unknown;
  language?: unknown;
}

export const APPEARANCE_PREF_NAMES = [
  "theme",
  "mode",
  "accentByTheme",
  "density",
  "reduceMotion",
  "reduceTransparency",
  "language",
] as const satisfies readonly (keyof AppearancePrefs)[];

/** What the window and the system say. */
export interface RootContext {
  /** The main window (its address has win=main). */
  main: boolean;
  /** Safe mode (its address has safe=1): default look, stored language and accessibility choices kept. */
  safe: boolean;
  /** The web view's language tag (navigator.language). */
  webLanguage: string;
  prefersDark: boolean;
  prefersReducedMotion: boolean;
  prefersReducedTransparency: boolean;
  /** The host's layout direction global (__NIMBRA_OS_DIR__). */
  osDir: unknown;
}

/** The attributes in the order they are written; undefined means the attribute is removed. */
export interface RootAttributes {
  lang: "en" | "ar";
  dir: "ltr" | "rtl";
  "data-theme": string;
  "data-mode": "light" | "dark";
  "data-accent": string | undefined;
  "data-density": "compact" | "comfortable";
  "data-platform": "desktop";
  "data-reduce-motion": "reduce" | undefined;
  "data-transparency": "reduce" | undefined;
  "data-os-dir": "ltr" | "rtl" | undefined;
}

export const ROOT_ATTRIBUTE_ORDER = [
  "lang",
  "dir",
  "data-theme",
  "data-mode",
  "data-accent",
  "data-density",
  "data-platform",
  "data-reduce-motion",
  "data-transparency",
  "data-os-dir",
] as const satisfies readonly (keyof RootAttributes)[];

/** The window's role and safe mode from its address ("?win=main&safe=1"). */
export function windowFromAddress(search: string): Pick<RootContext, "main" | "safe"> {
  const params = new URLSearchParams(search);
  return { main: params.get("win") === "main", safe: params.get("safe") === "1" };
}

/**
 * The root attributes for the preferences in this window.
 *
 * @example
 * computeRootAttributes({ theme: "night", mode: "light" }, context)["data-mode"]; // "dark"
 */
export function computeRootAttributes(prefs: AppearancePrefs, context: RootContext): RootAttributes {
  // 1. Theme: an unknown id (and every id in safe mode) becomes the default.
  const theme = themeEntry(context.safe ? DEFAULT_THEME : prefs.theme) ?? themeEntry(DEFAULT_THEME)!;
  // 2. Language: the preference, else the web view's language when its first word is "ar".
  const lang =
    prefs.language === "en" || prefs.language === "ar"
      ? prefs.language
      : /^ar(?![a-z])/i.test(context.webLanguage)
        ? "ar"
        : "en";
  // 3. Mode: a dark-only theme is dark; else the preference; else the system's colour scheme.
  const mode = context.safe ? "system" : prefs.mode;
  const dataMode = theme.darkOnly
    ? "dark"
    : mode === "light" || mode === "dark"
      ? mode
      : context.prefersDark
        ? "dark"
        : "light";
  // 4. Accent: the stored one when it belongs to the theme, else the theme's first; none for a fixed accent.
  const byTheme = !context.safe && isRecord(prefs.accentByTheme) ? prefs.accentByTheme : {};
  const stored = byTheme[theme.id];
  const accent =
    theme.accents.length === 0 ? undefined : theme.accents.includes(stored as string) ? (stored as string) : theme.accents[0];
  // 5. Density and the accessibility choices (which safe mode keeps).
  return {
    lang,
    dir: lang === "ar" ? "rtl" : "ltr",
    "data-theme": theme.id,
    "data-mode": dataMode,
    "data-accent": accent,
    "data-density": !context.safe && prefs.density === "compact" ? "compact" : "comfortable",
    "data-platform": "desktop",
    "data-reduce-motion": prefs.reduceMotion === true || context.prefersReducedMotion ? "reduce" : undefined,
    "data-transparency": prefs.reduceTransparency === true || context.prefersReducedTransparency ? "reduce" : undefined,
    "data-os-dir": context.main ? (context.osDir === "rtl" ? "rtl" : "ltr") : undefined,
  };
}

/**
 * Writes the attributes in order, each only when it differs; an undefined one is removed and one not named at
 * all is left as it is (the menu surface takes only the owner window's language and look).
 */
export function writeRootAttributes(
  root: Element,
  attributes: Partial<Record<(typeof ROOT_ATTRIBUTE_ORDER)[number], string | undefined>>,
): void {
  for (const name of ROOT_ATTRIBUTE_ORDER) {
    if (!(name in attributes)) continue;
    const value = attributes[name];
    if (value === undefined) {
      if (root.hasAttribute(name)) root.removeAttribute(name);
    } else if (root.getAttribute(name) !== value) {
      root.setAttribute(name, value);
    }
  }
}

/** The system's three signals, from the window's media queries when it offers them. */
export function systemSignals(
  matchMedia: ((query: string) => { matches: boolean }) | undefined,
): Pick<RootContext, "prefersDark" | "prefersReducedMotion" | "prefersReducedTransparency"> {
  const ask = (query: string) => (typeof matchMedia === "function" ? matchMedia(query).matches : false);
  return {
    prefersDark: ask(MEDIA_QUERIES.dark),
    prefersReducedMotion: ask(MEDIA_QUERIES.reducedMotion),
    prefersReducedTransparency: ask(MEDIA_QUERIES.reducedTransparency),
  };
}

export const MEDIA_QUERIES = {
  dark: "(prefers-color-scheme: dark)",
  reducedMotion: "(prefers-reduced-motion: reduce)",
  reducedTransparency: "(prefers-reduced-transparency: reduce)",
} as const;

/**
 * The stored preferences: each key "nimbra.pref." + name holds JSON; a value that is missing, null, unreadable
 * or not JSON counts as absent, one preference at a time.
 */
export function readStoredPrefs(storage: Pick<Storage, "getItem"> | undefined): AppearancePrefs {
  const prefs: AppearancePrefs = {};
  for (const name of APPEARANCE_PREF_NAMES) {
    try {
      const text = storage?.getItem(PREF_KEY_PREFIX + name);
      if (text != null) {
        const value: unknown = JSON.parse(text);
        if (value !== null) prefs[name] = value;
      }
    } catch {
      // That preference takes its default.
    }
  }
  return prefs;
}

export const PREF_KEY_PREFIX = "nimbra.pref.";

/** The table entry of `id`, or nothing for an unknown id (any value may come from storage). */
function themeEntry(id: unknown): ThemeEntry | undefined {
  return THEME_TABLE.find((t) => t.id === id);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
