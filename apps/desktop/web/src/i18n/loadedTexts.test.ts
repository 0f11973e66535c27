// The page's loaded languages when each comes from a chunk of its own, as in the program's build: the text
// source here answers with promises the test settles.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { LanguageTexts, TextLanguage } from "./languageTexts";

const pending: { language: TextLanguage; resolve: (texts: LanguageTexts) => void; reject: (error: Error) => void }[] = [];
vi.mock("./textSource", () => ({
  sourceTexts: (language: TextLanguage) => new Promise<LanguageTexts>((resolve, reject) => pending.push({ language, resolve, reject })),
}));

const { createTextStore, loadTexts, textsOf } = await import("./loadedTexts");
const { createTranslator } = await import("./translator");

const EN: LanguageTexts = { "common.close": "Close", "tasks.n": { one: "{n} task", other: "{n} tasks" } };
const AR: LanguageTexts = { "common.close": "إغلاق", "tasks.n": { zero: "لا مهام", one: "مهمة واحدة", two: "مهمتان", few: "{n} مهام", many: "{n} مهمة", other: "{n} مهمة" } };

beforeEach(() => {
  pending.length = 0;
});

describe("loading a language's texts", () => {
  it("loads each language once, answers null while it loads, and tries a failed load again", async () => {
    const calls: TextLanguage[] = [];
    let fail = true;
    const store = createTextStore((language) => {
      calls.push(language);
      return fail ? Promise.reject(new Error("chunk missing")) : Promise.resolve(language === "ar" ? AR : EN);
    });
    expect(store.textsOf("ar")).toBeNull();
    await expect(store.loadTexts("ar")).rejects.toThrow("chunk missing");
    expect(calls).toEqual(["ar"]);

    fail = false;
    const [first, second] = await Promise.all([store.loadTexts("ar"), store.loadTexts("ar")]);
    expect(first).toBe(AR);
    expect(second).toBe(AR);
    expect(store.textsOf("ar")).toBe(AR);
    await store.loadTexts("ar");
    expect(calls).toEqual(["ar", "ar"]);
    expect(store.textsOf("en")).toBeNull();
  });

  it("takes texts that come at once without a wait", () => {
    const store = createTextStore((language) => (language === "ar" ? AR : EN));
    expect(store.textsOf("en")).toBe(EN);
  });

  it("gives a translator made before its language came keys first and texts once loaded, reporting the wait once", async () => {
    const reports: string[] = [];
    const tr = createTranslator({ language: "ar", report: (line) => reports.push(line) });
    expect(tr.tt("common.close")).toBe("⟦common.close⟧");
    expect(tr.has("common.close")).toBe(false);
    const ar = pending.find((load) => load.language === "ar")!;
    expect(pending.filter((load) => load.language === "ar")).toHaveLength(1);
    ar.resolve(AR);
    expect(await loadTexts("ar")).toBe(AR);
    expect(tr.tt("common.close")).toBe("إغلاق");
    expect(tr.tt("tasks.n", { n: 2 })).toBe("مهمتان");
    expect(textsOf("en")).toBeNull();
    expect(reports.filter((line) => line.includes("not loaded"))).toEqual(["[i18n] the texts of ar are not loaded"]);
  });
});
