import { describe, expect, it } from "vitest";
import { candidatePredecessors, checkDependency, linkDependency, startsBefore, unlinkDependency } from "./dependencies";
import { DependencyRefusedError } from "./errors";
import { dependencyIdOf, deterministicIdGenerator } from "./ids";
import type { Dependency } from "./model";
import { applyResult, applyUndo, task, world } from "./testing/world";

const NOW = "2025-03-10T12:00:00.000Z";
const edge = (predecessorId: string, successorId: string, deletedAt: string | null = null): Dependency => ({
  id: dependencyIdOf(predecessorId, successorId),
  predecessorId,
  successorId,
  createdAt: NOW,
  updatedAt: NOW,
  deletedAt,
});
const chain = [edge("a", "b"), edge("b", "c")];

describe("the check", () => {
  it.each([
    { predecessor: "c", successor: "a", rows: chain, result: "cycle" },
    { predecessor: "a", successor: "c", rows: chain, result: "ok" },
    { predecessor: "a", successor: "a", rows: chain, result: "self" },
    { predecessor: "a", successor: "b", rows: chain, result: "duplicate" },
    { predecessor: "c", successor: "a", rows: [edge("a", "b", NOW), edge("b", "c")], result: "ok" },
  ])("$predecessor → $successor: $result", ({ predecessor, successor, rows, result }) => {
    expect(checkDependency(rows, predecessor, successor)).toBe(result);
  });

  it("offers as predecessors every task but itself and its successors", () => {
    const tasks = ["a", "b", "c", "d"].map((id) => ({ id }));
    expect(candidatePredecessors(tasks, chain, "a").map((t) => t.id)).toEqual(["d"]);
    expect(candidatePredecessors(tasks, chain, "c").map((t) => t.id)).toEqual(["a", "b", "d"]);
  });

  it.each([
    { successor: { startDate: "2025-03-10", dueDate: null }, conflict: false },
    { successor: { startDate: "2025-03-09", dueDate: null }, conflict: true },
    { successor: { startDate: null, dueDate: "2025-03-09" }, conflict: true },
    { successor: { startDate: null, dueDate: null }, conflict: false },
  ])("a successor $successor of a predecessor due 2025-03-10: conflict $conflict", ({ successor, conflict }) => {
    expect(startsBefore({ dueDate: "2025-03-10" }, successor)).toBe(conflict);
  });
});

describe("link and unlink", () => {
  const state = world({ lists: ["list_a"], tasks: ["a", "b", "c"].map((id) => task({ id, title: id.toUpperCase() })) });

  it("refuses a cycle with dep.cycle and links the same pair under the same id again after an unlink", () => {
    let refused: unknown;
    try {
      linkDependency(state, { predecessorId: "c", successorId: "a", dependencies: chain }, NOW, deterministicIdGenerator());
    } catch (error) {
      refused = error;
    }
    expect(refused).toBeInstanceOf(DependencyRefusedError);
    expect(refused).toMatchObject({ code: "cycle", errorKey: "dep.cycle" });

    const linked = linkDependency(state, { predecessorId: "a", successorId: "b", dependencies: [] }, NOW, deterministicIdGenerator());
    expect(linked.events[0]!.row).toMatchObject({ entityId: "b", kind: "dependencyLinked", payload: { taskTitle: "B", predecessorTitle: "A" } });
    const withLink = applyResult(state, linked, NOW);
    const unlinked = unlinkDependency(withLink, { predecessorId: "a", successorId: "b", dependencies: withLink.dependencies! }, NOW, deterministicIdGenerator());
    const without = applyResult(withLink, unlinked, NOW);
    expect(without.dependencies!.filter((d) => d.deletedAt === null)).toEqual([]);
    expect(applyUndo(without, unlinked, NOW).dependencies!.map((d) => [d.id, d.deletedAt])).toEqual([[dependencyIdOf("a", "b"), null]]);
    const again = linkDependency(without, { predecessorId: "a", successorId: "b", dependencies: without.dependencies! }, NOW, deterministicIdGenerator());
    expect(again.consequences).toEqual({ dependencyId: dependencyIdOf("a", "b") });
  });
});
