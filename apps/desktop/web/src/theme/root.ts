// The live pass over the root attributes: the same rules as the page's pre-paint script, applied again whenever
// an appearance preference or a system signal changes. The style sheet keys every token on these attributes.
import { DEFAULT_THEME, THEMES, type Theme } from "./catalogue";

export interface AppearancePrefs {
  theme?: unknown;
  mode?: unknown;
  accentByTheme?: unknown;
  density?: unknown;
  reduceMotion?: unknown;
  reduceTransparency?: unknown;
  language?: unknown;
}

export interface SystemSignals {
  dark: boolean;
  reducedMotion: boolean;
  reducedTransparency: boolean;
}

export interface RootContext {
  /** Only the main window carries the OS layout direction. */
  main: boolean;
  safeMode: boolean;
  /** The host's layout-direction global; anything but "rtl" or "ltr" counts as none. */
  osLayoutDir?: unknown;
  /** The web view's language, for a language preference that is neither "en" nor "ar". */
  viewLanguage?: string;
}

/** The ten attributes in the order they are set; null removes the attribute. */
export type RootAttributes = [name: string, value: string | null][];

function themeOf(id: unknown): Theme {
  return THEMES.find((t) => t.id === id) ?? THEMES.find((t) => t.id === DEFAULT_THEME)!;
}

function languageOf(preference: unknown, viewLanguage: string): "en" | "ar" {
  if (preference === "en" || preference === "ar") return preference;
  return /^ar(?:-|$)/i.test(viewLanguage) ? "ar" : "en";
}

/**
 * The root attributes for a set of appearance preferences.
 *
 *     rootAttributes({ theme: "night", mode: "light" }, signals, { main: false, safeMode: false })
 *     // data-theme "night", data-mode "dark", data-accent "lagoon", ...
 */
export function rootAttributes(prefs: AppearancePrefs, signals: SystemSignals, context: RootContext): RootAttributes {
  const safe = context.safeMode;
  // Safe mode paints the default look; language and the two reductions still follow the preferences.
  const theme = themeOf(safe ? DEFAULT_THEME : prefs.theme);
  const lang = languageOf(prefs.language, context.viewLanguage ?? "");
  const mode = safe ? "system" : prefs.mode;
  const dark = theme.darkOnly || (mode === "dark" ? true : mode === "light" ? false : signals.dark);
  const stored = !safe && prefs.accentByTheme !== null && typeof prefs.accentByTheme === "object" ? (prefs.accentByTheme as Record<string, unknown>)[theme.id] : undefined;
  const accent = theme.accents.length === 0 ? null : theme.accents.includes(stored as string) ? (stored as string) : theme.accents[0]!;
  const density = !safe && prefs.density === "compact" ? "compact" : "comfortable";
  const osDir = context.osLayoutDir === "rtl" ? "rtl" : "ltr";
  return [
    ["lang", lang],
    ["dir", lang === "ar" ? "rtl" : "ltr"],
    ["data-theme", theme.id],
    ["data-mode", dark ? "dark" : "light"],
    ["data-accent", accent],
    ["data-density", density],
    ["data-platform", "desktop"],
    ["data-reduce-motion", prefs.reduceMotion === true || signals.reducedMotion ? "reduce" : null],
    ["data-transparency", prefs.reduceTransparency === true || signals.reducedTransparency ? "reduce" : null],
    ["data-os-dir", context.main ? osDir : null],
  ];
}

/** Writes only what differs, so that a change restyles the page once. */
export function writeRootAttributes(root: Element, attributes: RootAttributes): void {
  for (const [name, value] of attributes) {
    if (value === null) {
      if (root.hasAttribute(name)) root.removeAttribute(name);
    } else if (root.getAttribute(name) !== value) {
      root.setAttribute(name, value);
    }
  }
}

const QUERIES = {
  dark: "(prefers-color-scheme: dark)",
  reducedMotion: "(prefers-reduced-motion: reduce)",
  reducedTransparency: "(prefers-reduced-transparency: reduce)",
} as const;

/**
 * The live pass of one document: `apply(prefs)` writes the attributes now and again whenever one of the three
 * system queries changes, with the last preferences it was given. One subscription per applier.
 *
 *     const applyRoot = createRootApplier(document, { main: true, safeMode: false });
 *     applyRoot(settings.get());
 */
export function createRootApplier(doc: Document, context: RootContext): (prefs: AppearancePrefs) => void {
  const view = doc.defaultView;
  const lists = view && typeof view.matchMedia === "function" ? Object.entries(QUERIES).map(([key, query]) => [key, view.matchMedia(query)] as const) : [];
  let last: AppearancePrefs | null = null;
  const signals = (): SystemSignals => {
    const found = Object.fromEntries(lists.map(([key, list]) => [key, list.matches]));
    return { dark: found.dark === true, reducedMotion: found.reducedMotion === true, reducedTransparency: found.reducedTransparency === true };
  };
  const run = () => {
    if (last === null) return;
    const osLayoutDir = context.main ? (view as unknown as { __NIMBRA_OS_DIR__?: unknown } | null)?.__NIMBRA_OS_DIR__ : undefined;
    const viewLanguage = view?.navigator?.language ?? "";
    writeRootAttributes(doc.documentElement, rootAttributes(last, signals(), { ...context, osLayoutDir, viewLanguage }));
  };
  for (const [, list] of lists) list.addEventListener("change", run);
  return (prefs) => {
    last = prefs;
    run();
  };
}
