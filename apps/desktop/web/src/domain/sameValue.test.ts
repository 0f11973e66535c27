import { describe, expect, it } from "vitest";
import { sameValue } from "./sameValue";

describe("sameValue", () => {
  it.each([
    ["keys in another order", { a: 1, b: "x" }, { b: "x", a: 1 }, true],
    ["nested arrays and objects", { tags: [{ id: "t", name: "n" }], extra: { k: [1, 2] } }, { extra: { k: [1, 2] }, tags: [{ name: "n", id: "t" }] }, true],
    ["null against null", { d: null }, { d: null }, true],
    ["another field value", { status: "done" }, { status: "open" }, false],
    ["a missing key against one holding undefined", { a: 1 }, { a: 1, b: undefined }, true],
    ["a key holding undefined against one holding null", { a: undefined }, { a: null }, false],
    ["null against an empty object", { r: null }, { r: {} }, false],
    ["an array against an object with the same keys", { t: ["x"] }, { t: { 0: "x" } }, false],
    ["arrays of another length", [1, 2], [1, 2, 3], false],
    ["items in another order", ["a", "b"], ["b", "a"], false],
    ["a number against its string", { n: 1 }, { n: "1" }, false],
  ])("%s", (_case, a, b, same) => {
    expect(sameValue(a, b)).toBe(same);
    expect(sameValue(b, a)).toBe(same);
  });
});
