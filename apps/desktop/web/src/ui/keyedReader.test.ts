import { createMemo, createRoot, createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import { keyedReader } from "./keyedReader";

describe("reading one key of a changing map", () => {
  const a = { open: 1 };
  const b = { open: 2 };
  it.each<[string, Map<string, { open: number }>, string[]]>([
    ["a map with every value kept wakes no reader", new Map([["a", a], ["b", b]]), []],
    ["one value replaced wakes its reader alone", new Map([["a", a], ["b", { open: 3 }]]), ["b"]],
    ["a key gone wakes its reader", new Map([["a", a]]), ["b"]],
    ["every value replaced wakes every reader", new Map([["a", { open: 1 }], ["b", { open: 2 }]]), ["a", "b"]],
  ])("%s", (_name, next, woken) => {
    createRoot((dispose) => {
      const [source, setSource] = createSignal<ReadonlyMap<string, { open: number }>>(new Map([["a", a], ["b", b]]));
      const read = keyedReader(source);
      const runs: string[] = [];
      const seen = ["a", "b"].map((key) => createMemo(() => (runs.push(key), read(key)?.open)));
      runs.length = 0;
      setSource(next);
      expect(runs).toEqual(woken);
      expect(seen.map((value) => value())).toEqual(["a", "b"].map((key) => next.get(key)?.open));
      dispose();
    });
  });

  it("stops looking at a key once nothing reads it", () => {
    createRoot((dispose) => {
      const [source, setSource] = createSignal<ReadonlyMap<string, number>>(new Map([["a", 1]]));
      const read = keyedReader(source);
      const looked: string[] = [];
      const watched = new Proxy(new Map([["a", 2]]), { get: (map, name) => (name === "get" ? (key: string) => (looked.push(key), map.get(key)) : Reflect.get(map, name, map)) });
      createRoot((drop) => {
        createMemo(() => read("a"));
        drop();
      });
      setSource(watched);
      expect(looked).toEqual([]);
      expect(read("a")).toBe(2);
      dispose();
    });
  });
});
