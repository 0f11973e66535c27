// What the root attributes need of each theme: its id, whether it is dark only, and its accents in order, taken
// from the catalogue. The pre-paint script's bundle swaps this module for a literal copy of the table
// (build/prepaintInline.ts), so that the page carries the table and not the whole catalogue.
import { DEFAULT_THEME, THEMES, type Theme } from "./catalogue";

export type ThemeEntry = Pick<Theme, "id" | "darkOnly" | "accents">;

export { DEFAULT_THEME };

export const THEME_TABLE: readonly ThemeEntry[] = THEMES.map(({ id, darkOnly, accents }) => ({ id, darkOnly, accents }));
