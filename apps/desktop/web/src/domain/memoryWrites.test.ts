// A lenient apply leaves out an operation that fails, with whatever it had written or reported before failing.
import { describe, expect, it } from "vitest";
import { emptyMemoryState } from "./memoryState";
import type { Id, Tag } from "./model";
import { applyInMemory } from "./memoryWrites";
import type { WriteOp } from "./writeOps";

const NOW = "2025-06-01T09:00:00.000Z";

/** Tags "a" and "b", and "bad", whose stored updatedAt is no instant: its tombstone reports it, then fails. */
function state() {
  const s = emptyMemoryState();
  const tag = (id: Id, updatedAt: string): Tag => ({ id, name: id, color: null, isSample: false, extra: null, updatedAt, deletedAt: null });
  for (const [id, updatedAt] of [["a", "2025-01-01T00:00:00.000Z"], ["b", "2025-01-01T00:00:00.000Z"], ["bad", "not a time"]]) s.tags.set(id!, tag(id!, updatedAt!));
  return s;
}

const tombstone = (id: Id): WriteOp => ({ kind: "tag.tombstone", id });

describe("a lenient apply", () => {
  it.each([
    ["alone", ["bad"], {}, [0]],
    ["after another", ["a", "bad"], { tags: ["a"] }, [1]],
    ["between two others", ["a", "bad", "b"], { tags: ["a", "b"] }, [1]],
  ])("reports no tombstone of a failed operation %s", (_case, ids, tombstoned, skipped) => {
    const outcome = applyInMemory(state(), ids.map(tombstone), { now: NOW, origin: "command" }, { lenient: true });
    expect(outcome.result.tombstoned).toEqual(tombstoned);
    expect(outcome.skipped.map((s) => s.index)).toEqual(skipped);
    expect(outcome.state.tags.get("bad")!.deletedAt).toBeNull();
  });
});
