// The catalogue's lint: every key in both languages, every plural form of each language, the same
// placeholders on both sides, and balanced <strong> markup.
import { describe, expect, it } from "vitest";
import { CATALOGUE, type PluralForms } from "./catalogue";
import { THEMES } from "../theme/catalogue";

const ENGLISH_FORMS = ["one", "other"];
const ARABIC_FORMS = ["zero", "one", "two", "few", "many", "other"];
// Counts may be left out of a form ("مهمتان" for 2), so they are not required in every form.
const COUNT_NAMES = new Set(["n", "count"]);

const placeholders = (text: string) => new Set([...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]!));
const formsOf = (entry: string | PluralForms) => (typeof entry === "string" ? { text: entry } : (entry as Record<string, string>));
const namesOf = (entry: string | PluralForms) => {
  const all = new Set<string>();
  for (const text of Object.values(formsOf(entry))) for (const name of placeholders(text)) all.add(name);
  return all;
};
const strongCount = (text: string) => [(text.match(/<strong>/g) ?? []).length, (text.match(/<\/strong>/g) ?? []).length];

describe("the message catalogue", () => {
  const entries = Object.entries(CATALOGUE);

  it("has both languages for every key, with non-empty texts", () => {
    const broken = entries.filter(([, [en, ar]]) => {
      if (en === undefined || ar === undefined) return true;
      return [...Object.values(formsOf(en)), ...Object.values(formsOf(ar))].some((text) => typeof text !== "string" || text.trim() === "");
    });
    expect(broken.map(([key]) => key)).toEqual([]);
  });

  it("has every plural form of each language, and plural messages plural on both sides", () => {
    const broken: string[] = [];
    for (const [key, [en, ar]] of entries) {
      if ((typeof en === "string") !== (typeof ar === "string")) broken.push(`${key}: plural on one side only`);
      if (typeof en !== "string") {
        const missing = ENGLISH_FORMS.filter((form) => !(form in en));
        if (missing.length) broken.push(`${key} en: ${missing.join(",")}`);
      }
      if (typeof ar !== "string") {
        const missing = ARABIC_FORMS.filter((form) => !(form in ar));
        if (missing.length) broken.push(`${key} ar: ${missing.join(",")}`);
      }
    }
    expect(broken).toEqual([]);
  });

  it("uses the same placeholders in both languages and in every form", () => {
    const broken: string[] = [];
    for (const [key, [en, ar]] of entries) {
      const english = namesOf(en);
      const arabic = namesOf(ar);
      const same = (a: Set<string>, b: Set<string>) => [...a].every((name) => b.has(name) || COUNT_NAMES.has(name));
      if (!same(english, arabic) || !same(arabic, english)) broken.push(`${key}: {${[...english]}} vs {${[...arabic]}}`);
      // Every form of a side carries the side's names, counts aside.
      for (const [side, entry, names] of [["en", en, english], ["ar", ar, arabic]] as const)
        for (const [form, text] of Object.entries(formsOf(entry))) {
          const lacking = [...names].filter((name) => !COUNT_NAMES.has(name) && !placeholders(text).has(name));
          if (lacking.length) broken.push(`${key} ${side}.${form} lacks {${lacking}}`);
        }
    }
    expect(broken).toEqual([]);
  });

  it("balances <strong> markup alike in both languages", () => {
    const broken = entries.filter(([, [en, ar]]) => {
      const counts = [...Object.values(formsOf(en)), ...Object.values(formsOf(ar))].map(strongCount);
      return counts.some(([open, close]) => open !== close || open !== counts[0]![0]);
    });
    expect(broken.map(([key]) => key)).toEqual([]);
  });

  it("names every theme's accents in both languages", () => {
    const accents = new Set(THEMES.flatMap((theme) => theme.accents));
    expect([...accents].filter((name) => !CATALOGUE[`set.accent.${name}`])).toEqual([]);
  });
});
