import { describe, expect, it } from "vitest";
import { asciiDigitOf } from "./digits";
import { parseDuration } from "./duration";
import { normalizeWord } from "./quickAdd";

describe("asciiDigitOf", () => {
  it.each([
    ["\u0660", "0"],
    ["\u0669", "9"],
    ["\u06f0", "0"],
    ["\u06f4", "4"],
    ["\u06f9", "9"],
    // the neighbours of both ranges are not digits
    ["\u065f", null],
    ["\u066a", null],
    ["\u06ef", null],
    ["\u06fa", null],
    ["7", null],
  ])("%s reads as %s", (ch, digit) => {
    expect(asciiDigitOf(ch.charCodeAt(0))).toBe(digit);
  });

  it("serves the word normaliser and the duration reader alike", () => {
    expect(normalizeWord("\u06f1\u06f2")).toBe("12");
    expect(parseDuration("\u06f1\u06f2")).toBe(720);
    expect(parseDuration("\u0661\u066b\u0665")).toBe(90); // 1.5 minutes
  });
});
