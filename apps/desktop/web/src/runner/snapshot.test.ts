import { describe, expect, it } from "vitest";
import { task } from "../domain/testing/fixtures";
import type { WriteOp } from "../domain/writeOps";
import { allowsPartialReload, partsToReload } from "./reloadParts";
import { emptySnapshot, optimisticSnapshot, taskCreatingPart, type PendingEntry, type Snapshot } from "./snapshot";
import { isUndoKey } from "./undoKey";

const NOW = "2025-03-01T09:00:00.000Z";

function snapshot(): Snapshot {
  return {
    ...emptySnapshot(),
    lists: [
      { id: "list_a", title: "A", color: null, order: 0, isDefault: false, isSample: false, extra: null, createdAt: NOW, updatedAt: NOW, deletedAt: null },
      { id: "list_b", title: "B", color: null, order: 1, isDefault: false, isSample: false, extra: null, createdAt: NOW, updatedAt: NOW, deletedAt: null },
    ],
    tasks: [task({ id: "a1", listId: "list_a" }), task({ id: "b1", listId: "list_b" })],
    memberships: [
      { taskId: "a1", listId: "list_a", order: 0 },
      { taskId: "b1", listId: "list_b", order: 0 },
    ],
    tags: [{ id: "tg_z", name: "zeta", color: null, isSample: false, extra: null, updatedAt: NOW, deletedAt: null }],
  };
}

const entry = (seq: number, writes: PendingEntry["writes"]): PendingEntry => ({ seq, patches: [], writes, now: NOW });

