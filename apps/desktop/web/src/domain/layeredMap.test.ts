import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";
import { changedKeys, LayeredMap, LAYER_MAX, noteReplaced, notedReplacements, removedInPlace, replacedInPlace } from "./layeredMap";

describe("a map with values replaced and keys removed", () => {
  const base = new Map(Array.from({ length: 4 * LAYER_MAX }, (_, i) => [`k${i}`, i]));
  const plain = (map: ReadonlyMap<string, number>) => ({ entries: [...map], keys: [...map.keys()], size: map.size });

  it.each<[string, number, number]>([
    ["a few changes, kept as a layer", 3, 2],
    ["many changes, folded into a map of their own", LAYER_MAX, LAYER_MAX],
  ])("answers as a plain map with the same changes: %s", (_, replacedCount, removedCount) => {
    const changes = new Map(Array.from({ length: replacedCount }, (_, i) => [`k${2 * i}`, -i]));
    const removed = new Set(Array.from({ length: removedCount }, (_, i) => `k${2 * i + 1}`));
    const expected = new Map(base);
    for (const key of removed) expected.delete(key);
    for (const [key, value] of changes) expected.set(key, value);
    // In two steps, so that a layer is laid over a layer.
    const half = new Map([...changes].slice(0, replacedCount >> 1));
    const rest = new Map([...changes].slice(replacedCount >> 1));
    const map = LayeredMap.over(LayeredMap.over(base, half, new Set([...removed].slice(0, 1))), rest, new Set([...removed].slice(1)));
    expect(plain(map)).toEqual(plain(expected));
    expect(map.get("k1")).toBeUndefined();
    expect(map.has("k1")).toBe(false);
    expect(map.get("k0")).toBe(-0);
    expect([...base.keys()].length).toBe(4 * LAYER_MAX);
  });

  it("forgets a replaced value whose key a later layer removes", () => {
    const map = LayeredMap.over(LayeredMap.over(base, new Map([["k5", 5000]])), new Map(), new Set(["k5"]));
    expect(map.get("k5")).toBeUndefined();
    expect(map.size).toBe(base.size - 1);
    expect([...map.values()]).not.toContain(5000);
  });
});

describe("rows left out of an array", () => {
  const [a, b, c, d] = [{ id: "a" }, { id: "b" }, { id: "c" }, { id: "d" }];
  it.each<[string, object[], object[], number, number[] | null]>([
    ["one in the middle", [a, b, c], [a, c], 10, [1]],
    ["the first and the last", [a, b, c, d], [b, c], 10, [0, 3]],
    ["none", [a, b], [a, b], 10, null],
    ["one replaced as well", [a, b, c], [a, { id: "c" }], 10, null],
    ["the order changed", [a, b, c], [c, a], 10, null],
    ["one added", [a, b], [a, b, c], 10, null],
    ["more than the most", [a, b, c, d], [a], 2, null],
  ])("%s", (_, before, after, max, expected) => {
    expect(removedInPlace(before, after, max)).toEqual(expected);
  });
});

