// What every page must know of the themes before it paints: the ids, whether a theme is dark only, and its accents
// in order (the first is its default accent; a theme without accents has a fixed one). The pre-paint script inlined
// in the page is built from this table alone, so it stays small; the catalogue adds the names, texts and swatches.
export interface ThemeEntry {
  readonly id: string;
  readonly darkOnly: boolean;
  readonly accents: readonly string[];
}

export const THEME_ENTRIES: readonly ThemeEntry[] = [
  { id: "simple", darkOnly: false, accents: ["indigo", "blue", "violet", "teal", "graphite"] },
  { id: "clean", darkOnly: false, accents: ["azure", "indigo", "teal", "violet", "graphite"] },
  { id: "brutal", darkOnly: false, accents: [] },
  { id: "glass", darkOnly: false, accents: [] },
  { id: "clay", darkOnly: false, accents: [] },
  { id: "iron", darkOnly: false, accents: [] },
  { id: "desert", darkOnly: false, accents: [] },
  { id: "forest", darkOnly: false, accents: [] },
  { id: "night", darkOnly: true, accents: ["lagoon", "lavender", "orchid", "graphite"] },
  { id: "action", darkOnly: false, accents: [] },
  { id: "contrast", darkOnly: false, accents: [] },
];

export const DEFAULT_THEME = "simple";

/** The entry of `id`, or nothing for an unknown id (any value may come from storage). */
export function themeEntry(id: unknown): ThemeEntry | undefined {
  return THEME_ENTRIES.find((t) => t.id === id);
}
