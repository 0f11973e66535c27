// The page's copy of the constants document keeps every entry and whatever the page's code reads of one.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import kDocument from "../../constants/k.json";
import { pageConstants, READ_MEMBERS } from "./constantsValues";

const SRC = fileURLToPath(new URL("../src", import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? sources(join(dir, entry.name)) : /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [join(dir, entry.name)] : [],
  );
}

describe("the constants document the page carries", () => {
  it.each([
    ["a plain entry keeps its value", { pinMin: { value: 4, unit: "digits", scope: "client", pd: "PD-301", source: "PIN lock" } }, { pinMin: { value: 4 } }],
    ["a setting keeps its range", { idle: { value: 5, range: { min: 1, max: 60 }, source: "x" } }, { idle: { value: 5, range: { min: 1, max: 60 } } }],
    ["an entry without a value stays without one", { odd: { unit: "ms" } }, { odd: {} }],
    ["what is no entry object stays as it is", { flag: true, list: [1, 2] }, { flag: true, list: [1, 2] }],
  ])("%s", (_what, document, expected) => {
    expect(pageConstants(document)).toEqual(expected);
  });

  it("keeps every entry with its value and every member the page's code reads", () => {
    const cut = pageConstants(kDocument) as Record<string, Record<string, unknown>>;
    expect(Object.keys(cut)).toEqual(Object.keys(kDocument));
    for (const [name, entry] of Object.entries(kDocument as Record<string, Record<string, unknown>>)) expect(cut[name]!.value, name).toEqual(entry.value);
    const read = new Set<string>();
    for (const file of sources(SRC)) {
      const text = readFileSync(file, "utf8");
      const imported = /import\s+(\w+)\s+from\s+"[./]*constants\/k\.json"/.exec(text);
      if (!imported) continue;
      for (const match of text.matchAll(new RegExp(`\\b${imported[1]}(?:\\.\\w+|\\[[^\\]]+\\])\\.(\\w+)`, "g"))) read.add(match[1]!);
      // The reader of every name goes through its entries' values.
      for (const match of text.matchAll(/\bentries\[name\]\??\.(\w+)/g)) read.add(match[1]!);
    }
    expect(read.size).toBeGreaterThan(0);
    for (const member of read) expect(READ_MEMBERS as readonly string[]).toContain(member);
  });
});
