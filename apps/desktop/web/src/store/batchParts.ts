// Cutting a batch into parts that each fit one bridge message. Parts keep the statements' order and their
// group numbers; the plug-in joins them again before anything runs.

/** 4 MiB less a margin for the message around the statements. */
export const PART_BUDGET_BYTES = 4 * 1024 * 1024 - 1024;

/** Length of a text in UTF-8 bytes, without encoding it. */
export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) continue;
    if (unit < 0x800) bytes += 1;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      // A surrogate pair is four bytes for two code units.
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 2;
        i++;
      } else bytes += 2;
    } else bytes += 2;
  }
  return bytes;
}

/**
 * Splits statements into parts of at most `budget` bytes of JSON each (a statement counts its JSON text
 * plus one). A statement larger than the budget travels alone.
 *
 * @example
 *   cutIntoParts(statements).length === 1  // everything fits one "batch" call
 */
export function cutIntoParts<T>(statements: readonly T[], budget: number = PART_BUDGET_BYTES): T[][] {
  const limit = Math.max(1, budget);
  const parts: T[][] = [];
  let current: T[] = [];
  let size = 0;
  for (const statement of statements) {
    const bytes = utf8Length(JSON.stringify(statement)) + 1;
    if (current.length > 0 && size + bytes > limit) {
      parts.push(current);
      current = [];
      size = 0;
    }
    current.push(statement);
    size += bytes;
  }
  if (current.length > 0) parts.push(current);
  return parts;
}
