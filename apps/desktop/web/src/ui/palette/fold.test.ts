import { describe, expect, it } from "vitest";
import { foldText, matchRange } from "./fold";

describe("foldText", () => {
  it.each([
    ["أحمد", "احمد"],
    ["إبراهيم", "ابراهيم"],
    ["آمال", "امال"],
    ["ٱلله", "الله"],
    ["مُدَرِّسَةٌ", "مدرسه"],
    ["مستشفى", "مستشفي"],
    ["كـــتاب", "كتاب"],
    ["٢٠٢٦ و ۱۲", "2026 و 12"],
    ["Café RÉSUMÉ", "cafe resume"],
    ["Straße", "straße"],
  ])("folds %s to %s", (text, folded) => {
    expect(foldText(text)).toBe(folded);
  });

  it("makes a bare alef and a hamza on the alef meet both ways", () => {
    expect(foldText("تقرير أحمد").includes(foldText("احمد"))).toBe(true);
    expect(foldText("تقرير احمد").includes(foldText("أحمد"))).toBe(true);
  });
});

describe("matchRange", () => {
  it.each([
    ["Pay rent", "rent", "rent"],
    ["مدرسة أحمد", "احمد", "أحمد"],
    ["كـتـاب جديد", "كتاب", "كـتـاب"],
    ["Résumé draft", "resume", "Résumé"],
    ["مُدَرِّس", "مدرس", "مُدَرِّس"],
  ])("finds %s for %s as %s", (text, query, shown) => {
    const range = matchRange(text, foldText(query));
    expect(range && text.slice(range.start, range.end)).toBe(shown);
  });

  it("answers null without a match or a query", () => {
    expect(matchRange("Pay rent", "zzz")).toBe(null);
    expect(matchRange("Pay rent", "")).toBe(null);
  });
});
