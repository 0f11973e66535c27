import { describe, expect, it } from "vitest";
import { task } from "../../domain/testing/fixtures";
import type { DataState } from "../../domain/commandState";
import type { List } from "../../domain/model";
import { editTitle, patchFields } from "./interimCommands";

const list = (id: string, order: number, color: List["color"], deletedAt: string | null = null): List => ({
  id, title: id, color, order, isDefault: false, isSample: false, extra: null, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", deletedAt,
});
const state = (overrides: Partial<DataState> = {}): DataState => ({
  tasks: [task({ id: "t1", title: "Pay rent", notes: "x".repeat(20_005) }), task({ id: "gone", deletedAt: "2026-01-02T00:00:00.000Z" })],
  memberships: [],
  lists: [list("list_a", 0, "red"), list("list_old", 7, "orange", "2026-01-02T00:00:00.000Z")],
  projects: [],
  listProjects: [],
  tags: [],
  ...overrides,
});

describe("editing a title", () => {
  it.each([
    [{ taskId: "t1", field: "title", value: "  Pay the rent " }, [{ kind: "task.update", id: "t1", patch: { title: "Pay the rent" } }]],
    [{ taskId: "t1", field: "title", value: "Pay rent" }, []],
  ])("%j writes %j", (input, writes) => {
    expect(editTitle(state(), input).writes).toEqual(writes);
  });

  it.each([
    [{ taskId: "t1", field: "title", value: "   " }, "command refused: name.empty"],
    [{ taskId: "gone", field: "title", value: "x" }, "command refused: task.notFound"],
    [{ taskId: "t1", field: "notes", value: "x" }, "edits only the title"],
  ])("refuses %j", (input, message) => {
    expect(() => editTitle(state(), input)).toThrow(message);
  });
});

describe("patching fields", () => {
  it("writes the patch, with an undo only when an inverse is given", () => {
    const plain = patchFields(state(), { taskId: "t1", patch: { dueDate: "2026-12-15", dueTime: "17:00" } });
    expect(plain).toEqual({ writes: [{ kind: "task.update", id: "t1", patch: { dueDate: "2026-12-15", dueTime: "17:00" } }], events: [] });
    const undoable = patchFields(state(), { taskId: "t1", patch: { dueDate: null }, inverse: { dueDate: "2026-12-15" } });
    expect(undoable.undo?.fieldExpectations).toEqual([{ entity: "task", id: "t1", field: "dueDate", written: null }]);
  });

  it.each([
    [{ title: "x" }, "cannot patch"],
    [{}, "cannot patch"],
    [{ effort: 1.5 }, "effort"],
    [{ notes: "x".repeat(20_006) }, "too long"],
    [{ startDate: "2026-12-20", dueDate: "2026-12-15" }, "date rules"],
  ])("refuses the patch %j", (patch, message) => {
    expect(() => patchFields(state(), { taskId: "t1", patch })).toThrow(message);
  });

  it("lets notes that were already over the limit shrink", () => {
    expect(patchFields(state(), { taskId: "t1", patch: { notes: "x".repeat(20_001) } }).writes).toHaveLength(1);
  });
});
