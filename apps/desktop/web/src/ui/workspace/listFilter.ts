// The list page's filter choices and what the page says about them: the Filter menu's two groups, the names of
// the chosen ones for the filter line, and which empty state the page shows.
import { isFilterSet, type DueFilter, type PrioFilter, type TaskFilter } from "../../domain/taskQueries";

export const PRIO_CHOICES: readonly PrioFilter[] = ["do", "schedule", "delegate", "drop", "none"];
export const DUE_CHOICES: readonly DueFilter[] = ["overdue", "today", "week", "has", "none"];
/** The days "Due in the next {days}" covers. */
export const NEXT_DAYS = 7;

/** The filter with one choice turned on or off; the choices keep the menu's order. */
export function toggleChoice(filter: TaskFilter, group: "prio", value: PrioFilter): TaskFilter;
export function toggleChoice(filter: TaskFilter, group: "due", value: DueFilter): TaskFilter;
export function toggleChoice(filter: TaskFilter, group: "prio" | "due", value: string): TaskFilter {
  if (group === "prio") {
    const on = filter.prio.includes(value as PrioFilter);
    return { ...filter, prio: PRIO_CHOICES.filter((choice) => (choice === value ? !on : filter.prio.includes(choice))) };
  }
  const on = filter.due.includes(value as DueFilter);
  return { ...filter, due: DUE_CHOICES.filter((choice) => (choice === value ? !on : filter.due.includes(choice))) };
}

/** The message keys of the chosen filters, priority first, in the menu's order. */
export function chosenKeys(filter: TaskFilter): string[] {
  return [...PRIO_CHOICES.filter((c) => filter.prio.includes(c)).map((c) => `filter.prio.${c}`), ...DUE_CHOICES.filter((c) => filter.due.includes(c)).map((c) => `filter.due.${c}`)];
}

export type ListEmpty =
  | { kind: "noMatch"; clear: "search" | "filters" }
  | { kind: "allDone" }
  | { kind: "nothing" }
  | null;

/**
 * The empty state of a list page: none while an open task shows; "No tasks match" while searching or filtering
 * (its button clears the filters when any is set, else the search); "All done" when only done tasks are left;
 * "No tasks yet" when the list holds nothing.
 */
export function listEmptyOf(facts: { open: number; done: number; query: string; filter: TaskFilter }): ListEmpty {
  if (facts.open > 0) return null;
  const filtering = isFilterSet(facts.filter);
  if (filtering || facts.query.trim() !== "") return { kind: "noMatch", clear: filtering ? "filters" : "search" };
  return facts.done > 0 ? { kind: "allDone" } : { kind: "nothing" };
}
