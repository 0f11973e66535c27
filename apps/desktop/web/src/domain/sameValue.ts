// Value equality of rows and field values as the store hands them out and commands write them: plain objects,
// arrays, strings, numbers, booleans and null. A key holding undefined counts as missing, as it would once written
// to the store as JSON.

/**
 * Whether `a` and `b` hold the same data: arrays item by item, objects by their own keys in any order.
 *
 *     sameValue({ a: 1, tags: ["x"] }, { tags: ["x"], a: 1 })   // true
 */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  const keysOf = (value: Record<string, unknown>) => Object.keys(value).filter((key) => value[key] !== undefined);
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = keysOf(left);
  if (keys.length !== keysOf(right).length) return false;
  for (const key of keys) {
    if (!Object.prototype.hasOwnProperty.call(right, key) || !sameValue(left[key], right[key])) return false;
  }
  return true;
}
