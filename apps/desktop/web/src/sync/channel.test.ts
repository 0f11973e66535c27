// Push body sizes and the per-store queue, without a store.
import { describe, expect, it } from "vitest";
import type { SqlExecutor } from "../store/executor";
import { fittingPrefix, runQueued, utf8Size } from "./channel";
import type { ChangeRecord } from "./wire";

describe("push bodies", () => {
  it.each([
    ["ascii", "abc", 3],
    ["two-byte", "é", 2],
    ["Arabic", "م", 2],
    ["three-byte", "€", 3],
    ["a surrogate pair", "😀", 4],
    ["a lone high surrogate", "\ud83d", 3],
    ["a lone low surrogate before text", "\ude00a", 4],
  ])("counts %s as UTF-8", (_name, text, size) => {
    expect(utf8Size(text)).toBe(size);
    if (!/[\ud800-\udfff]/.test(text)) expect(size).toBe(new TextEncoder().encode(text).length);
  });

  it("keeps the longest prefix whose body fits, and at least one change", () => {
    const change = (name: string): ChangeRecord => ({ entity: "tag", id: "g", op: "put", data: { name }, updatedAt: "x", origin: "o" });
    const one = utf8Size(JSON.stringify(change("a")));
    const three = [change("a"), change("b"), change("c")];
    // {"changes":[]} is 14 bytes; each change after the first adds a comma
    expect(fittingPrefix(three, 14 + 3 * one + 2)).toBe(3);
    expect(fittingPrefix(three, 14 + 3 * one + 1)).toBe(2);
    expect(fittingPrefix(three, 14 + 2 * one + 1)).toBe(2);
    expect(fittingPrefix(three, 10)).toBe(1);
    expect(JSON.stringify({ changes: three }).length).toBe(14 + 3 * one + 2);
  });
});

describe("the store queue", () => {
  it("runs work on one store in order and goes on after a failure", async () => {
    const store = {} as SqlExecutor;
    const order: string[] = [];
    const slow = runQueued(store, async () => {
      await new Promise((done) => setTimeout(done, 30));
      order.push("first");
      throw new Error("failed");
    });
    const next = runQueued(store, async () => void order.push("second"));
    await expect(slow).rejects.toThrow("failed");
    await next;
    expect(order).toEqual(["first", "second"]);
  });
});
