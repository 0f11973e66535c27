// The constants document as the page carries it: each entry keeps what the page reads of it (its value, and the
// range a setting offers beside its default); the unit, scope, decision and source notes, three quarters of the
// document, are for its human readers and the other programs that share it. The entry module holds the document,
// so every window parsed the notes on every start.
import { readFileSync } from "node:fs";
import type { Plugin } from "vite";

/** The members of an entry that the page reads. */
export const READ_MEMBERS = ["value", "range"] as const;

/**
 * The document with every entry cut to the members the page reads; every entry stays, so a missing name still
 * fails as it would.
 *
 *     pageConstants({ pinMin: { value: 4, unit: "digits" } }) // { pinMin: { value: 4 } }
 */
export function pageConstants(document: Readonly<Record<string, unknown>>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [name, entry] of Object.entries(document)) {
    if (entry === null || typeof entry !== "object" || Array.isArray(entry)) {
      out[name] = entry;
      continue;
    }
    const kept: Record<string, unknown> = {};
    for (const member of READ_MEMBERS) if (Object.hasOwn(entry, member)) kept[member] = (entry as Record<string, unknown>)[member];
    out[name] = kept;
  }
  return out;
}

/** Loads the constants document of the build cut to what the page reads (the tests read it whole). */
export function constantsValues(): Plugin {
  return {
    name: "nimbra-constants-values",
    enforce: "pre",
    apply: "build",
    load(id) {
      if (!/[\\/]constants[\\/]k\.json$/.test(id)) return null;
      return JSON.stringify(pageConstants(JSON.parse(readFileSync(id, "utf8")) as Record<string, unknown>));
    },
  };
}
