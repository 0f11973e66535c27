import { describe, expect, it } from "vitest";
import { activityFeed, appendEvent, collapseRuns, displayItemOf, sentenceOf, taskHistory, type ActivityContext, type StoredEvent } from "./activity";
import { fixedZone } from "./dates";
import { deterministicIdGenerator } from "./ids";
import type { Json } from "./model";

const NOW = "2025-03-10T12:00:00.000Z";
let seq = 0;

function event(kind: string, payload: Record<string, Json> = {}, more: Partial<StoredEvent> = {}): StoredEvent {
  seq++;
  return {
    id: `evt_${seq}`,
    seq,
    at: NOW,
    entityType: "task",
    entityId: "t1",
    taskId: "t1",
    kind,
    payload: { taskTitle: "Report", ...payload },
    actorId: null,
    actorName: null,
    actorGender: null,
    ...more,
  };
}

function context(overrides: Partial<ActivityContext> = {}): ActivityContext {
  const lists: Record<string, string> = { list_a: "Home", list_b: "Work" };
  return {
    currentUserId: "user_me",
    task: (id) => ({ state: "ok", title: id === "t1" ? "Report" : "Other" }),
    visibleList: (id) => (lists[id] ? { name: lists[id]!, color: null } : null),
    firstList: () => ({ name: "Home", color: null }),
    commentBody: () => "current body",
    ...overrides,
  };
}

describe("recording", () => {
  it("builds an event.append with a new id and the local user as actor by default", () => {
    const op = appendEvent(deterministicIdGenerator(), { at: NOW, entityType: "task", entityId: "t1", taskId: "t1", kind: "taskCreated", payload: { taskTitle: "R", title: "R" } });
    expect(op).toEqual({
      kind: "event.append",
      row: { id: "evt_00000000-0000-4000-8000-000000000001", at: NOW, entityType: "task", entityId: "t1", taskId: "t1", kind: "taskCreated", payload: { taskTitle: "R", title: "R" }, actorId: null, actorName: null, actorGender: null },
    });
  });
});

describe("sentences", () => {
  it("name the actor by form and read old field names", () => {
    expect(sentenceOf(event("done", {}, { actorId: "user_me" }), "user_me")).toEqual({ kind: "done", form: "self", who: "" });
    expect(sentenceOf(event("done", {}, { actorId: "u2", actorName: "Rana", actorGender: "feminine" }), "user_me")).toMatchObject({ form: "f", who: "Rana" });
    expect(sentenceOf(event("done", {}, { actorId: "u3", actorName: "Sam" }), "user_me")).toMatchObject({ form: "named" });
    expect(sentenceOf(event("edited", { field: "weight", from: 1, to: 3 }), null)).toMatchObject({ kind: "edited", field: "effort", to: { type: "number", value: 3 } });
    expect(sentenceOf(event("edited", { field: "dueDate", from: "2025-03-01", to: null }), null)).toMatchObject({ kind: "cleared" });
    expect(sentenceOf(event("edited", { field: "importance", from: { importance: "high", urgency: "high" }, to: "low", quadrantTo: "drop" }), null)).toMatchObject({
      kind: "priority",
      from: { type: "quadrantKey", value: "prio.do" },
      to: { type: "quadrantKey", value: "prio.drop" },
    });
    expect(sentenceOf(event("statusChanged", { status: "in_progress", from: "open", auto: true }), null)).toMatchObject({
      kind: "status",
      from: { value: "status.todo" },
      to: { value: "status.wip" },
    });
    expect(sentenceOf(event("somethingElse"), null)).toBeNull();
  });
});

