// The texts of one interface language: each message's side for that language, keyed as in the catalogue. A page
// holds only the languages it has loaded (see loadedTexts.ts); the catalogue keeps both side by side.
import type { Messages, PluralForms } from "./catalogue";

export type LanguageText = string | PluralForms;
export type LanguageTexts = Readonly<Record<string, LanguageText>>;
export type TextLanguage = "en" | "ar";

/**
 * One language's side of a table of message pairs; a message without that side keeps its English one.
 *
 *     sideOf({ "a.b": ["Close", "إغلاق"] }, "ar")   // { "a.b": "إغلاق" }
 */
export function sideOf(messages: Messages, language: TextLanguage): LanguageTexts {
  const side = language === "ar" ? 1 : 0;
  const texts: Record<string, LanguageText> = {};
  for (const [key, message] of Object.entries(messages)) texts[key] = message[side] ?? message[0];
  return Object.freeze(texts);
}
