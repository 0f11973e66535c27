// An icon painted by one style rule in the current text colour: a single element, copied from the first one drawn,
// with nothing parsed per use, for the glyphs every row of a long list repeats. Each name's rule is written the first
// time the name is drawn. A drawing made of dots only (the drag handle's, the "more" button's) is painted as the
// element's background, one radial gradient per dot; any other drawing as a mask over a fill of the text colour,
// whose lines take the default stroke width of the theme table. The background is preferred: an element with a mask
// is a layer of its own, painted apart and blended back, and a long list's rows would each add two of them to every
// frame that paints them.
import { ICONS, MIRRORED } from "./icons";
import type { IconProps } from "./Icon";

const DEFAULT_STROKE = 1.75;
const ruled = new Set<string>();
let sheet: CSSStyleSheet | null = null;

/** The mask image of a known name, as a CSS url(). */
export function maskImage(name: string): string {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="${DEFAULT_STROKE}"` +
    ` stroke-linecap="round" stroke-linejoin="round">${ICONS[name]}</svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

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

function ensureRule(name: string, dots: Dot[] | null): void {
  if (ruled.has(name)) return;
  sheet ??= iconSheet();
  ruled.add(name);
  if (!sheet) return;
  // Names come from the icon table only (letters, digits, dots and dashes), so they sit in the selector as they are.
  if (dots) {
    sheet.insertRule(`.icon--dots[data-icon="${name}"] { background-image: ${dotsImage(dots)}; }`, sheet.cssRules.length);
    return;
  }
  const image = maskImage(name);
  sheet.insertRule(`.icon--mask[data-icon="${name}"] { -webkit-mask-image: ${image}; mask-image: ${image}; }`, sheet.cssRules.length);
}

/** The icons drawn so far, by name, size and class: each further use is a copy of its first. */
const drawn = new Map<string, Element>();

function draw(name: string, size: IconProps["size"], extra: string | undefined): Element {
  const known = Object.hasOwn(ICONS, name) && /^[a-z0-9.-]+$/i.test(name);
  const dots = known ? dotsOf(ICONS[name]) : null;
  if (known) ensureRule(name, dots);
  const painted = known ? (dots ? "icon--dots" : "icon--mask") : "";
  const classes = ["icon", size ? `icon--${size}` : "", painted, extra ?? ""].filter(Boolean).join(" ");
  const mirror = MIRRORED.has(name) ? "" : undefined;
  return (known ? <span class={classes} data-icon={name} data-mirror={mirror} aria-hidden="true" /> : <span class={classes} data-missing={name} />) as Element;
}

/**
 * Draws an icon by name as its dots or a mask; an unknown name leaves a visible empty gap, as `Icon` does. The name,
 * size and class are read once: an icon keeps the drawing it was made with.
 *
 *     <MaskIcon name="act.drag" size="sm" />
 */
export function MaskIcon(props: IconProps) {
  const key = `${props.name} ${props.size ?? ""} ${props.class ?? ""}`;
  let icon = drawn.get(key);
  if (!icon) drawn.set(key, (icon = draw(props.name, props.size, props.class)));
  return icon.cloneNode(false) as Element;
}
