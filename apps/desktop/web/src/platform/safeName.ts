// The safe file name of an attachment: the one definition the store plug-in also follows. Both test suites read the
// same table of cases (testdata/safe-file-names.json), so the two cannot drift apart.
import { kNumber } from "../config/k";

const REFUSED = new Set(['"', "*", "/", ":", "<", ">", "?", "\\", "|"]);
const RESERVED_STEM = /^(?:CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/i;
// The white space trimmed from the end of a stem before the device-name check (the store's own set).
const WHITE_SPACE = /[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/u;

function isControl(codePoint: number): boolean {
  return codePoint <= 0x1f || (codePoint >= 0x7f && codePoint <= 0x9f);
}

function trimDotsAndSpaces(chars: string[]): void {
  while (chars.length > 0 && (chars[chars.length - 1] === "." || chars[chars.length - 1] === " ")) chars.pop();
}

function isReservedDeviceName(chars: readonly string[]): boolean {
  const dot = chars.indexOf(".");
  const stem = (dot === -1 ? chars : chars.slice(0, dot)).join("").replace(WHITE_SPACE, "");
  return RESERVED_STEM.test(stem);
}

/**
 * The name an attachment is stored under (after its id and "-"); characters are counted as code points.
 *
 *     safeFileName("con.txt")     // "_con.txt"
 *     safeFileName("a:b*c?.txt")  // "abc.txt"
 */
export function safeFileName(name: string, maxChars: number = kNumber("attachmentNameMaxChars")): string {
  // 1. drop the refused characters and control characters, then trailing dots and spaces
  const chars = [...name].filter((c) => !REFUSED.has(c) && !isControl(c.codePointAt(0)!));
  trimDotsAndSpaces(chars);
  // 2. a reserved device name gets "_" before it
  if (isReservedDeviceName(chars)) chars.unshift("_");
  // 3. too long: keep a short extension and cut the rest
  if (chars.length > maxChars) {
    const dot = chars.lastIndexOf(".");
    const extension = dot > 0 && chars.length - dot < maxChars ? chars.slice(dot) : [];
    const stem = chars.slice(0, maxChars - extension.length);
    trimDotsAndSpaces(stem);
    chars.splice(0, chars.length, ...stem, ...extension);
  }
  return chars.length === 0 ? "_" : chars.join("");
}
