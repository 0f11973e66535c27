import { describe, expect, it } from "vitest";
import { NO_FILTER, type TaskFilter } from "../../domain/taskQueries";
import { chosenKeys, listEmptyOf, toggleChoice } from "./listFilter";

describe("filter choices", () => {
  it("toggle on and off, combine across groups and keep the menu's order", () => {
    let filter: TaskFilter = NO_FILTER;
    filter = toggleChoice(filter, "due", "none");
    filter = toggleChoice(filter, "prio", "drop");
    filter = toggleChoice(filter, "prio", "do");
    filter = toggleChoice(filter, "due", "overdue");
    expect(filter).toEqual({ prio: ["do", "drop"], due: ["overdue", "none"] });
    expect(chosenKeys(filter)).toEqual(["filter.prio.do", "filter.prio.drop", "filter.due.overdue", "filter.due.none"]);
    filter = toggleChoice(toggleChoice(filter, "prio", "do"), "due", "none");
    expect(filter).toEqual({ prio: ["drop"], due: ["overdue"] });
  });
});

describe("the empty state", () => {
  it.each([
    [{ open: 1, done: 0, query: "x", filter: NO_FILTER }, null],
    [{ open: 0, done: 0, query: " x ", filter: NO_FILTER }, { kind: "noMatch", clear: "search" }],
    [{ open: 0, done: 3, query: "x", filter: { prio: ["do"], due: [] } }, { kind: "noMatch", clear: "filters" }],
    [{ open: 0, done: 2, query: " ", filter: NO_FILTER }, { kind: "allDone" }],
    [{ open: 0, done: 0, query: "", filter: NO_FILTER }, { kind: "nothing" }],
  ] as const)("%o gives %o", (facts, expected) => {
    expect(listEmptyOf(facts as never)).toEqual(expected);
  });
});
