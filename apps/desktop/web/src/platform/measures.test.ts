import { describe, expect, it } from "vitest";
import { measureSince } from "./measures";

describe("query measures", () => {
  it("stay bounded over a long session and always hold the latest one", () => {
    const name = "ui:test-query";
    let latest = 0;
    for (let i = 0; i < 1_000; i++) {
      latest = performance.now();
      measureSince(name, latest);
      const entries = performance.getEntriesByName(name);
      expect(entries.length).toBeLessThanOrEqual(100);
      expect(entries.at(-1)!.startTime).toBe(latest);
    }
    performance.clearMeasures(name);
  });
});
