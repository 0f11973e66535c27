// The theme catalogue: the eleven themes in the order the user sees them. The style sheet keys its tokens on the
// same ids; the pre-paint script and the host's first frame carry copies of the ids, dark-only flags and accents.
import type { ThemeInfo } from "../platform";

export type Bilingual = readonly [en: string, ar: string];

/** Six colours per mode for the theme picker: --bg, --surface-1, --accent, --text-primary, --prio-do, --slot-green. */
export type Swatches = readonly [bg: string, surface: string, accent: string, text: string, priority: string, green: string];

export interface Theme extends ThemeInfo {
  readonly name: Bilingual;
  readonly blurb: Bilingual;
  readonly darkOnly: boolean;
  readonly default: boolean;
  readonly modeNames?: { readonly light: Bilingual; readonly dark: Bilingual };
  readonly font: string;
  readonly swatches: { readonly light: Swatches; readonly dark: Swatches };
}

const PLEX = "IBM Plex Sans + IBM Plex Sans Arabic";
const LIGHT_PRIO = "#ab5e0e";
const DARK_PRIO = "#ed8724";
const LIGHT_GREEN = "#0a7c39";
const DARK_GREEN = "#62bb78";

const NIGHT_SWATCHES: Swatches = ["#040b1a", "#091121", "#6bcac9", "#d7deec", DARK_PRIO, DARK_GREEN];

function swatches(light: readonly [string, string, string, string], dark: readonly [string, string, string, string]) {
  return {
    light: [...light, LIGHT_PRIO, LIGHT_GREEN] as const,
    dark: [...dark, DARK_PRIO, DARK_GREEN] as const,
  };
}

