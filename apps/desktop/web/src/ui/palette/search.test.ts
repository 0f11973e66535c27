import { describe, expect, it } from "vitest";
import { buildReadModel } from "../../domain/readModel";
import type { List, Project, Task } from "../../domain/model";
import { task } from "../../domain/testing/fixtures";
import { createTranslator } from "../../i18n/translator";
import { fixedCommands, rankCommands, typedCommands, type NamedItems, type PaletteActions, type PaletteContext } from "./commands";
import { commandScore, readQuery, searchPlaces, searchTasks, viewHolds } from "./search";

const stamp = "2026-01-01T00:00:00.000Z";
const list = (id: string, title: string, order: number): List => ({ id, title, color: null, order, isDefault: false, isSample: false, extra: null, createdAt: stamp, updatedAt: stamp, deletedAt: null });
const project = (id: string, name: string, order: number): Project => ({ id, name, color: null, order, isSample: false, extra: null, createdAt: stamp, updatedAt: stamp, deletedAt: null });
const tag = (name: string) => ({ id: `tag_${name}`, name, color: null });

function world(tasks: Task[], opts: { locked?: string[]; projects?: Project[]; listProjects?: [string, string][] } = {}) {
  const lists = [list("L1", "Home", 0), list("L2", "Work", 1), list("L3", "سري", 2)];
  return buildReadModel(
    {
      lists,
      projects: opts.projects ?? [],
      listProjects: (opts.listProjects ?? []).map(([listId, projectId]) => ({ listId, projectId })),
      tasks,
      memberships: tasks.filter((t) => t.parentId === null).map((t) => ({ taskId: t.id, listId: t.listId, order: t.order })),
      locks: (opts.locked ?? []).map((entityId) => ({ entityType: "list" as const, entityId })),
      shares: [],
    },
    { hasPin: (opts.locked ?? []).length > 0, unlocked: false },
  );
}

const ids = (hits: { row: { task: Task } }[]) => hits.map((h) => h.row.task.id);

describe("searchTasks", () => {
  const tasks = [
    task({ id: "a", listId: "L1", order: 0, title: "Call أحمد" }),
    task({ id: "b", listId: "L1", order: 1, title: "Weekly report", tags: [tag("reports")] }),
    task({ id: "c", listId: "L2", order: 0, title: "Plan", tags: [tag("repairs")], notes: "see report draft" }),
    task({ id: "d", listId: "L2", order: 1, title: "Buy bread", notes: "احمد asked" }),
    task({ id: "e", listId: "L3", order: 0, title: "Secret report" }),
    task({ id: "f", listId: "L2", order: 2, title: "Report card", tags: [tag("school")] }),
  ];

  it.each([
    ["a bare alef finds a hamza on the alef (title before notes)", "احمد", ["a", "d"]],
    ["a hamza on the alef finds a bare alef", "أحمد", ["a", "d"]],
    ["# and a word matches tags that start with it", "#rep", ["b", "c"]],
    ["# matches the start of a tag only", "#airs", []],
    ["title, then tag, then notes", "report", ["b", "f", "c"]],
    ["nothing for a blank query", "  ", []],
  ])("%s", (_name, query, expected) => {
    expect(ids(searchTasks(world(tasks, { locked: ["L3"] }), query))).toEqual(expected);
  });

  it("never finds a task of a locked list", () => {
    expect(ids(searchTasks(world(tasks, { locked: ["L3"] }), "secret"))).toEqual([]);
    expect(ids(searchTasks(world(tasks), "secret"))).toEqual(["e"]);
  });

  it("puts recently opened tasks first, then orders by the projects' lists and then the other lists", () => {
    const model = world(tasks, { locked: ["L3"], projects: [project("P1", "Job", 0)], listProjects: [["L2", "P1"]] });
    expect(ids(searchTasks(model, "report"))).toEqual(["f", "b", "c"]);
    expect(ids(searchTasks(model, "report", ["b"]))).toEqual(["b", "f", "c"]);
  });
});

