// An icon drawn as a mask over the current text colour: a single element, copied from the first one drawn, with
// nothing parsed per use, for the glyphs every row of a long list repeats. Each name's mask is one style rule, written the first time the
// name is drawn. Its lines take the default stroke width of the theme table, so it suits drawings made of filled
// shapes (the drag handle's and the "more" button's dots), which look the same in every theme.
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

/**
 * The masks' own sheet, made by script and adopted by the document: the page's policy allows no style element, and
 * an engine that applies it makes no sheet for one at all.
 */
function maskSheet(): CSSStyleSheet | null {
  try {
    const made = new CSSStyleSheet();
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, made];
    return made;
  } catch {
    return null;
  }
}

function ensureRule(name: string): void {
  if (ruled.has(name)) return;
  sheet ??= maskSheet();
  ruled.add(name);
  if (!sheet) return;
  const image = maskImage(name);
  // Names come from the icon table only (letters, digits, dots and dashes), so they sit in the selector as they are.
  sheet.insertRule(`.icon--mask[data-icon="${name}"] { -webkit-mask-image: ${image}; mask-image: ${image}; }`, sheet.cssRules.length);
}

/** The icons drawn so far, by name, size and class: each further use is a copy of its first. */
const drawn = new Map<string, Element>();

function draw(name: string, size: IconProps["size"], extra: string | undefined): Element {
  const known = Object.hasOwn(ICONS, name) && /^[a-z0-9.-]+$/i.test(name);
  if (known) ensureRule(name);
  const classes = ["icon", size ? `icon--${size}` : "", known ? "icon--mask" : "", extra ?? ""].filter(Boolean).join(" ");
  const mirror = MIRRORED.has(name) ? "" : undefined;
  return (known ? <span class={classes} data-icon={name} data-mirror={mirror} aria-hidden="true" /> : <span class={classes} data-missing={name} />) as Element;
}

/**
 * Draws an icon by name as a mask; an unknown name leaves a visible empty gap, as `Icon` does. The name, size and
 * class are read once: an icon keeps the drawing it was made with.
 *
 *     <MaskIcon name="act.drag" size="sm" />
 */
export function MaskIcon(props: IconProps) {
  const key = `${props.name} ${props.size ?? ""} ${props.class ?? ""}`;
  let icon = drawn.get(key);
  if (!icon) drawn.set(key, (icon = draw(props.name, props.size, props.class)));
  return icon.cloneNode(false) as Element;
}
