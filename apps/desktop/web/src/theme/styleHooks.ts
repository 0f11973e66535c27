// Inline style hooks: the only way a component sets an inline style. A hook names the properties it may set and
// the kind of value each takes; colours can only be token references, catalogue swatches or colour slots, so no
// inline style ever carries free text. The result is a style object (set through the CSS object model, which the
// page's policy allows), never a style attribute text.
//
//     <div style={protoStyle("virt-spacer", [1200])} />        // { blockSize: "1200px" }
import { SWATCH_COLOURS } from "./catalogue";

export type StyleValue = string | number;
export type StyleObject = Record<string, string>;

type Kind =
  | { kind: "length" }
  | { kind: "number" }
  | { kind: "keyword"; values: readonly string[] }
  | { kind: "translate"; axis: "X" | "Y" }
  | { kind: "clear" };

const length = { kind: "length" } as const;
const number = { kind: "number" } as const;
const clear = { kind: "clear" } as const;
const keyword = (...values: string[]): Kind => ({ kind: "keyword", values });
const translate = (axis: "X" | "Y"): Kind => ({ kind: "translate", axis });

function timerFills(): string[] {
  const fills: string[] = [];
  for (const side of ["right", "left"]) {
    for (let n = 0; n <= 100; n += 1) fills.push(`linear-gradient(to ${side}, var(--accent-subtle-bg) ${n}%, transparent ${n}%)`);
  }
  return fills;
}

/** Typed hooks: each property in order with the kind of value it takes. */
export const TYPED_HOOKS: Readonly<Record<string, readonly (readonly [string, Kind])[]>> = {
  "popover-position": [["top", length], ["inset-inline-start", length], ["max-height", length], ["overflow-y", keyword("auto")]],
  "popover-anchor": [
    ["top", length],
    ["inset-inline-start", length],
    ["inset-inline-end", length],
    ["max-height", length],
    ["overflow-y", keyword("auto")],
    ["left", clear],
    ["right", clear],
    ["max-inline-size", length],
  ],
  "tooltip-pos": [["position", keyword("fixed")], ["top", length], ["inset-inline-start", length]],
  "virt-spacer": [["block-size", length]],
  "scroll-hover-hold": [["transition-property", keyword("none")]],
  "touch-target": [["min-block-size", keyword("var(--size-touch)")]],
  "swipe-offset": [["transform", translate("X")]],
  "swipe-frame": [["position", keyword("relative")], ["overflow", keyword("hidden")]],
  "swipe-underlay": [
    ["position", keyword("absolute")],
    ["inset", length],
    ["align-items", keyword("center")],
    ["flex-direction", keyword("row", "row-reverse")],
    ["text-align", keyword("start", "end")],
    ["pointer-events", keyword("none")],
  ],
  "swipe-surface": [["background-color", keyword("var(--surface-1)")]],
  "pull-offset": [["transform", translate("Y")]],
  "sheet-drag": [["transform", translate("Y")]],
  "panel-width": [["width", length]],
  "sheet-landscape": [["inset-inline-start", length], ["inset-inline-end", length]],
  "drop-depth": [["--drop-depth", number]],
  "matrix-quad-area": [["grid-area", keyword("2 / 2", "2 / 3", "3 / 2", "3 / 3")]],
  "ring-accent": [["--_rc", keyword("var(--accent)")]],
  "ring-task-done": [["--_rc", keyword("var(--task-done-solid)")]],
  "ring-warning": [["--_rc", keyword("var(--warning-fg)")]],
  "fill-scroller": [
    ["max-height", keyword("none")],
    ["flex-grow", number],
    ["flex-shrink", number],
    ["flex-basis", keyword("auto")],
    ["min-height", length],
  ],
  "nav-rail-item": [["min-height", keyword("var(--size-row-nav)")]],
  "nav-gap-tight": [["gap", keyword("var(--space-12)")]],
  "no-shrink": [["flex-shrink", number]],
  "combo-grow": [["height", keyword("auto")]],
  "title-island": [["display", keyword("flex")]],
  "swatch-tracks-fit": [["grid-auto-columns", keyword("max-content")]],
  "boot-splash-overlay": [["position", keyword("fixed")], ["inset", length]],
  "boot-splash-release": [["opacity", clear]],
  "timer-window-fill": [["background-image", keyword(...timerFills())]],
  "view-grid-place": [["--col", number], ["--span", number], ["--lane", number]],
  "view-bar-place": [["inset-inline-start", length], ["inline-size", length], ["inset-block-start", length]],
};

export interface TemplateHook {
  /** Declarations "property: value" separated by ";"; values may hold the placeholders {0}, {1}, ... */
  readonly template: string;
  readonly params: readonly ("css" | "number")[];
  readonly passThrough?: boolean;
}

/**
 * Template hooks: fixed declarations with typed parameters, named by the area that uses them and a short hash of
 * the template. The views register theirs here as they are built; exactly one hook is the pass-through.
 */
export const TEMPLATE_HOOKS: Readonly<Record<string, TemplateHook>> = {
  "ui.9c1e07": { template: "{0}", params: ["css"], passThrough: true },
  "ui.4b7d21": { template: "margin-block-start: var(--space-8); text-align: center", params: [] },
  "ui.2f60a8": { template: "color: {0}; border-color: {0}", params: ["css"] },
  "ui.7ad315": { template: "background-color: var(--slot-{0}-tint); color: var(--slot-{0}-tint-fg)", params: ["css"] },
  "ui.e04b9f": { template: "opacity: {0}", params: ["number"] },
};

