// The assistant's pure rules: the demo provider, the cuts and privacy of the request bodies, and the checks
// of the service's answers.
import { describe, expect, it } from "vitest";
import type { Task } from "../domain/model";
import { readPlan, readPriority, readStatus, readSubtasks, readSummary } from "./answers";
import { demoPriority, demoSubtasks, initialPicks } from "./demo";
import { draftOf, withoutTask } from "./plan";
import { cut, dueBucket, planRequest, subtasksRequest, summaryRequest } from "./requests";

const task = (over: Partial<Task>): Task =>
  ({ id: "t1", listId: "l1", parentId: null, title: "Task", notes: null, status: "todo", dueDate: null, order: 0, deletedAt: null, ...over }) as Task;
const none = { excluded: new Set<string>() };

describe("demo provider", () => {
  it("splits the notes at line breaks, full stops and semicolons, first two of three picked", () => {
    const titles = demoSubtasks({ title: "Errands", notes: "Buy milk. Call Sam; Book tickets" }, { lang: "en" });
    expect(titles).toEqual(["Buy milk", "Call Sam", "Book tickets"]);
    expect(initialPicks(titles.length)).toEqual([true, true, false]);
    expect(demoSubtasks({ title: "x", notes: "a\nb\r\nc.d;e;f" }, { lang: "en", max: 4 })).toEqual(["a", "b", "c", "d"]);
  });

  it("falls back to three steps around the title, in the interface language", () => {
    const en = demoSubtasks({ title: "  Move house ", notes: " . ; " }, { lang: "en" });
    const ar = demoSubtasks({ title: "الانتقال", notes: null }, { lang: "ar" });
    expect(en).toHaveLength(3);
    expect(en.every((t) => t.includes("Move house"))).toBe(true);
    expect(ar).toHaveLength(3);
    expect(ar.every((t) => t.includes("الانتقال") && /[\u0600-\u06FF]/.test(t.replace("الانتقال", "")))).toBe(true);
  });

  it.each([
    ["plain", { title: "Water plants" }, "medium", "medium", "ai.demo.reason.default"],
    ["important word", { title: "Important: file taxes" }, "high", "medium", "important"],
    ["urgent word in notes", { title: "Reply", notes: "asap please" }, "medium", "high", "urgent"],
    ["low word", { title: "Maybe learn the banjo" }, "low", "low", "low"],
    ["overdue wins the reason", { title: "Important report", dueDate: "2025-03-09" }, "high", "high", "overdue"],
    ["due today", { title: "Call", dueDate: "2025-03-10" }, "medium", "high", "today"],
    ["Arabic keyword", { title: "تقرير عاجل" }, "medium", "high", "urgent"],
  ])("priority: %s", (_name, over, importance, urgency, reason) => {
    const lang = /[\u0600-\u06FF]/.test(over.title) ? "ar" : "en";
    const answer = demoPriority(task(over), { lang, today: "2025-03-10" });
    expect(answer).toMatchObject({ importance, urgency });
    const expected = demoPriority(task({ title: "", ...reasonTask(reason) }), { lang, today: "2025-03-10" }).reason;
    expect(answer.reason).toBe(expected);
  });
});

function reasonTask(reason: string): Partial<Task> {
  switch (reason) {
    case "overdue":
      return { dueDate: "2025-03-01" };
    case "today":
      return { dueDate: "2025-03-10" };
    case "important":
      return { title: "important" };
    case "urgent":
      return { title: "urgent عاجل" };
    case "low":
      return { title: "maybe" };
    default:
      return { title: "plain" };
  }
}

describe("request bodies", () => {
  it("cuts the texts, keeps live and sendable sub-tasks, and names the due bucket", () => {
    const parent = task({ title: `  ${"a".repeat(600)}  `, notes: "n".repeat(5000), dueDate: "2025-03-09" });
    const children = [
      task({ id: "c2", parentId: "t1", title: "Second", order: 2 }),
      task({ id: "c1", parentId: "t1", title: "b".repeat(400), order: 1 }),
      task({ id: "c3", parentId: "t1", title: "Gone", deletedAt: "2025-03-01T00:00:00.000Z" }),
      task({ id: "c4", parentId: "t1", title: "Kept away" }),
    ];
    const body = subtasksRequest(parent, children, { lang: "ar", today: "2025-03-10", privacy: { excluded: new Set(["c4"]) } })!;
    expect(body.consent).toBe(true);
    expect(body.lang).toBe("ar");
    expect(body.task.title).toBe("a".repeat(500));
    expect(body.task.notes).toHaveLength(4000);
    expect(body.task.subtasks).toEqual(["b".repeat(300), "Second"]);
    expect(body.task.due).toBe("overdue");
    expect(subtasksRequest(parent, [], { lang: "en", today: "2025-03-10", privacy: { excluded: new Set(["t1"]) } })).toBeNull();
  });

  it("never cuts inside a character", () => {
    expect(cut("😀😀😀", 2)).toBe("😀😀");
  });

  it.each([
    [{ status: "done" as const, dueDate: "2025-03-01" }, "done"],
    [{ status: "todo" as const, dueDate: null }, null],
    [{ status: "todo" as const, dueDate: "2025-03-10" }, "today"],
    [{ status: "in_progress" as const, dueDate: "2025-03-11" }, "future"],
  ])("due bucket of %o is %s", (t, bucket) => {
    expect(dueBucket(t, "2025-03-10")).toBe(bucket);
  });

  it("leaves locked tasks out of the week and clamps the counts", () => {
    const tasks = [...Array.from({ length: 45 }, (_, i) => ({ id: `t${i}`, title: `Task ${i}` })), { id: "secret", title: "Secret" }];
    const body = summaryRequest({ doneThisWeek: 2_000_000, overdue: -3, tasks: [{ id: "secret", title: "Secret" }, ...tasks] }, { lang: "en", privacy: { excluded: new Set(["secret"]) } });
    expect(body.week).toMatchObject({ doneThisWeek: 1_000_000, overdue: 0 });
    expect(body.week.tasks).toHaveLength(40);
    expect(body.week.tasks).not.toContain("Secret");
  });

  it("sends names only when allowed, never locked ones, and drops a target that is not among them", () => {
    const names = { lists: [{ name: "Home", locked: false }, { name: "Diary", locked: true }], projects: [{ name: "Vault", locked: true }, { name: "Garden", locked: false }] };
    const base = { goal: "  Plant a garden ", today: "2025-03-10", timeZone: "Asia/Riyadh", finishBy: null };
    const withNames = planRequest({ ...base, target: { kind: "list", name: "Home" }, useNames: true, names }, { lang: "en" })!;
    expect(withNames.plan).toMatchObject({ goal: "Plant a garden", lists: ["Home"], projects: ["Garden"], target: { kind: "list", name: "Home" } });
    const locked = planRequest({ ...base, target: { kind: "list", name: "Diary" }, useNames: true, names }, { lang: "en" })!;
    expect(locked.plan.target).toBeNull();
    const without = planRequest({ ...base, target: { kind: "project", name: "Garden" }, useNames: false, names }, { lang: "en" })!;
    expect(without.plan).toMatchObject({ lists: [], projects: [], target: null });
    expect(planRequest({ ...base, goal: "   ", target: null, useNames: true, names }, { lang: "en" })).toBeNull();
  });
});