describe("display items", () => {
  it("show a completed repeating task as one done item and one rolled item with the new date", () => {
    const items = taskHistory([event("done"), event("recurrenceRolled", { from: "2025-03-10T09:00", to: "2025-03-17T09:00", missed: 0 })], context());
    expect(items.map((i) => [i.type, i.to])).toEqual([
      ["rolled", "2025-03-17"],
      ["done", undefined],
    ]);
  });

  it("show a move between lists with both names, and as updated when one list is hidden", () => {
    const moved = event("listMembershipChanged", { added: ["list_b"], removed: ["list_a"] });
    expect(displayItemOf(moved, context(), "activity")).toMatchObject({ type: "moved", from: "Home", to: "Work", list: { name: "Home", color: "gray" } });
    const hidden = context({ visibleList: (id) => (id === "list_a" ? { name: "Home", color: null } : null) });
    expect(displayItemOf(moved, hidden, "activity")?.type).toBe("updated");
  });

  it("show nothing of a locked task's titles, old or new title or notes", () => {
    const locked = context({ task: () => ({ state: "locked", title: "Secret" }) });
    const item = displayItemOf(event("edited", { field: "title", from: "Old secret", to: "New secret" }), locked, "activity");
    expect(item).toMatchObject({ task: { id: "t1", title: "", state: "locked" }, locked: true });
    expect(JSON.stringify(item)).not.toMatch(/secret|Report/i);
    const comment = displayItemOf(event("commentAdded", { text: "private" }, { entityType: "comment", entityId: "cmt_1" }), locked, "history");
    expect(comment?.text).toBeUndefined();
  });

  it("show a deleted task with the title its event recorded", () => {
    const deleted = context({ task: () => ({ state: "deleted", title: "" }) });
    expect(displayItemOf(event("taskDeleted", { title: "Report" }), deleted, "history")?.task).toEqual({ id: "t1", title: "Report", state: "deleted" });
  });
});

describe("the feed", () => {
  it("collapses three items about one task by one person, and an item of another task breaks the run", () => {
    const edits = [1, 2, 3].map((n) => event("edited", { field: "title", from: `v${n}`, to: `v${n + 1}` }));
    const feed = activityFeed(edits, context(), { now: NOW, zone: fixedZone(0) });
    expect(feed).toHaveLength(1);
    expect(feed[0]!.items).toMatchObject([{ id: `collapsed-${edits[2]!.id}`, count: 3, taskId: "t1" }]);

    const at = (minute: number) => `2025-03-10T11:0${minute}:00.000Z`;
    const broken = [
      event("edited", { field: "title" }, { at: at(1) }),
      event("edited", { field: "title" }, { at: at(2), taskId: "t2", entityId: "t2" }),
      event("edited", { field: "title" }, { at: at(3) }),
      event("edited", { field: "title" }, { at: at(4) }),
    ];
    const items = activityFeed(broken, context(), { now: NOW, zone: fixedZone(0) })[0]!.items;
    expect(items.map((i) => ("count" in i ? "run" : i.task?.id))).toEqual(["t1", "t1", "t2", "t1"]);
    expect(collapseRuns([], 1)).toEqual([]);
  });

  it("orders newest first, groups by local day and keeps to the chips and the project", () => {
    const old = event("taskCreated", {}, { at: "2025-03-09T10:00:00.000Z" });
    const done = event("done");
    const comment = event("commentAdded", {}, { entityType: "comment", entityId: "cmt_1" });
    const seeded = event("taskCreated", { seed: true });
    const other = event("done", {}, { taskId: "t2", entityId: "t2" });
    const feed = activityFeed([old, done, comment, seeded, other], context(), {
      now: NOW,
      zone: fixedZone(0),
      collapseMin: 1,
      chips: ["status", "lifecycle"],
      scope: { projectId: "project_p", projectsOfList: (l) => (l === "list_a" ? ["project_p"] : []), rootListsOfTask: (t) => (t === "t1" ? ["list_a"] : ["list_b"]) },
    });
    expect(feed.map((g) => [g.dayOffset, g.items.map((i) => i.id)])).toEqual([
      [0, [done.id]],
      [-1, [old.id]],
    ]);
  });
});
