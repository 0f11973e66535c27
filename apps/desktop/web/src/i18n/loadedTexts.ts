// The languages a page has loaded. A page loads its own language before it shows its first text, and another
// before it switches to it; translators read their language from here.
import type { LanguageTexts, TextLanguage } from "./languageTexts";
import { sourceTexts } from "./textSource";

export type TextSourceFn = (language: TextLanguage) => LanguageTexts | Promise<LanguageTexts>;

export interface TextStore {
  /** The texts of a language when loaded; null while they load (their load is started then). */
  textsOf(language: TextLanguage): LanguageTexts | null;
  /** Loads a language once; a failed load is tried again by the next call. */
  loadTexts(language: TextLanguage): Promise<LanguageTexts>;
}

/** A store of loaded languages over a source (the page's own is below; tests make their own). */
export function createTextStore(source: TextSourceFn): TextStore {
  const loaded = new Map<TextLanguage, LanguageTexts>();
  const loading = new Map<TextLanguage, Promise<LanguageTexts>>();
  function loadTexts(language: TextLanguage): Promise<LanguageTexts> {
    const done = loaded.get(language);
    if (done) return Promise.resolve(done);
    const running = loading.get(language);
    if (running) return running;
    let got: LanguageTexts | Promise<LanguageTexts>;
    try {
      got = source(language);
    } catch (error) {
      return Promise.reject(error);
    }
    if (!(got instanceof Promise)) {
      loaded.set(language, got);
      return Promise.resolve(got);
    }
    const load = got.then(
      (texts) => {
        loaded.set(language, texts);
        loading.delete(language);
        return texts;
      },
      (error: unknown) => {
        loading.delete(language);
        throw error;
      },
    );
    loading.set(language, load);
    return load;
  }
  return {
    loadTexts,
    textsOf(language) {
      const done = loaded.get(language);
      if (done) return done;
      // A source that answers at once fills the store here; a chunk's load is only started.
      loadTexts(language).catch(() => undefined);
      return loaded.get(language) ?? null;
    },
  };
}

const page = createTextStore(sourceTexts);

/** The page's texts of a language, or null while they load. */
export const textsOf = page.textsOf;
/**
 * Loads the page's texts of a language.
 *
 *     await loadTexts("ar");
 *     createTranslator({ language: "ar" }).tt("common.close");   // "إغلاق"
 */
export const loadTexts = page.loadTexts;
