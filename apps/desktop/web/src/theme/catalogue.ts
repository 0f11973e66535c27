// The theme catalogue: every theme id, whether it is dark only, and its accents in order (the first is the
// theme's default accent; a theme without accents has a fixed one). The pre-paint script inlined in the page
// is built from this list, so the first frame and the running application agree.
export interface ThemeEntry {
  readonly id: string;
  readonly darkOnly: boolean;
  readonly accents: readonly string[];
}

export const THEMES: readonly ThemeEntry[] = [
  { id: "simple", darkOnly: false, accents: ["indigo", "blue", "violet", "teal", "graphite"] },
  { id: "clean", darkOnly: false, accents: ["azure", "indigo", "teal", "violet", "graphite"] },
  { id: "brutal", darkOnly: false, accents: [] },
  { id: "glass", darkOnly: false, accents: [] },
  { id: "clay", darkOnly: false, accents: [] },
  { id: "iron", darkOnly: false, accents: [] },
  { id: "desert", darkOnly: false, accents: [] },
  { id: "forest", darkOnly: false, accents: [] },
  { id: "action", darkOnly: false, accents: [] },
  { id: "contrast", darkOnly: false, accents: [] },
  { id: "night", darkOnly: true, accents: ["lagoon", "lavender", "orchid", "graphite"] },
];

export const DEFAULT_THEME = "simple";

/** The catalogue entry of `id`, or nothing for an unknown id. */
export function themeEntry(id: unknown): ThemeEntry | undefined {
  return THEMES.find((t) => t.id === id);
}
