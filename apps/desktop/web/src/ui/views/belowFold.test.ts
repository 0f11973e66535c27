import { describe, expect, it } from "vitest";
import { belowFold, type PartPlace } from "./belowFold";

describe("a view's part found below the fold by its last opening", () => {
  const window = { width: 1360, height: 800 };
  const at = (top: number, size: Partial<PartPlace> = {}): PartPlace => ({ top, visible: 756, width: 1360, height: 800, ...size });
  it("is in view again when the window opens scrolled down to it (the scroller keeps its place from the last view)", () => {
    expect(belowFold(at(897), window, 600)).toBe(false);
    expect(belowFold(at(2163), window, 600)).toBe(true);
  });
  it.each([
    ["well below the scroller's height", at(897), true],
    ["just below it, within the eighth kept for text that wraps anew", at(800), false],
    ["in view", at(425), false],
    ["measured in a window of another width", at(2000, { width: 1920 }), false],
    ["measured in a window of another height", at(2000, { height: 1080 }), false],
    ["never measured", undefined, false],
  ] as const)("%s", (_, place, expected) => {
    expect(belowFold(place, window, 0)).toBe(expected);
  });
  it.each([
    ["wholly below the scroller's view", at(798), true],
    ["starting right at its bottom edge", at(756), true],
    ["partly in view", at(674), false],
  ] as const)("of a fixed height, with no margin kept: %s", (_, place, expected) => {
    expect(belowFold(place, window, 0, 0)).toBe(expected);
  });
});
