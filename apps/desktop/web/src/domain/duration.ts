// Typed durations ("90", "1.5", "1:30", "1h 30m", "١ ساعة ٣٠ دقيقة") in whole seconds. A pure function
// of the text.
import { asciiDigitOf } from "./digits";

const MAX_DURATION_SECONDS = 999 * 3600;
const ARABIC_DECIMAL_SEPARATOR = 0x66b;
const PLAIN_NUMBER = /^(?:\d+(?:\.\d+)?|\.\d+)$/;
const HOURS_MINUTES = /^(\d+):([0-5]\d)$/;
const UNIT_PARTS =
  /^(?:(\d+(?:\.\d+)?|\.\d+)\s*(hours|hour|hrs|hr|h|ساعتين|ساعات|ساعة|ساعه|س))?\s*(?:(\d+)\s*(minutes|minute|mins|min|m|دقيقتين|دقائق|دقيقة|دقيقه|د))?$/;

/** Arabic-script digits and the Arabic decimal separator as ASCII. */
function asciiNumerals(s: string): string {
  let out = "";
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    const digit = asciiDigitOf(c);
    if (digit !== null) out += digit;
    else if (c === ARABIC_DECIMAL_SEPARATOR) out += ".";
    else out += s[i];
  }
  return out;
}

/**
 * A typed duration in whole seconds: minutes, H:MM, or hours and/or minutes with units; null otherwise.
 *
 * @example parseDuration("1h 30m") // 5400
 */
export function parseDuration(text: string): number | null {
  const s = asciiNumerals(text).trim().toLowerCase();
  if (s === "") return null;
  let seconds: number;
  let m: RegExpExecArray | null;
  if (PLAIN_NUMBER.test(s)) {
    seconds = Number(s) * 60;
  } else if ((m = HOURS_MINUTES.exec(s))) {
    seconds = Number(m[1]) * 3600 + Number(m[2]) * 60;
  } else if ((m = UNIT_PARTS.exec(s)) && (m[1] !== undefined || m[3] !== undefined)) {
    seconds = (m[1] === undefined ? 0 : Number(m[1]) * 3600) + (m[3] === undefined ? 0 : Number(m[3]) * 60);
  } else {
    return null;
  }
  seconds = Math.round(seconds);
  return Number.isFinite(seconds) && seconds <= MAX_DURATION_SECONDS ? seconds : null;
}
