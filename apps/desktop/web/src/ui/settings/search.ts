// Settings search: the query and every row's texts folded alike, both languages of each message searched, the
// results grouped by section in section order.
import type { LanguageText, LanguageTexts } from "../../i18n/languageTexts";
import { loadTexts, textsOf } from "../../i18n/loadedTexts";
import type { SettingsSection } from "../../domain/route";
import { SECTIONS, SETTINGS_ROWS, sectionKey } from "./settingsIndex";

// Arabic marks (tanween to sukun, superscript alef and the Quranic marks) and tatweel.
const ARABIC_MARKS = /[\u0610-\u061A\u064B-\u065F\u0670\u06D6-\u06ED\u0640]/g;

/**
 * Text as search compares it: lower case, "licence" read as "license", Arabic marks and tatweel removed,
 * placeholders such as "{min}" removed, white space collapsed.
 *
 *     foldSearchText("Open-source Licences")   // "open-source licenses"
 */
export function foldSearchText(text: string): string {
  return text
    .normalize("NFKC")
    .toLowerCase()
    .replace(/\{[^{}]*\}/g, " ")
    .replace(ARABIC_MARKS, "")
    .replace(/licenc/g, "licens")
    .replace(/\s+/g, " ")
    .trim();
}

const forms = (text: LanguageText | undefined): string[] =>
  text === undefined ? [] : typeof text === "string" ? [text] : Object.values(text).filter((v): v is string => typeof v === "string");

/**
 * Loads the texts of both languages, which search reads: a page holds only its own until then.
 *
 *     await prepareSettingsSearch();
 *     searchSettings("ترخيص");
 */
export async function prepareSettingsSearch(): Promise<void> {
  await Promise.all([loadTexts("en"), loadTexts("ar")]);
}

let folded: { section: SettingsSection; row: string; text: string }[] | null = null;
let foldedFrom: readonly (LanguageTexts | null)[] = [];
/** Every row's texts in the languages loaded, folded; made again once the other language has come. */
function foldedRows() {
  const languages = [textsOf("en"), textsOf("ar")];
  if (folded && languages.every((texts, i) => texts === foldedFrom[i])) return folded;
  foldedFrom = languages;
  folded = SETTINGS_ROWS.map((entry) => {
    const keys = [entry.labelKey, entry.descriptionKey, entry.keywordsKey, sectionKey(entry.section)].filter((key): key is string => key !== null);
    const texts = keys.flatMap((key) => languages.flatMap((language) => forms(language?.[key])));
    return { section: entry.section, row: entry.row, text: texts.map(foldSearchText).join("\n") };
  });
  return folded;
}

export interface SearchGroup {
  readonly section: SettingsSection;
  readonly rows: readonly string[];
}

/**
 * The rows that match a query, grouped by section in section order; a blank query matches nothing.
 *
 *     searchSettings("licence")   // [{ section: "about", rows: ["licences"] }]
 */
export function searchSettings(query: string): SearchGroup[] {
  const needle = foldSearchText(query);
  if (needle === "") return [];
  const bySection = new Map<SettingsSection, string[]>();
  for (const entry of foldedRows()) {
    if (!entry.text.includes(needle)) continue;
    bySection.set(entry.section, [...(bySection.get(entry.section) ?? []), entry.row]);
  }
  return SECTIONS.filter((section) => bySection.has(section)).map((section) => ({ section, rows: bySection.get(section)! }));
}
