// The program's tunable numbers, read by name from the shared constants document. A name the document
// lacks is a programming error and fails loudly, naming the key.
import kDocument from "../../../constants/k.json";

export type KDocument = typeof kDocument;
export type KName = keyof KDocument & string;

interface KEntry {
  readonly value: unknown;
}

const entries = kDocument as unknown as Readonly<Record<string, KEntry | undefined>>;

function missing(name: string, path: readonly string[]): Error {
  const key = path.length > 0 ? `${name}.${path.join(".")}` : name;
  return new Error(`K.${key} is missing from k.json`);
}

/** The raw value of an entry, as the document holds it. */
export function kValue<N extends KName>(name: N): KDocument[N]["value"] {
  const entry = entries[name];
  if (!entry || !("value" in entry)) throw missing(name, []);
  return entry.value as KDocument[N]["value"];
}

/** The number held by an entry; anything else is fatal. */
export function kNumber(name: KName): number {
  const value = entries[name]?.value;
  if (typeof value !== "number") throw missing(name, []);
  return value;
}

/** The number found by following member names from an entry's value. */
export function kNumberAt(name: KName, path: readonly string[]): number {
  let value: unknown = entries[name]?.value;
  for (const member of path) {
    value =
      value !== null && typeof value === "object" && !Array.isArray(value)
        ? (value as Record<string, unknown>)[member]
        : undefined;
  }
  if (typeof value !== "number") throw missing(name, path);
  return value;
}
