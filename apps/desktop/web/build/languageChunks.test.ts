// The program's build emits the texts of each language apart: a chunk holds one side of every message.
import { describe, expect, it } from "vitest";
import { chunkedTextSource, languageChunk } from "./languageChunks";
import type { Messages } from "../src/i18n/catalogue";

const MESSAGES: Messages = {
  "common.close": ["Close", "إغلاق"],
  "tasks.n": [{ one: "{n} task", other: "{n} tasks" }, { zero: "لا مهام", one: "مهمة", two: "مهمتان", few: "{n} مهام", many: "{n} مهمة", other: "{n} مهمة" }],
  "quote.odd": ['Say "</script>" \\ \u2028 {name}', 'قل "</script>" \\ \u2028 {name}'],
};

const evaluate = async (code: string) => (await import(`data:text/javascript;base64,${Buffer.from(code).toString("base64")}`)).default;

describe("a language's chunk", () => {
  it.each([
    ["en", { "common.close": "Close", "tasks.n": { one: "{n} task", other: "{n} tasks" }, "quote.odd": 'Say "</script>" \\ \u2028 {name}' }],
    ["ar", { "common.close": "إغلاق", "tasks.n": MESSAGES["tasks.n"]![1], "quote.odd": 'قل "</script>" \\ \u2028 {name}' }],
  ] as const)("holds the %s side of every message, frozen", async (language, expected) => {
    const code = languageChunk(MESSAGES, language);
    const texts = await evaluate(code);
    expect(texts).toEqual(expected);
    expect(Object.isFrozen(texts)).toBe(true);
    expect(code.includes(language === "ar" ? "Close" : "إغلاق")).toBe(false);
  });

  it("is imported by the page's text source for each language, and nothing else", () => {
    const source = chunkedTextSource();
    expect([...source.matchAll(/import\("([^"]+)"\)/g)].map((m) => m[1])).toEqual(["virtual:nimbra-texts/en", "virtual:nimbra-texts/ar"]);
    expect(source).toContain("export function sourceTexts(language)");
  });
});
