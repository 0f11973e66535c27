// The page's language as a signal that follows the root's "lang" attribute, and the text function for it.
import { createSignal, type Accessor } from "solid-js";
import { pageLanguage, texts, type Language, type Translate } from "../i18n/texts";

let language: Accessor<Language> | null = null;

/** The root's language, updated whenever the root attribute changes. */
export function rootLanguage(): Accessor<Language> {
  if (language) return language;
  const [current, setCurrent] = createSignal<Language>(pageLanguage());
  new MutationObserver(() => setCurrent(pageLanguage())).observe(document.documentElement, { attributes: true, attributeFilter: ["lang"] });
  language = current;
  return current;
}

/**
 * The text function of the page's current language, for use inside components.
 *
 *     const t = useTexts();
 *     <h1>{t()("crash.title")}</h1>
 */
export function useTexts(): Accessor<Translate> {
  const lang = rootLanguage();
  return () => texts(lang());
}
