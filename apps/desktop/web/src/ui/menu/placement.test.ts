import { describe, expect, it } from "vitest";
import { placeFloating, type FloatOptions, type Size } from "./placement";

const viewport = { width: 800, height: 600 };
const menu = { width: 180, height: 200 };

describe("floating boxes stay inside the window", () => {
  it.each([
    ["below the anchor, start-aligned", { x: 100, y: 50, width: 30, height: 20 }, {}, { x: 100, y: 74 }],
    ["right-aligned in right to left", { x: 300, y: 50, width: 30, height: 20 }, { rtl: true }, { x: 150, y: 74 }],
    // The case of a row menu near the left edge in right to left: it flips to start at the anchor instead.
    ["flipped to the other side in right to left at the left edge", { x: 10, y: 50, width: 30, height: 20 }, { rtl: true }, { x: 10, y: 74 }],
    ["flipped to end-aligned at the right edge", { x: 760, y: 50, width: 30, height: 20 }, {}, { x: 610, y: 74 }],
    ["above when there is no room below", { x: 100, y: 560, width: 30, height: 20 }, {}, { x: 100, y: 356 }],
    ["clamped when neither side fits", { x: 100, y: 300, width: 30, height: 20 }, {}, { x: 100, y: 4 }, { width: 180, height: 500 }],
    ["centred for a tooltip, 4 px inside the edge", { x: 0, y: 50, width: 20, height: 20 }, { align: "center", gap: 6 }, { x: 4, y: 76 }, { width: 100, height: 24 }],
    ["beside its item for a submenu", { x: 100, y: 100, width: 180, height: 32 }, { side: "side", gap: 2 }, { x: 282, y: 100 }],
    ["before its item for a submenu without room after it", { x: 600, y: 100, width: 180, height: 32 }, { side: "side", gap: 2 }, { x: 418, y: 100 }],
    ["before its item in right to left", { x: 400, y: 100, width: 180, height: 32 }, { side: "side", gap: 2, rtl: true }, { x: 218, y: 100 }],
    ["after its item in right to left at the left edge", { x: 100, y: 100, width: 180, height: 32 }, { side: "side", gap: 2, rtl: true }, { x: 282, y: 100 }],
    ["moved up when the submenu would pass the bottom", { x: 100, y: 500, width: 180, height: 32 }, { side: "side", gap: 2 }, { x: 282, y: 396 }],
  ] as [string, { x: number; y: number; width: number; height: number }, FloatOptions, { x: number; y: number }, Size?][])("%s", (_name, anchor, options, expected, box = menu) => {
    const placed = placeFloating(anchor, box, viewport, options);
    expect({ x: placed.x, y: placed.y }).toEqual(expected);
    expect(placed.x).toBeGreaterThanOrEqual(4);
    expect(placed.x + box.width).toBeLessThanOrEqual(viewport.width - 4);
    expect(placed.y + box.height).toBeLessThanOrEqual(viewport.height - 4);
  });
});
