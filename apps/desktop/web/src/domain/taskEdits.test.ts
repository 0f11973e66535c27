import { describe, expect, it } from "vitest";
import { task } from "./testing/fixtures";
import type { DataState } from "./commandState";
import type { Attachment, Comment, List, Project } from "./model";
import { addSubtask } from "./createCommands";
import { fixedZone } from "./dates";
import { deterministicIdGenerator } from "./ids";
import { assignLists, assignProjects, colourList, colourProject } from "./navigatorCommands";
import { addComment, bulkTags, deleteComment, editComment, editTitle, patchFields, removeAttachment, setTags } from "./taskEdits";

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

describe("tags", () => {
  const tagged = () =>
    state({
      tasks: [
        task({ id: "t1", title: "Pay rent", tags: [{ id: "tag_home", name: "home", color: null }] }),
        task({ id: "t2", title: "Call", tags: [] }),
      ],
    });

  it("sets a task's tags, finding a typed name among the tags on other tasks before making one", () => {
    expect(setTags(tagged(), { taskId: "t2", tagIds: [], create: "Home" }, "2026-01-05T00:00:00.000Z").writes).toEqual([{ kind: "taskTag.set", taskId: "t2", tagIds: ["tag_home"] }]);
    const made = setTags(tagged(), { taskId: "t2", tagIds: ["tag_home"], create: "errands" }, "2026-01-05T00:00:00.000Z").writes;
    expect(made.map((w) => w.kind)).toEqual(["tag.insert", "taskTag.set"]);
    expect((made[1] as { tagIds: string[] }).tagIds).toHaveLength(2);
  });

  it("adds tags to several tasks and its undo gives each its own set back", () => {
    const result = bulkTags(tagged(), { taskIds: ["t1", "t2"], tagIds: ["tag_home", "tag_x"] });
    expect(result.writes).toEqual([
      { kind: "taskTag.set", taskId: "t1", tagIds: ["tag_home", "tag_x"] },
      { kind: "taskTag.set", taskId: "t2", tagIds: ["tag_home", "tag_x"] },
    ]);
    expect(result.undo).toMatchObject({ labelKey: "toast.bulkTagged", labelParams: { n: 2 }, inverse: [{ taskId: "t1", tagIds: ["tag_home"] }, { taskId: "t2", tagIds: [] }] });
  });

  it.each([
    [{ taskIds: ["t1"], tagIds: [] }, "name.empty"],
    [{ taskIds: ["gone"], tagIds: ["tag_x"] }, "task.notFound"],
  ])("refuses bulk tags %j", (input, code) => {
    expect(() => bulkTags(tagged(), input)).toThrow(code);
  });
});

describe("comments and attachments", () => {
  const now = "2026-01-05T00:00:00.000Z";
  const ids = deterministicIdGenerator();
  const comment = (fields: Partial<Comment> = {}): Comment => ({
    id: "c1", taskId: "t1", body: "Old", authorId: null, authorName: null, editedAt: null, extra: null, createdAt: now, updatedAt: "2026-01-04T00:00:00.000Z", deletedAt: null, ...fields,
  });
  const local = { userId: null, localAuthor: true };
  const signedIn = { userId: "u1", localAuthor: false };

  it("adds a trimmed comment with its event", () => {
    const result = addComment(state(), { taskId: "t1", body: "  Paid  " }, now, ids);
    expect(result.writes).toMatchObject([{ kind: "comment.insert", row: { taskId: "t1", body: "Paid", authorId: null } }]);
    expect(result.events).toMatchObject([{ row: { kind: "commentAdded", entityType: "comment", taskId: "t1", payload: { taskTitle: "Pay rent" } } }]);
  });

  it("edits under a guard, naming the signed-in viewer as the actor", () => {
    const result = editComment(state(), { comment: comment({ authorId: "u1" }), body: "New", viewer: signedIn }, now, ids);
    expect(result.writes).toEqual([{ kind: "comment.update", id: "c1", body: "New", guard: "2026-01-04T00:00:00.000Z" }]);
    expect(result.events).toMatchObject([{ row: { kind: "commentEdited", actorId: "u1" } }]);
    expect(editComment(state(), { comment: comment(), body: " Old ", viewer: local }, now, ids).writes).toEqual([]);
  });

  it("deletes with an undo that brings the comment back and takes its event away", () => {
    const result = deleteComment(state(), { comment: comment(), viewer: local }, now, ids);
    expect(result.writes).toEqual([{ kind: "comment.tombstone", id: "c1" }]);
    expect(result.undo?.inverse).toEqual([{ kind: "comment.untombstone", id: "c1", stamp: now }, { kind: "event.retract", ids: [result.events[0]!.row.id] }]);
  });

  it.each([
    ["an empty body", () => addComment(state(), { taskId: "t1", body: "   " }, now, ids), "empty"],
    ["a body over the limit", () => addComment(state(), { taskId: "t1", body: "x".repeat(10_001) }, now, ids), "tooLong"],
    ["another user's comment", () => editComment(state(), { comment: comment({ authorId: "u2" }), body: "x", viewer: signedIn }, now, ids), "notAuthor"],
    ["a local comment seen by a viewer without the local author", () => deleteComment(state(), { comment: comment(), viewer: signedIn }, now, ids), "notAuthor"],
    ["a deleted comment", () => deleteComment(state(), { comment: comment({ deletedAt: now }), viewer: local }, now, ids), "deleted"],
  ])("refuses %s", (_case, run, reason) => {
    expect(run).toThrow(`comment refused: ${reason}`);
  });

  it("removes a live attachment with an undo and leaves a removed one alone", () => {
    const attachment: Attachment = { id: "a1", taskId: "t1", name: "scan.pdf", sizeBytes: 1, mime: null, addedBy: null, localPath: null, extra: null, createdAt: now, updatedAt: now, deletedAt: null };
    expect(removeAttachment(state(), { attachment }, now)).toMatchObject({ writes: [{ kind: "attachment.tombstone", id: "a1" }], undo: { labelKey: "toast.attachmentRemoved", labelParams: { name: "scan.pdf" } } });
    expect(removeAttachment(state(), { attachment: { ...attachment, deletedAt: now } }, now).writes).toEqual([]);
  });
});

