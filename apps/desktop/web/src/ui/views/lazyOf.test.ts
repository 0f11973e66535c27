import { describe, expect, it } from "vitest";
import { lazyOf } from "./lazyOf";

describe("an index over a view's rows built on demand", () => {
  it("is built only when asked for, kept while its source stays, and built again once the source changes", () => {
    let source = ["a", "b"];
    let builds = 0;
    const index = lazyOf(
      () => source,
      (rows) => (builds++, new Map(rows.map((row, i) => [row, i]))),
    );
    expect(builds).toBe(0);
    expect(index().get("b")).toBe(1);
    expect(index().get("a")).toBe(0);
    expect(builds).toBe(1);
    source = ["c"];
    expect(index().get("c")).toBe(0);
    expect(index().has("a")).toBe(false);
    expect(builds).toBe(2);
  });
});
