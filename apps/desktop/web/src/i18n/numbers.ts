// Reading numbers as a user types them (durations are read by the quick-add parser's reader), in either language: Arabic-Indic (٠–٩) and Eastern
// Arabic-Indic (۰–۹) digits count as 0–9, "," "٬" and spaces group thousands, "٫" is the decimal mark.

const ARABIC_INDIC_ZERO = 0x0660;
const EASTERN_ARABIC_INDIC_ZERO = 0x06f0;

/**
 * The text with every Arabic-Indic digit turned into its ASCII digit.
 *
 *     parseDigits("١٢")   // "12"
 */
export function parseDigits(text: string): string {
  return text.replace(/[\u0660-\u0669\u06f0-\u06f9]/g, (digit) => {
    const code = digit.charCodeAt(0);
    return String(code >= EASTERN_ARABIC_INDIC_ZERO ? code - EASTERN_ARABIC_INDIC_ZERO : code - ARABIC_INDIC_ZERO);
  });
}

/**
 * A number typed in a number field, or null when the text is no number.
 *
 *     parseNumber("١٬٢٠٠")   // 1200
 *     parseNumber("1,5x")     // null
 */
export function parseNumber(text: string): number | null {
  const plain = parseDigits(text)
    .trim()
    .replace(/[,\u066c \u00a0\u202f]/g, "")
    .replace("\u066b", ".");
  if (!/^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/.test(plain)) return null;
  return Number(plain);
}
