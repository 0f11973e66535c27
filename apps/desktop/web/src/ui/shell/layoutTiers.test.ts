import { describe, expect, it } from "vitest";
import { clampWidth, layoutTiers } from "./layoutTiers";

const base = { width: 1920, panelOpen: false, railCollapsed: false, navWidth: 272, panelWidth: 440 };

describe("layout tiers", () => {
  it.each([
    ["a wide window without panel", {}, { rail: false, toolsInMore: false, compactSort: false }],
    ["1400 px with the panel open", { width: 1400, panelOpen: true }, { rail: true, toolsInMore: true, compactSort: false }],
    ["1400 px without panel", { width: 1400 }, { rail: false, toolsInMore: true, compactSort: false }],
    ["1440 px with the panel open", { width: 1440, panelOpen: true }, { rail: false, toolsInMore: true, compactSort: true }],
    ["the user's own rail", { railCollapsed: true }, { rail: true, toolsInMore: false, compactSort: false }],
    // 1500 − 232 − 360 − 640 leaves 268 px for the list; 1500 − 232 − 200 − 360 leaves 708.
    ["compact sort with a wide column and panel", { width: 1500, panelOpen: true, panelWidth: 640, navWidth: 360 }, { rail: false, toolsInMore: true, compactSort: true }],
    ["the real widths of a narrow column and panel", { width: 1500, panelOpen: true, panelWidth: 360, navWidth: 200 }, { rail: false, toolsInMore: true, compactSort: false }],
  ] as const)("%s", (_name, input, expected) => {
    expect(layoutTiers({ ...base, ...input })).toMatchObject(expected);
  });

  it.each([
    ["panel", 100, 360],
    ["panel", 9000, 640],
    ["panel", 450, 456],
    ["panel", "wide", 440],
    ["nav", 10, 200],
    ["nav", 400, 360],
    ["nav", null, 272],
    ["nav", 290, 288],
  ] as const)("clamps a %s width of %s to %i", (part, value, expected) => {
    expect(clampWidth(part, value)).toBe(expected);
  });
});
