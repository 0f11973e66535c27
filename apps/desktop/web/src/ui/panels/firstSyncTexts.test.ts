import { describe, expect, it } from "vitest";
import { translatorFor } from "../../i18n/texts";

// The program's web view draws a word whose Arabic vowel mark is placed by the font's mark positioning (the
// tanween of "جار", a shadda) off the line of the text around it with the Arabic interface font. The boot and
// first-sync texts, which stand large and alone on their panels, are written without those optional marks.
const KEYS = [
  "boot.opening",
  "boot.counting",
  "boot.firstSync.title",
  "boot.firstSync.body",
  "boot.slow",
  "boot.progress",
  "boot.stream",
  "boot.continue",
  "boot.continueHint",
  "boot.switchSource",
  "boot.offline.title",
  "boot.offline.body",
  "boot.retryIn",
  "boot.failed.title",
  "boot.failed.body",
  "unreachable.retrying",
  "unreachable.stillFailing",
];
const VOWEL_MARKS = /[\u064B-\u0652]/u;

describe("the Arabic boot and first-sync texts", () => {
  it.each(KEYS)("%s carries no vowel mark in any plural form", (key) => {
    const ar = translatorFor("ar");
    for (const n of [0, 1, 2, 3, 11, 100]) {
      const text = ar.tt(key, { n, done: 1, source: "س", name: "س" });
      expect(text).toMatch(/[\u0621-\u064A]/u);
      expect(text).not.toMatch(VOWEL_MARKS);
    }
  });
});
