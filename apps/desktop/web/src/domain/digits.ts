// Digits typed in Arabic script: the Arabic-Indic (٠-٩) and extended Arabic-Indic (۰-۹) digits read as the
// ASCII digits 0-9, so that every number parser in the domain reads one form.

const ARABIC_INDIC_ZERO = 0x660;
const ARABIC_INDIC_NINE = 0x669;
const EXTENDED_ARABIC_INDIC_ZERO = 0x6f0;
const EXTENDED_ARABIC_INDIC_NINE = 0x6f9;
const ASCII_ZERO = 0x30;

/**
 * The ASCII digit for the character code `c` when it is an Arabic-Indic or extended Arabic-Indic digit, else
 * null.
 *
 * @example asciiDigitOf("٣".charCodeAt(0)) // "3"
 */
export function asciiDigitOf(c: number): string | null {
  if (c >= ARABIC_INDIC_ZERO && c <= ARABIC_INDIC_NINE) return String.fromCharCode(c - ARABIC_INDIC_ZERO + ASCII_ZERO);
  if (c >= EXTENDED_ARABIC_INDIC_ZERO && c <= EXTENDED_ARABIC_INDIC_NINE)
    return String.fromCharCode(c - EXTENDED_ARABIC_INDIC_ZERO + ASCII_ZERO);
  return null;
}
