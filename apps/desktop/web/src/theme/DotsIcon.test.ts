import { describe, expect, it } from "vitest";
import { ICONS } from "./icons";
import { dotsImage, dotsOf } from "./DotsIcon";

describe("the drawings painted as dots", () => {
  it.each([
    ["act.more", [{ x: 6, y: 12, r: 1.5 }, { x: 12, y: 12, r: 1.5 }, { x: 18, y: 12, r: 1.5 }]],
    ["act.drag", [9, 15, 9, 15, 9, 15].map((x, i) => ({ x, y: 6 + 6 * Math.floor(i / 2), r: 1.4 }))],
  ])("finds every dot of %s", (name, dots) => {
    expect(dotsOf(ICONS[name])).toEqual(dots);
  });

  it.each([
    ["lines beside dots", `${ICONS["act.more"]}<line x1="2" y1="2" x2="6" y2="6"/>`],
    ["a stroked circle", '<circle cx="12" cy="12" r="9"/>'],
    ["nothing", ""],
  ])("finds no dots to paint in a drawing with %s, which dots alone would not draw whole", (_, drawing) => {
    expect(dotsOf(drawing)).toBeNull();
  });

  it("places each dot by its share of the box and sizes it by its share of the ray to the farthest corner", () => {
    // A dot at (6, 12) of radius 1.5: the farthest corner is 18 and 12 units away, a ray of 21.63.
    expect(dotsImage([{ x: 6, y: 12, r: 1.5 }])).toBe(
      "radial-gradient(circle at 25% 50%, currentColor calc(6.9338% - 0.5px), transparent calc(6.9338% + 0.5px))",
    );
  });
});
