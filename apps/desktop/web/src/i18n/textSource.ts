// Where a language's texts come from. Here both come from the whole catalogue, at once: what the unit tests, the
// page-test harness and the development server use. The program's own build replaces this module with one that
// loads each language from a chunk of its own (build/languageChunks.ts), so a page downloads only its language.
import { CATALOGUE } from "./catalogue";
import { sideOf, type LanguageTexts, type TextLanguage } from "./languageTexts";

/** The texts of a language: at once, or a promise of them when they come from a chunk. */
export function sourceTexts(language: TextLanguage): LanguageTexts | Promise<LanguageTexts> {
  return sideOf(CATALOGUE, language);
}
