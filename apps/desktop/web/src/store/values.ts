// Bind values and result cells between the page's values and the store plug-in's JSON. A value that JSON
// cannot carry faithfully is refused before anything is sent.

/** What a statement may bind. */
export type BindValue = null | undefined | boolean | number | string | bigint | Uint8Array;

/** A bind value as the plug-in reads it. */
export type WireValue = null | number | string | { bigint: string } | { bytes: number[] };

function typeNameOf(value: unknown): string {
  if (typeof value !== "object" || value === null) return typeof value;
  const name = (value as { constructor?: { name?: unknown } }).constructor?.name;
  return typeof name === "string" && name !== "" ? name : "object";
}

/**
 * The plug-in's form of one bind value: booleans as 1 or 0, big integers as {bigint}, byte arrays as
 * {bytes}. A number that is not finite is refused too, since JSON would silently turn it into NULL.
 */
export function toWireValue(value: unknown): WireValue {
  switch (typeof value) {
    case "undefined":
      return null;
    case "boolean":
      return value ? 1 : 0;
    case "string":
      return value;
    case "number":
      if (!Number.isFinite(value)) throw new TypeError(`cannot bind the number ${value}`);
      return value;
    case "bigint":
      return { bigint: value.toString(10) };
    default:
      if (value === null) return null;
      if (value instanceof Uint8Array) return { bytes: Array.from(value) };
      throw new TypeError(`cannot bind a value of type ${typeNameOf(value)}`);
  }
}

export function toWireParams(params: readonly unknown[] | undefined): WireValue[] {
  return params ? params.map(toWireValue) : [];
}

/** A result cell: {bytes: [...]} (and nothing else) is a BLOB and becomes a byte array. */
export function fromWireCell(cell: unknown): unknown {
  if (cell === null || typeof cell !== "object" || Array.isArray(cell)) return cell;
  const keys = Object.keys(cell);
  const bytes = (cell as { bytes?: unknown }).bytes;
  if (keys.length === 1 && keys[0] === "bytes" && Array.isArray(bytes)) return Uint8Array.from(bytes as number[]);
  return cell;
}