describe("the optimistic view", () => {
  it("places a new task after its list's last task, skips what cannot apply and lays typed text over", () => {
    const base = snapshot();
    const view = optimisticSnapshot(
      base,
      [
        entry(1, [
          { kind: "task.insert", row: { id: "a2", listId: "list_a", title: "New" } },
          { kind: "task.update", id: "missing", patch: { title: "skipped" } },
          { kind: "tag.insert", row: { id: "tg_a", name: "alpha", color: null, isSample: false, extra: null, updatedAt: NOW, deletedAt: null } },
          { kind: "taskTag.set", taskId: "a2", tagIds: ["tg_z", "tg_a"] },
        ]),
        entry(2, [{ kind: "task.tombstoneSubtree", rootId: "b1" }]),
      ],
      new Map([["task:a1:title", { write: { entity: "task", entityId: "a1", field: "title", value: "Typed" }, seq: 3 }]]),
    );
    expect(view.tasks.map((t) => [t.id, t.title, t.deletedAt])).toEqual([
      ["a1", "Typed", null],
      ["a2", "New", null],
      ["b1", "b1", NOW],
    ]);
    expect(view.tasks[1]!.tags.map((t) => t.name)).toEqual(["alpha", "zeta"]);
    expect(view.memberships).toContainEqual({ taskId: "a2", listId: "list_a", order: 1 });
    // Rows nothing touched are the base's own objects.
    expect(optimisticSnapshot(base, [entry(1, [{ kind: "task.update", id: "a1", patch: { title: "x" } }])]).tasks[1]).toBe(base.tasks[1]);
  });

  it("places new tasks of several lists after each list's last task in the order written, those of a list without tasks last", () => {
    const base = { ...snapshot(), lists: [...snapshot().lists, { ...snapshot().lists[0]!, id: "list_c", order: 2 }] };
    const inserts = entry(
      1,
      (["c1:list_c", "b2:list_b", "a2:list_a", "b3:list_b", "a3:list_a"] as const).map((pair) => {
        const [id, listId] = pair.split(":") as [string, string];
        return { kind: "task.insert" as const, row: { id, listId, title: id } };
      }),
    );
    expect(optimisticSnapshot(base, [inserts]).tasks.map((t) => t.id)).toEqual(["a1", "a2", "a3", "b1", "b2", "b3", "c1"]);
    // An entry that only creates tasks shows whole before its commit.
    expect(taskCreatingPart(inserts)).toBe(inserts);
  });

  it.each<[string, PendingEntry[]]>([
    ["a completion", [entry(1, [{ kind: "task.update", id: "a1", patch: { status: "done", completedAt: NOW } }])]],
    [
      "two edits of one task in two entries, one of them a patch",
      [{ ...entry(1, [{ kind: "task.update", id: "b1", patch: { title: "first" } }]), patches: [{ entity: "task", id: "b1", patch: { notes: "n" } }] }, entry(2, [{ kind: "task.update", id: "b1", patch: { dueDate: "2025-03-04" } }])],
    ],
    ["a sample task the user touches", [entry(1, [{ kind: "task.update", id: "s1", patch: { title: "mine now" } }])]],
    [
      "what cannot apply: a stale guard, a missing task, a refused field, a time without a date",
      [
        entry(1, [
          { kind: "task.update", id: "a1", patch: { title: "stale" }, guard: "2020-01-01T00:00:00.000Z" },
          { kind: "task.update", id: "missing", patch: { title: "x" } },
          { kind: "task.update", id: "b1", patch: { listId: "list_a" } },
          { kind: "task.update", id: "b1", patch: { dueTime: "09:00" } },
          { kind: "task.update", id: "b1", patch: { title: "kept" } },
        ]),
      ],
    ],
    [
      "a deletion: the subtree's live tasks, a sub-task deleted before kept as it was, its reminders",
      [entry(1, [{ kind: "task.tombstoneSubtree", rootId: "a1" }, { kind: "reminder.remove", taskId: "a1" }, { kind: "reminder.remove", taskId: "c1" }])],
    ],
    [
      "a sub-task deleted, then its root after a completion, and a root that is not there",
      [
        entry(1, [{ kind: "task.tombstoneSubtree", rootId: "c1" }]),
        entry(2, [{ kind: "task.update", id: "a1", patch: { status: "done", completedAt: NOW } }, { kind: "task.tombstoneSubtree", rootId: "a1" }]),
        entry(3, [{ kind: "task.tombstoneSubtree", rootId: "missing" }]),
      ],
    ],
  ])("changes task fields in place as a full apply would: %s", (_name, pending) => {
    const base = {
      ...snapshot(),
      tasks: [
        ...snapshot().tasks,
        task({ id: "s1", listId: "list_b", isSample: true }),
        task({ id: "c1", listId: "list_a", parentId: "a1" }),
        task({ id: "c2", listId: "list_a", parentId: "c1" }),
        task({ id: "c3", listId: "list_a", parentId: "a1", deletedAt: "2025-01-01T00:00:00.000Z" }),
      ],
    };
    const typed = new Map([["task:s1:notes", { write: { entity: "task" as const, entityId: "s1", field: "notes", value: "typed" }, seq: 9 }]]);
    // An operation on no row of the snapshot's tasks sends the same entries through the full apply of every table.
    const full = [...pending, entry(99, [{ kind: "list.update", id: "missing", patch: { title: "x" } }])];
    expect(optimisticSnapshot(base, pending, typed)).toEqual(optimisticSnapshot(base, full, typed));
    const view = optimisticSnapshot(base, pending);
    expect(view).toEqual(optimisticSnapshot(base, full));
    const below = (id: string): string[] => base.tasks.filter((t) => t.parentId === id).flatMap((t) => [t.id, ...below(t.id)]);
    const named = new Set(pending.flatMap((e) => e.writes.flatMap((op) => (op.kind === "task.update" ? [op.id] : op.kind === "task.tombstoneSubtree" ? [op.rootId, ...below(op.rootId)] : []))));
    for (const [i, row] of base.tasks.entries()) if (!named.has(row.id)) expect(view.tasks[i]).toBe(row);
  });

  it("hands out the tasks of an earlier view again only where they are what the entries make of the base", () => {
    const base = snapshot();
    const done = entry(1, [{ kind: "task.update", id: "a1", patch: { status: "done", completedAt: NOW } }]);
    const titled = entry(2, [{ kind: "task.update", id: "b1", patch: { title: "renamed" } }]);
    const both = optimisticSnapshot(base, [done, titled]);
    // The base after the first entry's commit: the stored row of a1 in its place.
    const committed = { ...base, tasks: [both.tasks[0]!, base.tasks[1]!] };
    const cases: [string, Snapshot, PendingEntry[], readonly Snapshot["tasks"][number][], boolean][] = [
      ["the same entries over the same base", base, [done, titled], both.tasks, true],
      ["the entries left over the base that took in the first one", committed, [titled], both.tasks, true],
      ["an entry the earlier view does not show", base, [done, titled], optimisticSnapshot(base, [done]).tasks, false],
      ["a row the entries do not name that differs from the base", base, [done], both.tasks, false],
      ["a row that holds other data", base, [done, titled], [both.tasks[0]!, { ...both.tasks[1]!, title: "typed" }], false],
      ["rows of another length", base, [done, titled], [...both.tasks, base.tasks[0]!], false],
    ];
    for (const [name, over, pending, shown, reused] of cases) {
      const view = optimisticSnapshot(over, pending, new Map(), shown);
      expect(view, name).toEqual(optimisticSnapshot(over, pending));
      expect(view.tasks === shown, name).toBe(reused);
    }
  });

  const insert = (id: string, listId: string, more: Partial<Extract<WriteOp, { kind: "task.insert" }>["row"]> = {}, listOrder?: number): WriteOp => ({
    kind: "task.insert",
    row: { id, listId, title: id, ...more },
    ...(listOrder !== undefined ? { listOrder } : {}),
  });

  it.each<[string, PendingEntry[]]>([
    ["new tasks of several lists, one of a list without tasks", [entry(1, [insert("n1", "list_b"), insert("n2", "list_a"), insert("n3", "list_c"), insert("n4", "list_b")])]],
    [
      "sub-tasks of a stored task, of a sample task and of a task inserted before them",
      [entry(1, [insert("n1", "list_a", { parentId: "a1" }), insert("n2", "list_b", { parentId: "s1" }), insert("n3", "list_a"), insert("n4", "list_a", { parentId: "n3" })])],
    ],
    [
      "positions counted on across entries, after deleted tasks, with given orders and list orders",
      [
        entry(1, [insert("n1", "list_a"), insert("n2", "list_a", { order: 7 }), insert("n3", "list_a", {}, 3)]),
        entry(2, [insert("n4", "list_a"), insert("n5", "list_a", { parentId: "a1" }), insert("n6", "list_a", { parentId: "a1" })]),
        entry(3, [insert("n7", "list_a")]),
      ],
    ],
    [
      "what cannot apply: a stored id, an id inserted before, a missing list, a missing parent, a time without a date",
      [
        entry(1, [insert("a1", "list_a"), insert("n1", "list_a"), insert("n1", "list_b"), insert("n2", "list_x"), insert("n3", "list_a", { parentId: "gone" })]),
        entry(2, [insert("n4", "list_a", { dueTime: "09:00" }), insert("n5", "list_b", { dueDate: "2025-03-04", dueTime: "09:00" })]),
      ],
    ],
    ["a new task that a stored membership already names", [entry(1, [insert("m1", "list_b")])]],
  ])("shows new tasks as a full apply would: %s", (_name, pending) => {
    const base = {
      ...snapshot(),
      lists: [...snapshot().lists, { ...snapshot().lists[0]!, id: "list_c", order: 2 }],
      tasks: [
        ...snapshot().tasks,
        task({ id: "s1", listId: "list_b", isSample: true }),
        task({ id: "c1", listId: "list_a", parentId: "a1" }),
        task({ id: "d1", listId: "list_a", deletedAt: "2025-01-01T00:00:00.000Z" }),
        task({ id: "c3", listId: "list_a", parentId: "a1", deletedAt: "2025-01-01T00:00:00.000Z" }),
      ],
      memberships: [...snapshot().memberships, { taskId: "m1", listId: "list_a", order: 5 }, { taskId: "d1", listId: "list_a", order: 9 }],
    };
    const typed = new Map([["task:n1:title", { write: { entity: "task" as const, entityId: "n1", field: "title", value: "typed" }, seq: 9 }]]);
    // An operation on no row of the snapshot's tasks sends the same entries through the full apply of every table.
    const full = [...pending, entry(99, [{ kind: "list.update", id: "missing", patch: { title: "x" } }])];
    expect(optimisticSnapshot(base, pending, typed)).toEqual(optimisticSnapshot(base, full, typed));
    const view = optimisticSnapshot(base, pending);
    expect(view).toEqual(optimisticSnapshot(base, full));
    const parents = new Set(pending.flatMap((e) => e.writes.flatMap((op) => (op.kind === "task.insert" && op.row.parentId ? [op.row.parentId] : []))));
    for (const row of base.tasks) if (!parents.has(row.id)) expect(view.tasks.find((t) => t.id === row.id)).toBe(row);
  });

  it("shows before their commit only the changes that create tasks", () => {
    const creating = taskCreatingPart(
      entry(1, [
        { kind: "task.insert", row: { id: "n1", listId: "list_a", title: "New" } },
        { kind: "task.update", id: "n1", patch: { dueDate: "2025-03-02" } },
        { kind: "task.update", id: "a1", patch: { title: "later" } },
        { kind: "taskTag.add", taskId: "n1", tagId: "tg_z" },
      ]),
    );
    expect(creating?.writes.map((op) => op.kind)).toEqual(["task.insert", "task.update", "taskTag.add"]);
    expect(taskCreatingPart(entry(2, [{ kind: "task.update", id: "a1", patch: { title: "x" } }]))).toBeNull();
  });
});

