import { describe, expect, it } from "vitest";
import { parseQuickAdd, type QuickAddToken } from "../../domain/quickAdd";
import { sameTokens } from "./sameTokens";

const token = (kind: QuickAddToken["kind"], raw: string, value: string | number, start = 0): QuickAddToken => ({ kind, raw, value, start, end: start + raw.length });

describe("sameTokens", () => {
  const bills = token("tag", "#bills", "bills", 4);
  const high = token("imp", "!!", 2, 10);
  it.each([
    ["a token typed on keeps its object where it moved", [bills, high], [token("imp", "!!", 2, 12), token("tag", "#bills", "bills", 20)], [high, bills]],
    ["a changed value is a new token", [high], [token("imp", "!!!", 3, 10)], [null]],
    ["the same text with another value is a new token", [token("due", "fri", "2026-01-02")], [token("due", "fri", "2026-01-09")], [null]],
    ["each shown token is kept once", [bills], [token("tag", "#bills", "bills", 0), token("tag", "#bills", "bills", 8)], [bills, null]],
    ["nothing shown keeps nothing", [], [bills], [null]],
  ] as const)("%s", (_case, shown, next, kept) => {
    const answer = sameTokens(shown, next);
    expect(answer).toEqual(next.map((t) => expect.objectContaining({ kind: t.kind, raw: t.raw, value: t.value })));
    answer.forEach((t, i) => (kept[i] === null ? expect(t).toBe(next[i]) : expect(t).toBe(kept[i])));
  });

  it("keeps every chip of a phrase while a title word is typed", () => {
    const now = Date.parse("2026-03-02T09:00:00Z");
    const before = parseQuickAdd("Pay rent tomorrow 5pm !! #bills", { now }).tokens;
    const after = sameTokens(before, parseQuickAdd("Pay the rent tomorrow 5pm !! #bills", { now }).tokens);
    expect(before.length).toBeGreaterThan(2);
    after.forEach((t, i) => expect(t).toBe(before[i]));
  });
});
