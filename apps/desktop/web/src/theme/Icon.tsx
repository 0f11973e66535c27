// The one icon element: a name from the icon table drawn as an inline vector in the current text colour.
// Each name's drawing is parsed once and cloned for every use; an unknown name leaves a visible empty gap.
import { createMemo, type JSX } from "solid-js";
import { ICONS, MIRRORED } from "./icons";

const SVG = "http://www.w3.org/2000/svg";
const parsed = new Map<string, SVGSVGElement>();

/**
 * The shared, parsed drawing of a known name (null for an unknown one). Uses clone it; nobody changes it.
 *
 *     iconMarkup("nav.back") === iconMarkup("nav.back")   // true
 */
export function iconMarkup(name: string): SVGSVGElement | null {
  if (!Object.hasOwn(ICONS, name)) return null;
  let svg = parsed.get(name);
  if (!svg) {
    svg = document.createElementNS(SVG, "svg");
    svg.setAttribute("viewBox", "0 0 24 24");
    svg.setAttribute("aria-hidden", "true");
    svg.setAttribute("focusable", "false");
    if (MIRRORED.has(name)) svg.setAttribute("data-mirror", "");
    svg.innerHTML = ICONS[name]!;
    parsed.set(name, svg);
  }
  return svg;
}

export interface IconProps {
  name: string;
  /** "sm", "xl", ... adds the class "icon--" + size. */
  size?: string;
  class?: string;
}

/**
 * Draws an icon by name.
 *
 *     <Icon name="sync.error" size="sm" />
 */
export function Icon(props: IconProps) {
  const draw = () => {
    const classes = () => ["icon", props.size ? `icon--${props.size}` : "", props.class ?? ""].filter(Boolean).join(" ");
    const markup = iconMarkup(props.name);
    if (!markup) {
      return <span class={classes()} data-missing={props.name} />;
    }
    const svg = markup.cloneNode(true) as SVGSVGElement;
    svg.setAttribute("data-icon", props.name);
    svg.setAttribute("class", classes());
    return svg;
  };
  // A name or class given as an expression (a collapse toggle's, a sync state's) can change: the drawing follows
  // it. A fixed one is drawn once, without a computation of its own.
  const given = (key: keyof IconProps) => Object.getOwnPropertyDescriptor(props, key)?.get !== undefined;
  return given("name") || given("class") || given("size") ? (createMemo(draw) as unknown as JSX.Element) : draw();
}
