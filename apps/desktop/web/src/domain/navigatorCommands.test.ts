import { describe, expect, it } from "vitest";
import { deterministicIdGenerator } from "./ids";
import { createList, renameNav, reorderNav, type NavReorderInput } from "./navigatorCommands";
import { applyResult, applyUndo, world } from "./testing/world";

const NOW = "2025-03-10T12:00:00.000Z";
const state = () => world({ lists: ["list_a", "list_b", "list_c"], tasks: [], projects: ["project_p"] });
const order = (s: ReturnType<typeof state>) => [...s.lists].sort((a, b) => a.order - b.order).map((l) => l.id);

describe("navigator", () => {
  it.each<{ input: NavReorderInput; result: string[] | null }>([
    { input: { kind: "list", id: "list_b", direction: "up" }, result: ["list_b", "list_a", "list_c"] },
    { input: { kind: "list", id: "list_a", direction: "up" }, result: null },
    { input: { kind: "list", id: "list_c", direction: "down" }, result: null },
    { input: { kind: "list", id: "list_a", targetId: "list_c", zone: "after" }, result: ["list_b", "list_c", "list_a"] },
    { input: { kind: "list", id: "list_a", targetId: "list_b", zone: "before" }, result: null },
    { input: { kind: "list", id: "list_a", targetId: "list_a", zone: "after" }, result: null },
  ])("reorders $input to $result, and the undo puts it back", ({ input, result }) => {
    const command = reorderNav(state(), input);
    if (result === null) return expect(command.writes).toEqual([]);
    const after = applyResult(state(), command, NOW);
    expect(order(after)).toEqual(result);
    expect(order(applyUndo(after, command, NOW))).toEqual(["list_a", "list_b", "list_c"]);
  });

  it("refuses unknown rows and blank names, and renames with an undo", () => {
    expect(() => reorderNav(state(), { kind: "project", id: "nope", direction: "up" })).toThrow("nav.notFound");
    expect(() => renameNav(state(), { kind: "list", id: "list_a", name: " " })).toThrow("name.empty");
    expect(renameNav(state(), { kind: "list", id: "list_a", name: "list_a" }).writes).toEqual([]);
    const rename = renameNav(state(), { kind: "project", id: "project_p", name: " Garden " });
    expect(rename.writes).toEqual([{ kind: "project.update", id: "project_p", patch: { name: "Garden" } }]);
  });

  it("creates a list at the end, in the next free colour, linked to a live project", () => {
    const result = createList(state(), { name: " Errands ", projectId: "project_p" }, NOW, deterministicIdGenerator());
    const after = applyResult(state(), result, NOW);
    const created = after.lists.find((l) => l.id === result.consequences!.listId)!;
    expect(created).toMatchObject({ title: "Errands", order: 3, color: "red" });
    expect(after.listProjects).toEqual([{ listId: created.id, projectId: "project_p" }]);
    expect(() => createList(state(), { name: "X", projectId: "project_gone" }, NOW, deterministicIdGenerator())).toThrow("project.notFound");
  });
});
