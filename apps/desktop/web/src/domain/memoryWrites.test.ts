// A lenient apply leaves out an operation that fails, with whatever it had written or reported before failing.
import { describe, expect, it } from "vitest";
import { emptyMemoryState } from "./memoryState";
import type { Id, Tag } from "./model";
import { MemoryApply } from "./memoryApply";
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

describe("a lenient apply after a failed operation that deleted rows", () => {
  it("keeps the later operations' writes to the same table", () => {
    const context = { now: NOW, origin: "command" };
    const setup: WriteOp[] = [
      { kind: "list.insert", row: { id: "list_a", title: "A" } },
      { kind: "list.insert", row: { id: "list_b", title: "B" } },
      { kind: "task.insert", row: { id: "task_t", listId: "list_a", title: "T" } },
      { kind: "task.setLists", taskId: "task_t", listIds: ["list_a", "list_b"] },
    ];
    const before = applyInMemory(emptyMemoryState(), setup, context).state;
    // The first drops task_t from list_b, then fails on a list that does not exist: its rows come back in their order.
    const outcome = applyInMemory(
      before,
      [
        { kind: "task.setLists", taskId: "task_t", listIds: ["list_a", "list_missing"] },
        { kind: "task.insert", row: { id: "task_u", listId: "list_a", title: "U" } },
      ],
      context,
      { lenient: true },
    );
    expect(outcome.skipped.map((s) => s.index)).toEqual([0]);
    expect([...outcome.state.memberships.values()].map((m) => `${m.taskId}@${m.listId}`)).toEqual(["task_t@list_a", "task_t@list_b", "task_u@list_a"]);
    expect([...before.memberships.keys()]).toHaveLength(2);
  });
});

describe("an operation taken back", () => {
  it("puts back a row it wrote twice, and takes out a row it added and then changed", () => {
    const m = new MemoryApply(state(), state(), NOW, NOW, false);
    const rollback = m.savepoint();
    const tags = m.write("tags");
    const a = m.read("tags").get("a")!;
    tags.set("a", { ...a, name: "first" });
    tags.set("a", { ...a, name: "second" });
    tags.set("c", { ...a, id: "c" });
    tags.set("c", { ...a, id: "c", name: "c" });
    rollback();
    expect(m.state.tags.get("a")).toEqual(a);
    expect([...m.state.tags.keys()]).toEqual(["a", "b", "bad"]);
  });
});