export const SLOT_NAMES: ReadonlySet<string> = new Set([
  "red", "orange", "yellow", "lime", "green", "teal", "cyan", "blue", "indigo", "purple", "pink", "gray",
]);

const TOKEN_REFERENCE = /^var\(--[a-z0-9_-]+\)$/;

/** Thrown for any refused use; production builds drop a refused value instead where the rules allow. */
export class StyleHookError extends Error {
  override readonly name = "StyleHookError";
}

export interface StyleHookOptions {
  /** Development builds refuse any bad value; production drops only the bad declaration. */
  strict?: boolean;
}

const DEV = typeof import.meta !== "undefined" && (import.meta as { env?: { DEV?: boolean } }).env?.DEV === true;

function styleKey(property: string): string {
  return property.startsWith("--") ? property : property.replace(/-([a-z])/g, (_m, c: string) => c.toUpperCase());
}

const decimal = (n: number) => String(n);

function typedValue(hook: string, property: string, kind: Kind, value: StyleValue): string {
  if (kind.kind === "keyword" || kind.kind === "clear") {
    if (typeof value === "number") throw new StyleHookError(`protoStyle: ${property} of ${hook} takes no number`);
    if (kind.kind === "keyword" && kind.values.includes(value)) return value;
    throw new StyleHookError(`protoStyle: "${value}" is not a value of ${property} in ${hook}`);
  }
  if (typeof value !== "number" || !Number.isFinite(value)) throw new StyleHookError(`protoStyle: ${property} of ${hook} is not a finite number`);
  if (kind.kind === "length") return `${decimal(value)}px`;
  if (kind.kind === "number") return decimal(value);
  return `translate${kind.axis}(${decimal(value)}px)`;
}

function cssParam(hook: string, index: number, value: StyleValue, afterSlot: boolean): string {
  const refused = new StyleHookError(`protoStyle: css param ${index} of ${hook} is not a token reference`);
  if (afterSlot) {
    if (typeof value === "string" && SLOT_NAMES.has(value)) return value;
    throw refused;
  }
  if (typeof value === "number") {
    if (Number.isFinite(value)) return decimal(value);
    throw refused;
  }
  if (TOKEN_REFERENCE.test(value) || SWATCH_COLOURS.has(value.toLowerCase())) return value;
  throw refused;
}

function templateValue(name: string, hook: TemplateHook, raw: string, params: readonly StyleValue[], tolerant: boolean): string | null {
  let failed = false;
  const result = raw.replace(/\{(\d+)\}/g, (_whole, digits: string, offset: number) => {
    const index = Number(digits);
    const kind = hook.params[index];
    if (kind === undefined) throw new StyleHookError(`protoStyle: ${name} has no param ${index}`);
    const value = params[index];
    try {
      if (value === undefined) throw new StyleHookError(`protoStyle: css param ${index} of ${name} is not a token reference`);
      if (kind === "number") {
        if (typeof value !== "number" || !Number.isFinite(value)) throw new StyleHookError(`protoStyle: number param ${index} of ${name} is not a finite number`);
        return decimal(value);
      }
      return cssParam(name, index, value, raw.slice(0, offset).endsWith("--slot-"));
    } catch (error) {
      if (!tolerant) throw error;
      failed = true;
      return "";
    }
  });
  return failed ? null : result;
}

/**
 * The style properties of a registered hook for its parameters.
 *
 *     protoStyle("swipe-offset", [-48])                 // { transform: "translateX(-48px)" }
 *     protoStyle("ui.7ad315", ["teal"])                 // slot tint colours
 */
export function protoStyle(name: string, params: readonly StyleValue[] = [], options: StyleHookOptions = {}): StyleObject {
  const strict = options.strict ?? DEV;
  const typed = Object.hasOwn(TYPED_HOOKS, name) ? TYPED_HOOKS[name]! : null;
  const template = !typed && Object.hasOwn(TEMPLATE_HOOKS, name) ? TEMPLATE_HOOKS[name]! : null;
  // 1.
  if (!typed && !template) throw new StyleHookError(`protoStyle: unknown style hook ${name}`);
  // 2.
  const arity = typed ? typed.length : template!.params.length;
  if (params.length > arity || (template && strict && params.length < arity)) {
    throw new StyleHookError(`protoStyle: ${name} takes ${arity} values, got ${params.length}`);
  }
  const style: StyleObject = {};
  // 3.
  if (typed) {
    typed.forEach(([property, kind], index) => {
      const value = params[index];
      if (value === undefined || value === "") return;
      try {
        style[styleKey(property)] = typedValue(name, property, kind, value);
      } catch (error) {
        if (strict) throw error;
      }
    });
    return style;
  }
  // 4.
  if (template!.passThrough) throw new StyleHookError(`protoStyle: ${name} is a pass-through hook`);
  for (const declaration of template!.template.split(";")) {
    const colon = declaration.indexOf(":");
    if (colon < 0) continue;
    const property = declaration.slice(0, colon).trim();
    const value = templateValue(name, template!, declaration.slice(colon + 1).trim(), params, !strict);
    if (value !== null) style[styleKey(property)] = value;
  }
  return style;
}