describe("rows replaced in their places, as their makers noted them", () => {
  const [a, b, c, d] = [{ id: "a" }, { id: "b" }, { id: "c" }, { id: "d" }];
  const idOf = (row: { id: string }) => row.id;
  /** `rows` with the rows at `at` replaced by copies, noted. */
  const replaced = (rows: readonly { id: string }[], at: number[]) => {
    const out = rows.slice();
    for (const i of at) out[i] = { ...rows[i]! };
    noteReplaced(rows, out, at);
    return out;
  };

  it("keeps alive only the last few arrays of a long chain of notes, which walks still follow", async () => {
    setFlagsFromString("--expose-gc");
    const collect = runInNewContext("gc") as () => void;
    const made: WeakRef<object>[] = [];
    let rows: readonly { id: string }[] = [a, b, c, d];
    for (let i = 0; i < 40; i++) {
      const next = replaced(rows, [i % 4]);
      made.push(new WeakRef(rows));
      rows = next;
    }
    // Weak references hold their targets until the current turn ends.
    await new Promise((resolve) => setTimeout(resolve, 0));
    collect();
    expect(made.slice(0, 30).filter((ref) => ref.deref() !== undefined)).toEqual([]);
    const kept = made.slice(-3).map((ref) => ref.deref() as readonly { id: string }[] | undefined);
    expect(kept.every((array) => array !== undefined)).toBe(true);
    expect(notedReplacements(kept[0]!, rows)).toEqual([1, 2, 3]);
  });

  it("finds the positions a chain of notes names, and only those that changed", () => {
    const base = [a, b, c, d];
    const once = replaced(base, [2]);
    const twice = replaced(once, [0, 2]);
    expect(notedReplacements(base, twice)).toEqual([0, 2]);
    expect(replacedInPlace(base, twice, idOf, 10)).toEqual([0, 2]);
    // A note that names a row put back as it was reads as no change there.
    const same = base.slice();
    noteReplaced(base, same, [1]);
    expect(replacedInPlace(base, same, idOf, 10)).toEqual([]);
  });

  it("follows two arrays made from one array back to it, as a confirmed write and its optimistic twin are", () => {
    const base = [a, b, c, d];
    const optimistic = replaced(base, [1]);
    const confirmed = replaced(replaced(base, [1]), [3]);
    expect(notedReplacements(optimistic, confirmed)).toEqual([1, 3]);
    expect(replacedInPlace(optimistic, confirmed, idOf, 10)).toEqual([1, 3]);
    // Two arrays whose chains never meet are compared row by row.
    expect(notedReplacements(replaced([a, b, c, d], [0]), confirmed)).toBeNull();
  });

  it.each<[string, () => [object[], object[]]]>([
    ["an array nobody noted", () => [[a, b], [a, { id: "b" }]]],
    ["a note from another array of the same rows", () => [[a, b], replaced([a, b], [0])]],
    ["a chain longer than is followed", () => {
      const base = [a, b];
      let rows: { id: string }[] = base;
      for (let i = 0; i < 8; i++) rows = replaced(rows, [i % 2]);
      return [base, rows];
    }],
  ])("answers no note for %s, and the rows are compared instead", (_, arrays) => {
    const [before, after] = arrays();
    expect(notedReplacements(before, after)).toBeNull();
    expect(replacedInPlace(before as { id: string }[], after as { id: string }[], idOf, 10)).toEqual(
      before.flatMap((row, i) => (row === after[i] ? [] : [i])),
    );
  });

  it("still refuses a noted position whose id moved, or more changes than the most", () => {
    const base = [a, b, c];
    const moved = base.slice();
    moved[1] = d;
    noteReplaced(base, moved, [1]);
    expect(replacedInPlace(base, moved, idOf, 10)).toBeNull();
    expect(replacedInPlace(base, replaced(base, [0, 1, 2]), idOf, 2)).toBeNull();
  });
});

describe("the keys that changed between two maps", () => {
  const base = new Map(Array.from({ length: 4 * LAYER_MAX }, (_, i) => [`k${i}`, i]));
  const one = LayeredMap.over(base, new Map([["k1", -1]]), new Set(["k2"]));
  const two = LayeredMap.over(one, new Map([["k3", -3]]));

  it.each<[string, ReadonlyMap<string, number>, ReadonlyMap<string, number>, string[] | null]>([
    ["the same map", one, one, []],
    ["a layer over the map", base, one, ["k1", "k2"]],
    ["a layer over a layer", one, two, ["k1", "k2", "k3"]],
    ["back from a later layer to an earlier one", two, one, ["k1", "k2", "k3"]],
    ["a map built afresh", one, new Map(one), null],
    ["a map unrelated to the earlier one", new Map(base), one, null],
    ["a layer folded into a map of its own", base, LayeredMap.over(base, new Map(Array.from({ length: LAYER_MAX + 1 }, (_, i) => [`k${i}`, 0]))), null],
  ])("names every key whose value may differ: %s", (_, before, after, expected) => {
    const keys = changedKeys(before, after);
    expect(keys === null ? null : [...keys].sort()).toEqual(expected);
    if (keys === null) return;
    for (const [key, value] of after) if (!keys.has(key)) expect(before.get(key)).toBe(value);
  });
});

describe("bulk changes over a big map", () => {
  it("keeps a second deletion of hundreds of keys as a layer, not a copy of the whole map", () => {
    const base = new Map(Array.from({ length: 20_000 }, (_, i) => [`k${i}`, i]));
    const gone = (from: number) => new Set(Array.from({ length: 200 }, (_, i) => `k${from + i}`));
    const first = LayeredMap.over(base, new Map(), gone(0));
    const second = LayeredMap.over(first, new Map([["k500", -1]]), gone(1000));
    expect(second).toBeInstanceOf(LayeredMap);
    expect([...changedKeys(base, second)!].sort()).toEqual([...gone(0), ...gone(1000), "k500"].sort());
    expect(second.size).toBe(base.size - 400);
    expect(second.get("k0")).toBeUndefined();
    expect(second.get("k1000")).toBeUndefined();
    expect(second.get("k500")).toBe(-1);
    expect(second.get("k1200")).toBe(1200);
  });
});