describe("searchPlaces and queries", () => {
  it("finds lists and projects by folded name, leaving out locked lists", () => {
    const model = world([], { locked: ["L3"], projects: [project("P1", "Homework", 0)] });
    expect(searchPlaces(model, "HOM").map((p) => `${p.kind}:${p.id}`)).toEqual(["project:P1", "list:L1"]);
    expect(searchPlaces(model, "سري")).toEqual([]);
  });

  it.each([
    [">theme", "everything", "commands", "theme"],
    ["> ", "tasks", "commands", ""],
    ["rent", "tasks", "tasks", "rent"],
  ])("reads %j in %s as %s / %j", (text, scope, wantScope, wantQuery) => {
    expect(readQuery(text, scope as never)).toEqual({ scope: wantScope, query: wantQuery });
  });

  it.each([
    [["Change theme…"], "the", 0],
    [["Change theme…"], "hem", 1],
    [["Open Settings", "preferences"], "pref", 0],
    [["Switch light and dark"], "zzz", null],
    [["Switch to العربية"], "الع", 0],
  ])("scores %j for %j as %s", (texts, query, score) => {
    expect(commandScore(texts, query)).toBe(score);
  });

  it.each([
    [{ view: "workspace", list: "L1" }, true],
    [{ view: "workspace", list: "L2" }, false],
    [{ view: "workspace", list: "all" }, true],
    [{ view: "upcoming" }, true],
    [{ view: "board" }, true],
    [{ view: "matrix" }, false],
  ])("tells whether %o holds a dated task of L1", (route, holds) => {
    const model = world([task({ id: "a", listId: "L1", title: "x", dueDate: "2026-03-01" })]);
    expect(viewHolds(route, model.tasks[0]!)).toBe(holds);
  });
});

describe("commands", () => {
  const tr = createTranslator({ language: "en" });
  const actions: PaletteActions = { go: () => undefined, openList: () => undefined, openProject: () => undefined, toggleMode: () => undefined, setTheme: () => undefined, themes: () => [], setLanguage: () => undefined };
  const context: PaletteContext = { desktop: true, stickyWindows: false, aiOn: false, syncs: false, language: "en" };

  it("ranks word starts before inner matches, then by group", () => {
    const ranked = rankCommands(fixedCommands(actions, context), "ti", tr).map((c) => `${c.score}:${c.command.id}`);
    expect(ranked).toEqual(["0:go:timeline", "1:go:activity", "1:go:settings"]);
  });

  it("offers a command only while its action exists and its condition holds", () => {
    const idsOf = (a: PaletteActions, c = context) => fixedCommands(a, c).map((cmd) => cmd.id);
    expect(idsOf(actions)).not.toContain("planWithAi");
    expect(idsOf({ ...actions, planWithAi: () => undefined }, { ...context, aiOn: true })).toContain("planWithAi");
    expect(idsOf({ ...actions, back: () => undefined, canBack: () => false })).not.toContain("back");
    expect(idsOf({ ...actions, openWindow: () => undefined }, { ...context, desktop: false })).not.toContain("openWindow:compact");
    expect(idsOf(actions)).toContain("setLanguage:ar");
    expect(idsOf(actions, { ...context, language: "ar" })).toContain("setLanguage:en");
  });
  it("adds the current list to a project it is not in, and sticks smart lists as smart lists", () => {
    const calls: string[] = [];
    const typed: PaletteActions = {
      ...actions,
      addListToProject: (listId, projectId) => calls.push(`add ${listId} ${projectId}`),
      openSticky: (kind, id) => calls.push(`stick ${kind} ${id}`),
    };
    const items = (currentList: NamedItems["currentList"]): NamedItems => ({
      lists: [],
      projects: [{ id: "P1", name: "Garden" }, { id: "P2", name: "Garage" }],
      smartLists: [{ id: "S1", name: "Garden soon" }],
      tasks: [],
      currentList,
    });
    const run = (currentList: NamedItems["currentList"], query: string) =>
      typedCommands(typed, { ...context, stickyWindows: true }, items(currentList), query).map((c) => c.id);
    expect(run({ id: "L1", name: "Home", projectIds: ["P2"] }, "gar")).toEqual(["project:P1", "project:P2", "stickList:S1", "addToProject:P1"]);
    expect(run(null, "gar")).not.toContain("addToProject:P1");
    for (const command of typedCommands(typed, context, items({ id: "L1", name: "Home gardens", projectIds: [] }), "garden")) command.run();
    expect(calls).toEqual(["stick smart S1", "stick list L1", "add L1 P1"]);
  });
});
