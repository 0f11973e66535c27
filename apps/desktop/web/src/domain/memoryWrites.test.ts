// A lenient apply leaves out an operation that fails, with whatever it had written or reported before failing.
import { describe, expect, it } from "vitest";
import { copyMemoryState, emptyMemoryState, MEMORY_TABLES, type MemoryState } from "./memoryState";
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

describe("deleting subtrees after the tree changed in the same apply", () => {
  const context = { now: NOW, origin: "command" };
  // Roots r and c and x in list_a; r has the sub-task k, which has the sub-task g.
  const before = applyInMemory(
    emptyMemoryState(),
    [
      { kind: "list.insert", row: { id: "list_a", title: "A" } },
      ...["r", "c", "x"].map((id): WriteOp => ({ kind: "task.insert", row: { id: `task_${id}`, listId: "list_a", title: id } })),
      { kind: "task.insert", row: { id: "task_k", listId: "list_a", title: "k", parentId: "task_r" } },
      { kind: "task.insert", row: { id: "task_g", listId: "list_a", title: "g", parentId: "task_k" } },
    ],
    context,
  ).state;
  const del = (id: string): WriteOp => ({ kind: "task.tombstoneSubtree", rootId: `task_${id}` });

  it.each<[string, WriteOp[], string[]]>([
    ["a task moved below the root", [del("c"), { kind: "task.move", updates: [{ id: "task_x", parentId: "task_r", order: 5 }] }, del("r")], ["c", "r", "x", "k", "g"]],
    ["a sub-task inserted below the root", [del("c"), { kind: "task.insert", row: { id: "task_y", listId: "list_a", title: "y", parentId: "task_g" } }, del("r")], ["c", "r", "k", "g", "y"]],
    ["a move that failed and was taken back", [del("c"), { kind: "task.move", updates: [{ id: "task_x", parentId: "task_r", order: 5 }, { id: "task_missing", parentId: null, order: 0 }] }, del("r")], ["c", "r", "k", "g"]],
    ["a part of the subtree deleted first", [del("k"), del("r")], ["k", "g", "r"]],
    ["a sub-task moved out of the subtree", [del("c"), { kind: "task.move", updates: [{ id: "task_k", parentId: "task_x", order: 0 }] }, del("r")], ["c", "r"]],
  ])("takes along what the tree holds at its turn: %s", (_case, ops, deleted) => {
    const outcome = applyInMemory(before, ops, context, { lenient: true });
    expect(outcome.result.tombstoned.tasks).toEqual(deleted.map((id) => `task_${id}`));
    const live = [...outcome.state.tasks.values()].filter((t) => t.deletedAt === null).map((t) => t.id);
    expect(live.some((id) => deleted.includes(id.slice("task_".length)))).toBe(false);
  });
});

describe("an apply in place", () => {
  const context = { now: NOW, origin: "command" };
  // Roots r and x in list_a; r has the sub-task k.
  const before = applyInMemory(
    emptyMemoryState(),
    [
      { kind: "list.insert", row: { id: "list_a", title: "A" } },
      { kind: "task.insert", row: { id: "task_r", listId: "list_a", title: "r" } },
      { kind: "task.insert", row: { id: "task_x", listId: "list_a", title: "x" } },
      { kind: "task.insert", row: { id: "task_k", listId: "list_a", title: "k", parentId: "task_r" } },
    ],
    context,
  ).state;
  const tables = (state: MemoryState) => Object.fromEntries(MEMORY_TABLES.map((table) => [table, [...state[table].entries()]]));

  it.each<[string, WriteOp[]]>([
    ["a completion", [{ kind: "task.update", id: "task_x", patch: { status: "done" } }]],
    ["a completion and a title, one after the other", [{ kind: "task.update", id: "task_x", patch: { status: "done" } }, { kind: "task.update", id: "task_x", patch: { title: "X" } }]],
    ["a subtree deleted", [{ kind: "task.tombstoneSubtree", rootId: "task_r" }]],
    ["an update of a missing task between two", [{ kind: "task.update", id: "task_r", patch: { title: "R" } }, { kind: "task.update", id: "task_missing", patch: { title: "?" } }, { kind: "task.update", id: "task_k", patch: { title: "K" } }]],
    ["a move that failed and was taken back", [{ kind: "task.move", updates: [{ id: "task_x", parentId: "task_r", order: 5 }, { id: "task_missing", parentId: null, order: 0 }] }, { kind: "task.update", id: "task_x", patch: { title: "X" } }]],
  ])("answers what a copying apply answers: %s", (_case, ops) => {
    const copied = applyInMemory(before, ops, context, { lenient: true });
    const given = copyMemoryState(before);
    const inPlace = applyInMemory(given, ops, context, { lenient: true, inPlace: true });
    expect(tables(inPlace.state)).toEqual(tables(copied.state));
    expect(inPlace.state.nextVersionSeq).toBe(copied.state.nextVersionSeq);
    expect(inPlace.result).toEqual(copied.result);
    expect(inPlace.skipped.map((s) => s.index)).toEqual(copied.skipped.map((s) => s.index));
  });

  it("writes the tables it was given, and leaves a copying apply's state as it was", () => {
    const given = copyMemoryState(before);
    const outcome = applyInMemory(given, [{ kind: "task.update", id: "task_x", patch: { status: "done" } }], context, { inPlace: true });
    expect(outcome.state.tasks).toBe(given.tasks);
    expect(given.tasks.get("task_x")!.status).toBe("done");
    expect(before.tasks.get("task_x")!.status).toBe("todo");
  });

  it("counts positions only in a state it is given for them", () => {
    const insert: WriteOp = { kind: "task.insert", row: { id: "task_y", listId: "list_a", title: "y" } };
    expect(() => applyInMemory(copyMemoryState(before), [insert], context, { inPlace: true })).toThrow(/positions/);
    const counted = applyInMemory(copyMemoryState(before), [insert], context, { inPlace: true, counting: before });
    expect(counted.state.tasks.get("task_y")!.order).toBe(applyInMemory(before, [insert], context).state.tasks.get("task_y")!.order);
  });
});
