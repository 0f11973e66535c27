// The plain-string text function of the boot, crash and menu-surface panels, over the page's loaded texts:
// messages flattened to strings (user text in isolation marks). Screens with user text use the translator's parts.
import { createTranslator, type Language, type MessageParams, type Translator } from "./translator";

export type { Language } from "./translator";

export type TextParams = MessageParams;
export type Translate = (key: string, params?: TextParams) => string;

const translators = new Map<Language, Translator>();

/** The shared translator of a language with the default formatting preferences. */
export function translatorFor(language: Language): Translator {
  let translator = translators.get(language);
  if (!translator) translators.set(language, (translator = createTranslator({ language })));
  return translator;
}

/**
 * The text function of a language. A missing key shows as the key between "⟦" and "⟧".
 *
 *     const t = texts("ar");
 *     t("boot.retryIn", { n: 32 });   // "المحاولة التالية بعد 32 ثانية"
 */
export function texts(language: Language): Translate {
  const translator = translatorFor(language);
  return (key, params) => translator.tt(key, params);
}

/** The page's language as the root says it. */
export function pageLanguage(doc: Document = document): Language {
  return doc.documentElement.getAttribute("lang") === "ar" ? "ar" : "en";
}
