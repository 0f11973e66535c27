// The translator of the page's language and formatting preferences, as a reactive value for components.
import { createMemo, createRoot, createSignal, type Accessor } from "solid-js";
import { localDateOf } from "../domain/dates";
import { createTranslator, type Digits, type Translator } from "../i18n/translator";
import { rootLanguage } from "./language";

export interface FormattingPrefs {
  digits: Digits;
  region: string | null;
  weekStart: number | null;
}

const [formatting, setFormatting] = createSignal<FormattingPrefs>({ digits: "latn", region: null, weekStart: null });
let translator: Accessor<Translator> | null = null;

/** Sets the formatting preferences every translator of the page follows. */
export function setFormattingPrefs(prefs: FormattingPrefs): void {
  setFormatting(prefs);
}

/**
 * The page's translator; rebuilt when the language or the formatting preferences change.
 *
 *     const tr = useTranslator();
 *     <span>{tr().tt("tasks.n", { n: 3 })}</span>
 */
export function useTranslator(): Accessor<Translator> {
  if (translator) return translator;
  const language = rootLanguage();
  translator = createRoot(() =>
    createMemo(() => {
      const prefs = formatting();
      return createTranslator({
        language: language(),
        digits: prefs.digits,
        region: prefs.region,
        weekStart: prefs.weekStart,
        today: () => localDateOf(Date.now()),
        report: (line) => console.warn(line),
      });
    }),
  );
  return translator;
}