describe("list colours and project links", () => {
  const project = (id: string, deletedAt: string | null = null): Project => ({ id, name: id, color: "blue", order: 0, isSample: false, extra: null, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", deletedAt });
  const linked = () =>
    state({
      lists: [list("list_a", 0, "red"), list("list_b", 1, "blue"), list("list_old", 7, "orange", "2026-01-02T00:00:00.000Z")],
      projects: [project("p1"), project("p2"), project("p_gone", "2026-01-02T00:00:00.000Z")],
      listProjects: [{ listId: "list_a", projectId: "p1" }, { listId: "list_a", projectId: "p_gone" }] as DataState["listProjects"],
    });

  it("colours a list under a guard and undoes it, and leaves an unchanged colour alone", () => {
    expect(colourList(linked(), { id: "list_a", slot: "green" })).toMatchObject({
      writes: [{ kind: "list.update", id: "list_a", patch: { color: "green" }, guard: "2026-01-01T00:00:00.000Z" }],
      undo: { labelKey: null, inverse: [{ kind: "list.update", id: "list_a", patch: { color: "red" } }] },
    });
    expect(colourProject(linked(), { id: "p1", slot: "blue" }).writes).toEqual([]);
  });

  it.each([
    [() => colourList(linked(), { id: "list_old", slot: "green" }), "list.notFound"],
    [() => colourProject(linked(), { id: "p_gone", slot: "green" }), "project.notFound"],
    [() => colourList(linked(), { id: "list_a", slot: "#ff0000" }), "not a colour slot"],
    [() => assignProjects(linked(), { listId: "list_a", projectIds: ["p_gone"] }), "project.notFound"],
    [() => assignLists(linked(), { projectId: "p_gone", listIds: [] }), "project.notFound"],
  ])("refuses case %#", (run, message) => {
    expect(run).toThrow(message);
  });

  it("sets a list's projects, ignoring links to deleted projects when it compares", () => {
    expect(assignProjects(linked(), { listId: "list_a", projectIds: ["p1"] }).writes).toEqual([]);
    expect(assignProjects(linked(), { listId: "list_a", projectIds: ["p2", "p1"] }).writes).toEqual([{ kind: "listProject.set", listId: "list_a", projectIds: ["p2", "p1"] }]);
  });

  it("gives a project the wished lists and takes the others away, only among the eligible ones", () => {
    expect(assignLists(linked(), { projectId: "p1", listIds: ["list_b"] }).writes).toEqual([
      { kind: "listProject.set", listId: "list_a", projectIds: [] },
      { kind: "listProject.set", listId: "list_b", projectIds: ["p1"] },
    ]);
    expect(assignLists(linked(), { projectId: "p1", listIds: ["list_b"], eligibleListIds: ["list_b"] }).writes).toEqual([{ kind: "listProject.set", listId: "list_b", projectIds: ["p1"] }]);
  });
});

describe("adding a sub-task from typed text", () => {
  const now = "2026-01-05T10:00:00.000Z";
  const parent = () => state({ tasks: [task({ id: "t1", title: "Pay rent", listId: "list_a" })], zone: fixedZone(0) });

  it.each([
    [false, { title: "Call bank", dueDate: "2026-01-06" }],
    [true, { title: "Call bank tomorrow", dueDate: null }],
  ])("with literal %s", (literal, expected) => {
    const result = addSubtask(parent(), { parentId: "t1", text: "Call bank tomorrow", literal }, now, deterministicIdGenerator());
    expect(result.writes.find((w) => w.kind === "task.insert")).toMatchObject({ row: { parentId: "t1", listId: "list_a", ...expected } });
  });

  it("refuses a missing parent", () => {
    expect(() => addSubtask(parent(), { parentId: "nope", text: "x" }, now, deterministicIdGenerator())).toThrow("task.notFound");
  });
});