describe("answer checks", () => {
  const planTask = (i: number) => ({ ref: `t${i}`, title: "T", notes: null, importance: "none", urgency: "low", due: null, start: null, estimateMinutes: 30, listRef: "l1", parentRef: null });
  it.each([
    ["six sub-tasks", readSubtasks, { subtasks: ["a", "b", "c", "d", "e", "f"] }],
    ["a 201-character title", readSubtasks, { subtasks: ["x".repeat(201)] }],
    ["an empty title", readSubtasks, { subtasks: [""] }],
    ["importance urgent", readPriority, { importance: "urgent", urgency: "low", reason: "r" }],
    ["a reason of 301", readPriority, { importance: "low", urgency: "low", reason: "r".repeat(301) }],
    ["a summary of 1,201", readSummary, { summary: "s".repeat(1201) }],
    ["a plan of 41 tasks", readPlan, { projects: [], lists: [], tasks: Array.from({ length: 41 }, (_, i) => planTask(i)) }],
    ["an estimate over a week", readPlan, { projects: [], lists: [], tasks: [{ ...planTask(1), estimateMinutes: 10081 }] }],
    ["a status without used", readStatus, { available: true, limit: null }],
  ])("refuses %s", (_name, read, body) => {
    expect((read as (v: unknown) => unknown)(body)).toBeNull();
  });

  it("accepts answers at their limits", () => {
    expect(readSubtasks({ subtasks: ["x".repeat(200), "y"] })).toEqual(["x".repeat(200), "y"]);
    expect(readSummary({ summary: "s".repeat(1200) })).toHaveLength(1200);
    expect(readPlan({ projects: [], lists: [], tasks: Array.from({ length: 40 }, (_, i) => planTask(i)) })?.tasks).toHaveLength(40);
    expect(readStatus({ available: true, limit: 10, used: 10, resetsAt: "2030-01-01T00:00:00Z" })).toMatchObject({ limit: 10, used: 10 });
  });
});

describe("plan drafts", () => {
  const answer = {
    projects: [{ ref: "p1", name: "Garden", isNew: false }, { ref: "p2", name: "Vault", isNew: false }],
    lists: [
      { ref: "l1", name: "Home", isNew: false, projectRef: null },
      { ref: "l2", name: "Diary", isNew: false, projectRef: "p2" },
      { ref: "l3", name: "Beds", isNew: true, projectRef: "p1" },
    ],
    tasks: [
      { ref: "t1", title: "Dig", notes: null, importance: "high" as const, urgency: "none" as const, due: null, start: null, estimateMinutes: 90, listRef: "l3", parentRef: null },
      { ref: "t2", title: "Spade", notes: null, importance: "none" as const, urgency: "none" as const, due: null, start: null, estimateMinutes: null, listRef: null, parentRef: "t1" },
      { ref: "t3", title: "Water", notes: null, importance: "none" as const, urgency: "none" as const, due: null, start: null, estimateMinutes: null, listRef: "l1", parentRef: null },
    ],
  };
  const live = { lists: [{ id: "list_home", name: "Home" }, { id: "list_diary", name: "Diary" }], projects: [{ id: "pr_garden", name: "Garden" }, { id: "pr_vault", name: "Vault" }] };

  it("keeps existing only what was sent, and makes the rest new", () => {
    const draft = draftOf(answer, { lists: ["Home"], projects: ["Garden"] }, live);
    expect(draft.projects).toEqual([{ key: "p2", name: "Vault" }]);
    expect(draft.lists).toEqual([
      { key: "l1", id: "list_home" },
      { key: "l2", name: "Diary", projectKey: "p2", projectId: null },
      { key: "l3", name: "Beds", projectKey: null, projectId: "pr_garden" },
    ]);
  });

  it("removes a task with everything below it", () => {
    const draft = draftOf(answer, { lists: [], projects: [] }, live);
    expect(withoutTask(draft, "t1").tasks.map((t) => t.key)).toEqual(["t3"]);
  });
});
