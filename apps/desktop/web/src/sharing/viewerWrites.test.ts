// Which writes a viewer of a shared list may not make, and which stay theirs to make.
import { describe, expect, it } from "vitest";
import { buildReadModel } from "../domain/readModel";
import { task } from "../domain/testing/fixtures";
import { listRow, projectRow } from "../domain/testing/world";
import type { WriteOp } from "../domain/writeOps";
import { viewerWriteRefusal } from "./viewerWrites";

// "viewed" is shared with the user as viewer, "edited" as editor, "own" is the user's own; "raised" sits in a
// project shared as viewer and in one shared as editor.
const model = buildReadModel(
  {
    lists: ["viewed", "edited", "own", "raised"].map((id, order) => listRow(id, order)),
    projects: [projectRow("proj", 0), projectRow("seen", 1)],
    listProjects: [
      { listId: "raised", projectId: "seen" },
      { listId: "raised", projectId: "proj" },
    ],
    tasks: [task({ id: "v", listId: "viewed" }), task({ id: "vsub", listId: "viewed", parentId: "v" }), task({ id: "e", listId: "edited" }), task({ id: "o", listId: "own" }), task({ id: "r", listId: "raised" })],
    memberships: [
      { taskId: "v", listId: "viewed", order: 0 },
      { taskId: "e", listId: "edited", order: 0 },
      { taskId: "o", listId: "own", order: 0 },
      { taskId: "r", listId: "raised", order: 0 },
    ],
    locks: [],
    shares: [
      { entity: "list", entityId: "viewed", role: "viewer", status: "active" },
      { entity: "list", entityId: "edited", role: "editor", status: "active" },
      { entity: "project", entityId: "seen", role: "viewer", status: "active" },
      { entity: "project", entityId: "proj", role: "editor", status: "active" },
    ],
  },
  { hasPin: false, unlocked: false },
);

const T = "2024-01-02T00:00:00.000Z";

describe("a viewer's writes", () => {
  const refused: [string, WriteOp][] = [
    ["edit a viewed task", { kind: "task.update", id: "v", patch: { title: "x" } }],
    ["complete a viewed sub-task", { kind: "task.update", id: "vsub", patch: { status: "done" } }],
    ["add a task to a viewed list", { kind: "task.insert", row: { id: "n", listId: "viewed", title: "n" } }],
    ["add a sub-task under a viewed task", { kind: "task.insert", row: { id: "n", listId: "own", parentId: "v", title: "n" } }],
    ["delete a viewed task", { kind: "task.tombstoneSubtree", rootId: "v" }],
    ["move an own task under a viewed one", { kind: "task.move", updates: [{ id: "o", parentId: "v", order: 0 }] }],
    ["move a viewed task to an own list", { kind: "task.setHome", id: "v", listId: "own" }],
    ["move an own task into a viewed list", { kind: "task.setHome", id: "o", listId: "viewed" }],
    ["add an own task to a viewed list too", { kind: "task.setLists", taskId: "o", listIds: ["own", "viewed"] }],
    ["take a viewed task out of its list", { kind: "membership.remove", taskId: "v", listId: "viewed" }],
    ["reorder a viewed list", { kind: "task.reorderInList", listId: "viewed", ids: ["v"] }],
    ["tag a viewed task", { kind: "taskTag.add", taskId: "v", tagId: "tag_1" }],
    ["comment on a viewed task", { kind: "comment.insert", row: { id: "c", taskId: "v", body: "hi" } as never }],
    ["rename a viewed list", { kind: "list.update", id: "viewed", patch: { title: "x" } }],
  ];
  it.each(refused)("refuses: %s, with the view-only message", (_name, op) => {
    const refusal = viewerWriteRefusal(model, [{ kind: "tag.insert", row: { id: "tag_2", name: "mine" } } as never, op]);
    expect(refusal).toMatchObject({ code: "share.readOnly", errorKey: "save.readOnlyNow" });
  });

  const passed: [string, WriteOp[]][] = [
    ["edit an own task and an edited one", [{ kind: "task.update", id: "o", patch: { title: "x" } }, { kind: "task.update", id: "e", patch: { title: "y" } }]],
    ["edit a task of a list one project views and another edits", [{ kind: "task.update", id: "r", patch: { title: "x" } }]],
    ["add a task and its sub-task to an own list in one batch", [{ kind: "task.insert", row: { id: "n", listId: "own", title: "n" } }, { kind: "task.insert", row: { id: "n2", listId: "own", parentId: "n", title: "n2" } }]],
    ["own lists, projects and tags", [{ kind: "list.insert", row: { id: "l2", title: "Mine" } }, { kind: "list.update", id: "own", patch: { title: "Mine" } }, { kind: "tag.insert", row: { id: "tag_2", name: "mine" } as never }]],
    ["list-independent data about a viewed task", [{ kind: "reminder.remove", taskId: "v" }, { kind: "event.append", row: { id: "ev", at: T, entityType: "task", entityId: "v", kind: "viewed" } as never }, { kind: "timer.clear" }]],
    ["the PIN lock and device settings of a viewed list", [{ kind: "lock.set", entityType: "list", entityId: "viewed" }, { kind: "deviceMeta.set", key: "k", value: "v" }]],
  ];
  it.each(passed)("lets through: %s", (_name, ops) => {
    expect(viewerWriteRefusal(model, ops)).toBeNull();
  });
});