describe("reloads", () => {
  it("read the parts a scope names, nothing for rows outside the snapshot, everything for a word nobody knows", () => {
    expect([...partsToReload(["task", "event"])]).toEqual(["tasks", "memberships"]);
    expect([...partsToReload(["comment", "timer"])]).toEqual([]);
    expect(partsToReload(["somethingNew"]).size).toBe(6);
  });

  it("re-read only the touched tasks when every write stays inside their rows", () => {
    const orders = () => [0, 1];
    const insertAtEnd = { kind: "task.insert" as const, row: { id: "n", listId: "list_a", title: "N", order: 2 } };
    expect(allowsPartialReload([insertAtEnd, { kind: "task.setLists", taskId: "n", listIds: ["list_a"] }], orders, ["n"])).toBe(true);
    expect(allowsPartialReload([{ ...insertAtEnd, row: { ...insertAtEnd.row, order: 1 } }], orders, ["n"])).toBe(false);
    expect(allowsPartialReload([{ kind: "task.update", id: "a", patch: { order: 3 } }], orders, ["a"])).toBe(false);
    expect(allowsPartialReload([{ kind: "task.update", id: "a", patch: { title: "t" } }], orders, Array.from({ length: 201 }, (_, i) => `t${i}`))).toBe(false);
  });

  it.each<[string, WriteOp[], number, boolean]>([
    ["a deletion with its reminders, its tombstoned tasks re-read", [{ kind: "task.tombstoneSubtree", rootId: "a" }, { kind: "reminder.remove", taskId: "a" }], 2_000, true],
    ["a deletion of more tasks than a re-read is worth", [{ kind: "task.tombstoneSubtree", rootId: "a" }], 5_001, false],
    ["a deletion beside a move", [{ kind: "task.tombstoneSubtree", rootId: "a" }, { kind: "task.move", updates: [{ id: "b", parentId: null, order: 0 }] }], 2, false],
    ["an undone deletion, whose restored sub-tasks the scope does not name", [{ kind: "task.untombstoneSubtree", rootId: "a", stamp: "2025-01-01T00:00:00.000Z" }], 1, false],
  ])("re-read only the touched tasks after %s: %s", (_name, writes, touched, partial) => {
    const ids = Array.from({ length: touched }, (_, i) => `t${i}`);
    expect(allowsPartialReload(writes, () => [0, 1], ids)).toBe(partial);
  });
});

describe("the undo key", () => {
  const press = (key: string, more: Partial<{ ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean }> = {}) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    ...more,
  });
  it("is Ctrl+Z outside text entries only", () => {
    const list = { tagName: "DIV" };
    expect(isUndoKey(press("z", { ctrlKey: true }), list)).toBe(true);
    expect(isUndoKey(press("Z", { ctrlKey: true, shiftKey: true }), list)).toBe(false);
    expect(isUndoKey(press("z", { ctrlKey: true, altKey: true }), list)).toBe(false);
    expect(isUndoKey(press("z", { metaKey: true }), list, true)).toBe(true);
    for (const focus of [{ tagName: "INPUT" }, { tagName: "input", type: "date" }, { tagName: "TEXTAREA" }, { tagName: "DIV", isContentEditable: true }, { tagName: "SPAN", role: "textbox" }]) {
      expect(isUndoKey(press("z", { ctrlKey: true }), focus)).toBe(false);
    }
    expect(isUndoKey(press("z", { ctrlKey: true }), { tagName: "INPUT", type: "checkbox" })).toBe(true);
  });
});