export const THEMES: readonly Theme[] = Object.freeze([
  {
    id: "simple",
    name: ["Simple", "بسيط"],
    blurb: ["Neutral, calm and flat. The reference every theme is measured against.", "محايد وهادئ ومسطّح. المرجع الذي تُقاس عليه بقية السمات."],
    darkOnly: false,
    default: true,
    accents: ["indigo", "blue", "violet", "teal", "graphite"],
    font: PLEX,
    swatches: swatches(["#f5f7fb", "#ffffff", "#4f4cda", "#17181c"], ["#0f1015", "#15171c", "#8893fa", "#f0f3fd"]),
  },
  {
    id: "clean",
    name: ["Clean", "نقي"],
    blurb: ["Airy and bright: generous white, hairline borders, crisp type, very subtle depth.", "واسع ومشرق: بياض سخي وحدود رفيعة وخط واضح وعمق خفيف جدًا."],
    darkOnly: false,
    default: false,
    accents: ["azure", "indigo", "teal", "violet", "graphite"],
    font: PLEX,
    swatches: swatches(["#ffffff", "#ffffff", "#1175bf", "#1b1d1f"], ["#131719", "#131719", "#55abf7", "#eff6fc"]),
  },
  {
    id: "brutal",
    name: ["Brutal", "حادّ"],
    blurb: [
      "Neo-brutalist: high contrast, thick dark borders, hard offset shadows, flat saturated fills.",
      "نيو-بروتالي: تباين عالٍ وحدود داكنة سميكة وظلال حادة مزاحة وألوان مسطحة مشبعة.",
    ],
    darkOnly: false,
    default: false,
    accents: [],
    font: "Rubik (Latin + Arabic)",
    swatches: swatches(["#f7f3eb", "#fffdfa", "#154de9", "#110d06"], ["#0f0d08", "#181611", "#78a2fa", "#f9f5eb"]),
  },
  {
    id: "glass",
    name: ["Glass", "زجاجي"],
    blurb: [
      "Frosted translucent surfaces over a soft colourful backdrop, with light edges. Solid fallback.",
      "أسطح شفافة مصنفرة فوق خلفية ملونة ناعمة بحواف مضيئة. مع بديل مصمت.",
    ],
    darkOnly: false,
    default: false,
    accents: [],
    font: PLEX,
    swatches: swatches(["#efeff8", "#fbfbff9e", "#674ad3", "#15151d"], ["#0c0c16", "#1c1c268c", "#a59cfe", "#f4f4fe"]),
  },
  {
    id: "clay",
    name: ["Clay", "صلصال"],
    blurb: ["Soft pastel volumes, large radii and layered inner and outer shadows. Tactile.", "كتل باستيل ناعمة وزوايا كبيرة وظلال داخلية وخارجية متراكبة. ملموس."],
    darkOnly: false,
    default: false,
    accents: [],
    font: "Readex Pro (Latin + Arabic)",
    swatches: swatches(["#ece9f9", "#f4f1ff", "#6a53bd", "#25222d"], ["#1c1827", "#242030", "#aa9df1", "#f2effe"]),
  },
  {
    id: "iron",
    name: ["Iron", "حديد"],
    blurb: [
      "Industrial steel and gunmetal, brushed surfaces, subtle bevels, strong structure, amber signal.",
      "صناعي بألوان الفولاذ والمعدن، أسطح مصقولة وحواف بارزة خفيفة وبنية قوية وإشارة كهرمانية.",
    ],
    darkOnly: false,
    default: false,
    accents: [],
    font: "IBM Plex Mono + IBM Plex Sans Arabic",
    swatches: swatches(["#d7dfe5", "#e9f2f7", "#ad6510", "#0f171d"], ["#0e1519", "#181f24", "#f49923", "#dfeef7"]),
  },
  {
    id: "desert",
    name: ["Desert", "صحراء"],
    blurb: ["Warm sand, terracotta and ochre with gentle grain. Dark variant: dune night.", "رمال دافئة وطين محروق ومغرة مع حبيبات خفيفة. النسخة الداكنة: ليل الكثبان."],
    darkOnly: false,
    default: false,
    accents: [],
    modeNames: { light: ["Dune day", "نهار الكثبان"], dark: ["Dune night", "ليل الكثبان"] },
    font: "Markazi Text (Latin + Arabic, display only)",
    swatches: swatches(["#f8eadb", "#fff5eb", "#af4d22", "#2c211b"], ["#1e130c", "#261b14", "#e08d5d", "#f4e9dd"]),
  },
  {
    id: "forest",
    name: ["Forest", "غابة"],
    blurb: ["Deep greens, moss and bark tones. Light variant: morning; dark variant: canopy.", "أخضر عميق وألوان الطحالب ولحاء الشجر. الفاتح: صباح، والداكن: ظلّة الأشجار."],
    darkOnly: false,
    default: false,
    accents: [],
    modeNames: { light: ["Morning", "صباح"], dark: ["Canopy", "ظلّة"] },
    font: PLEX,
    swatches: swatches(["#eaf3e8", "#f4fdf2", "#0f6a31", "#1a2219"], ["#0a140c", "#121c14", "#73c076", "#e6f3e8"]),
  },
  {
    id: "night",
    name: ["Night", "ليل"],
    blurb: [
      "Dark-first and low-glare: deep ink and navy with muted luminous accents. Dark only.",
      "داكن أولًا ومريح للعين: حبر عميق وكحلي مع لمسات مضيئة هادئة. داكن فقط.",
    ],
    darkOnly: true,
    default: false,
    accents: ["lagoon", "lavender", "orchid", "graphite"],
    font: PLEX,
    // Dark only: both variants show the dark palette.
    swatches: { light: NIGHT_SWATCHES, dark: NIGHT_SWATCHES },
  },
  {
    id: "action",
    name: ["Action", "حركة"],
    blurb: [
      "Energetic and high-saturation: a bold accent, punchy motion and strong calls to action.",
      "حيوي وعالي التشبع: لون مميز جريء وحركة سريعة ودعوات واضحة للفعل.",
    ],
    darkOnly: false,
    default: false,
    accents: [],
    font: "Rubik (Latin + Arabic)",
    swatches: swatches(["#f2f5fb", "#ffffff", "#0d54dc", "#0d1014"], ["#05070c", "#0b0e14", "#5f95fa", "#f5f9ff"]),
  },
  {
    id: "contrast",
    name: ["High contrast", "تباين عالٍ"],
    blurb: [
      "Accessibility theme: maximum contrast (7:1 text), strong borders everywhere, no translucency.",
      "سمة للوصول: أعلى تباين (7:1 للنص) وحدود قوية في كل مكان وبلا شفافية.",
    ],
    darkOnly: false,
    default: false,
    accents: [],
    font: PLEX,
    swatches: swatches(["#ffffff", "#ffffff", "#0039aa", "#000000"], ["#000000", "#000000", "#fedc57", "#ffffff"]),
  },
]);

export const DEFAULT_THEME = "simple";

/** Every swatch colour of the catalogue, in lower case: the only literal colours a style hook accepts. */
export const SWATCH_COLOURS: ReadonlySet<string> = new Set(
  THEMES.flatMap((t) => [...t.swatches.light, ...t.swatches.dark]).map((c) => c.toLowerCase()),
);
