// Reading numbers and durations as a user types them, in either language: Arabic-Indic (٠–٩) and Eastern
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

const HOUR_UNITS = ["h", "hr", "hrs", "hour", "hours", "س", "ساعة", "ساعات", "ساعتين"];
const MINUTE_UNITS = ["m", "min", "mins", "minute", "minutes", "د", "دقيقة", "دقائق", "دقيقتين"];
const NUMBER = String.raw`(\d+(?:[.\u066b]\d+)?)`;
const unitsPattern = (units: string[]) => `(?:${units.join("|")})`;
const HOURS_AND_MINUTES = new RegExp(
  `^(?:${NUMBER}\\s*${unitsPattern(HOUR_UNITS)})?\\s*(?:(\\d+)\\s*${unitsPattern(MINUTE_UNITS)})?$`,
  "iu",
);

/**
 * A duration in seconds: a bare number of minutes, "h:mm", or hours and/or minutes with their units (English
 * or Arabic; hours may have decimals). Null when the text is none of these.
 *
 *     parseDuration("1.5 ساعة")   // 5400
 *     parseDuration("1:30")       // 5400
 */
export function parseDuration(text: string): number | null {
  const plain = parseDigits(text).trim().replace("\u066b", ".");
  if (plain === "") return null;
  if (/^\d+$/.test(plain)) return Number(plain) * 60;
  const clock = /^(\d+):([0-5]\d)$/.exec(plain);
  if (clock) return Number(clock[1]) * 3600 + Number(clock[2]) * 60;
  const match = HOURS_AND_MINUTES.exec(plain);
  if (!match || (match[1] === undefined && match[2] === undefined)) return null;
  const hours = match[1] === undefined ? 0 : Number(match[1].replace("\u066b", "."));
  const minutes = match[2] === undefined ? 0 : Number(match[2]);
  return Math.round(hours * 3600 + minutes * 60);
}
