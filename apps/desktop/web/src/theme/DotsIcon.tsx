// An icon drawn as dots in the current text colour by one style rule, for the glyphs every row of a long list
// repeats (the drag handle's, the "more" button's): a single element, copied from the first one drawn, with nothing
// parsed per use. Each name's rule is written the first time the name is drawn and paints the drawing's dots as the
// element's background, one radial gradient per dot. A background rather than a mask: an element with a mask is a
// layer of its own, painted apart and blended back, and a long list's rows would each add two of them to every frame
// that paints them.
import { ICONS, MIRRORED } from "./icons";
import type { IconProps } from "./Icon";

const ruled = new Set<string>();
let sheet: CSSStyleSheet | null = null;

/** A dot of the icon table's drawings, in its 24-unit box. */
type Dot = { x: number; y: number; r: number };

// The form the icon table writes a filled dot in; a drawing that is nothing but these is painted as dots.
const DOT = /<circle cx="([\d.]+)" cy="([\d.]+)" r="([\d.]+)" fill="currentColor" stroke="none"\/>/g;

/** The dots of a drawing made of dots only, or null. */
export function dotsOf(drawing: string): Dot[] | null {
  const dots = [...drawing.matchAll(DOT)].map((m) => ({ x: Number(m[1]), y: Number(m[2]), r: Number(m[3]) }));
  return dots.length > 0 && drawing.replace(DOT, "") === "" ? dots : null;
}

// Half a pixel of blend either side of a dot's edge, as a drawn circle's smoothed edge covers its pixels.
const EDGE_PX = 0.5;

/**
 * The background image of a drawing of dots, for any square size: each dot is a circle gradient placed in
 * percentages of the box, whose stops are shares of its ray (the distance to the box's farthest corner), so the dot
 * scales with the box while its edge stays one pixel wide.
 */
export function dotsImage(dots: readonly Dot[]): string {
  const box = 24;
  const percent = (n: number) => Number(((n / box) * 100).toFixed(4));
  return dots
    .map(({ x, y, r }) => {
      const ray = Math.hypot(Math.max(x, box - x), Math.max(y, box - y));
      const edge = Number(((r / ray) * 100).toFixed(4));
      return `radial-gradient(circle at ${percent(x)}% ${percent(y)}%, currentColor calc(${edge}% - ${EDGE_PX}px), transparent calc(${edge}% + ${EDGE_PX}px))`;
    })
    .join(", ");
}

/**
 * The icons' own sheet, made by script and adopted by the document: the page's policy allows no style element, and
 * an engine that applies it makes no sheet for one at all.
 */
function iconSheet(): CSSStyleSheet | null {
  try {
    const made = new CSSStyleSheet();
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, made];
    return made;
  } catch {
    return null;
  }
}

function ensureRule(name: string, dots: readonly Dot[]): void {
  if (ruled.has(name)) return;
  sheet ??= iconSheet();
  ruled.add(name);
  if (!sheet) return;
  // Names come from the icon table only (letters, digits, dots and dashes), so they sit in the selector as they are.
  sheet.insertRule(`.icon--dots[data-icon="${name}"] { background-image: ${dotsImage(dots)}; }`, sheet.cssRules.length);
}

/** The icons drawn so far, by name, size and class: each further use is a copy of its first. */
const drawn = new Map<string, Element>();

function draw(name: string, size: IconProps["size"], extra: string | undefined): Element {
  const dots = Object.hasOwn(ICONS, name) && /^[a-z0-9.-]+$/i.test(name) ? dotsOf(ICONS[name]) : null;
  if (dots) ensureRule(name, dots);
  const classes = ["icon", size ? `icon--${size}` : "", dots ? "icon--dots" : "", extra ?? ""].filter(Boolean).join(" ");
  const mirror = MIRRORED.has(name) ? "" : undefined;
  return (dots ? <span class={classes} data-icon={name} data-mirror={mirror} aria-hidden="true" /> : <span class={classes} data-missing={name} />) as Element;
}

/**
 * Draws an icon of dots by name; an unknown name, or one whose drawing is not dots alone (draw it with `Icon`),
 * leaves a visible empty gap, as `Icon` does for an unknown name. The name, size and class are read once: an icon
 * keeps the drawing it was made with.
 *
 *     <DotsIcon name="act.drag" size="sm" />
 */
export function DotsIcon(props: IconProps) {
  const key = `${props.name} ${props.size ?? ""} ${props.class ?? ""}`;
  let icon = drawn.get(key);
  if (!icon) drawn.set(key, (icon = draw(props.name, props.size, props.class)));
  return icon.cloneNode(false) as Element;
}
