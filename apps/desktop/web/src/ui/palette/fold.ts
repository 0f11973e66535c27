// Folding for search: both the query and the searched text are folded, so "احمد" finds "أحمد", "مدرسة" finds
// "مدرسه" and "cafe" finds "Café". Arabic diacritics and the tatweel are removed; the alef forms أ إ آ ٱ become
// ا, ى becomes ي and ة becomes ه; Arabic-Indic and Eastern Arabic-Indic digits become 0–9; every other
// letter is decomposed, its combining marks dropped, and lower-cased.

const ALEFS = new Set(["\u0623", "\u0625", "\u0622", "\u0671"]);
/** Harakat, the superscript alef and the Quranic annotation marks. */
const ARABIC_MARKS = /[\u0610-\u061a\u064b-\u065f\u0670\u06d6-\u06dc\u06df-\u06e8\u06ea-\u06ed]/;
const COMBINING = /\p{M}/gu;

/** One character folded (possibly to nothing). */
function foldChar(ch: string): string {
  if (ch === "\u0640" || ARABIC_MARKS.test(ch)) return "";
  if (ALEFS.has(ch)) return "\u0627";
  if (ch === "\u0649") return "\u064a";
  if (ch === "\u0629") return "\u0647";
  const code = ch.codePointAt(0)!;
  if (code >= 0x0660 && code <= 0x0669) return String(code - 0x0660);
  if (code >= 0x06f0 && code <= 0x06f9) return String(code - 0x06f0);
  if (code < 0x80) return ch.toLowerCase();
  return ch.normalize("NFD").toLowerCase().normalize("NFD").replace(COMBINING, "");
}

/**
 * The folded form of a text.
 *
 *     foldText("أحمد") === foldText("احمد") // true
 */
export function foldText(text: string): string {
  let out = "";
  for (const ch of text) out += foldChar(ch);
  return out;
}

/** A folded text with, for each of its characters, the range of the original it came from. */
export interface FoldedText {
  readonly folded: string;
  readonly from: readonly number[];
  readonly to: readonly number[];
}

export function foldWithMap(text: string): FoldedText {
  let folded = "";
  const from: number[] = [];
  const to: number[] = [];
  let index = 0;
  for (const ch of text) {
    const part = foldChar(ch);
    for (let i = 0; i < part.length; i++) {
      from.push(index);
      to.push(index + ch.length);
    }
    folded += part;
    index += ch.length;
  }
  return { folded, from, to };
}

/**
 * The range of the original text where a folded query first occurs, or null. Screens highlight it with text
 * nodes: the title before, the match and the title after.
 *
 *     matchRange("مدرسة أحمد", foldText("احمد")) // { start: 6, end: 10 }
 */
export function matchRange(text: string, foldedQuery: string): { start: number; end: number } | null {
  if (foldedQuery === "") return null;
  const map = foldWithMap(text);
  const at = map.folded.indexOf(foldedQuery);
  if (at < 0) return null;
  return { start: map.from[at]!, end: map.to[at + foldedQuery.length - 1]! };
}
