import { describe, expect, it } from "vitest";
import type { Tag } from "./model";
import { normaliseTagName, resolveTag, tagIdOf } from "./tags";

const now = "2025-01-15T10:00:00.000Z";
const tag = (id: string, name: string, deletedAt: string | null = null): Tag => ({
  id,
  name,
  color: null,
  isSample: false,
  extra: null,
  updatedAt: "2024-01-01T00:00:00.000Z",
  deletedAt,
});

describe("tag names", () => {
  it("normalise width, case, Arabic marks and blanks", () => {
    expect(normaliseTagName("  Ｗｏｒｋ \t Plan ")).toBe("work plan");
    expect(normaliseTagName("مَـدرَسةٰ")).toBe("مدرسة");
    expect(() => normaliseTagName(" ـ ً ")).toThrow(new RangeError("a tag name needs at least one letter"));
  });

  it("derive the id from the SHA-256 of the normal form", () => {
    // The first 24 hex digits of SHA-256("work").
    expect(tagIdOf("Work")).toBe("tg_00e13ed7af55b27622f1d6ea");
    expect(tagIdOf(" WORK ")).toBe(tagIdOf("work"));
  });
});

describe("resolving a typed name", () => {
  it("prefers a live tag of the same normal form over reviving a deleted one", () => {
    const known = [tag("t1", "work", "2024-06-01T00:00:00.000Z"), tag("t2", "WORK ")];
    expect(resolveTag("Work", known, { now })).toEqual({ kind: "reuse", tag: known[1], ops: [] });
  });

  it("revives an exact name, else the deleted tag with the computed id", () => {
    const exact = [tag("t1", "Work", "2024-06-01T00:00:00.000Z")];
    expect(resolveTag("Work", exact, { now })).toEqual({
      kind: "revive",
      tag: { ...exact[0], deletedAt: null, updatedAt: now },
      ops: [{ kind: "tag.untombstone", id: "t1", stamp: null }],
    });
    const id = tagIdOf("work");
    const dead = [tag("other", "WORK", "2024-06-01T00:00:00.000Z"), tag(id, "work ", "2024-06-02T00:00:00.000Z")];
    expect(resolveTag("Work", dead, { now }).tag.id).toBe(id);
  });

  it("creates a tag with the computed id otherwise", () => {
    const result = resolveTag("Errand", [tag("t1", "home")], { now, color: "red" });
    expect(result).toEqual({
      kind: "create",
      tag: { id: tagIdOf("errand"), name: "Errand", color: "red", isSample: false, extra: null, updatedAt: now, deletedAt: null },
      ops: [{ kind: "tag.insert", row: result.tag }],
    });
  });
});
