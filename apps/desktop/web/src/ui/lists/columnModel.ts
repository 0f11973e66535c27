// What the lists column shows, worked out from the read model: the projects with their lists and the lists of
// no project, narrowed by the column's search; the lists the lock hides; and what deleting a project does.
import { StateIndex, type DataState } from "../../domain/commandState";
import { listDeletionPreview } from "../../domain/listDeletion";
import type { Id } from "../../domain/model";
import type { ListEntry, ProjectEntry, ReadModel } from "../../domain/readModel";
import { normaliseQuery } from "../../domain/taskQueries";

export interface ColumnGroup {
  /** null: the lists that belong to no project. */
  project: ProjectEntry | null;
  lists: ListEntry[];
}

export interface ColumnLayout {
  /** The projects in order, then "No project"; empty groups are left out while searching. */
  groups: ColumnGroup[];
  /** Whether there are projects at all (without any, the lists show as one plain group). */
  hasProjects: boolean;
  /** Lists the closed lock keeps out of the column. */
  hiddenLocked: number;
}

const matches = (name: string, query: string) => query === "" || normaliseQuery(name).includes(query);

/**
 * The column's groups for a search text. A project whose name matches keeps all its lists; otherwise it keeps
 * the lists whose names match, and goes when none does.
 *
 * @example
 *   columnLayout(model, "").groups.map((g) => g.project?.project.name ?? "No project");
 */
export function columnLayout(model: ReadModel, search: string): ColumnLayout {
  const query = normaliseQuery(search);
  const shown = model.lists.filter((entry) => !entry.unlisted);
  const projects = model.projects.filter((entry) => !entry.hidden);
  const groups: ColumnGroup[] = [];
  for (const project of projects) {
    const lists = shown.filter((entry) => entry.projectIds.includes(project.project.id));
    const named = matches(project.project.name, query);
    const kept = named ? lists : lists.filter((entry) => matches(entry.list.title, query));
    if (named || kept.length > 0) groups.push({ project, lists: kept });
  }
  const loose = shown.filter((entry) => entry.projectIds.every((id) => !projects.some((p) => p.project.id === id)) && matches(entry.list.title, query));
  if (loose.length > 0 || (query === "" && projects.length === 0)) groups.push({ project: null, lists: loose });
  return { groups, hasProjects: projects.length > 0, hiddenLocked: model.lists.length - shown.length };
}

/**
 * Whether two layouts show the same groups of the same entries: a write to tasks hands out a new model with the
 * same list and project entries, and the column keeps its rows (and their elements) when nothing it shows moved.
 *
 * @example
 *   createMemo(() => columnLayout(model(), search()), undefined, { equals: sameColumnLayout });
 */
export function sameColumnLayout(a: ColumnLayout, b: ColumnLayout): boolean {
  if (a.hasProjects !== b.hasProjects || a.hiddenLocked !== b.hiddenLocked || a.groups.length !== b.groups.length) return false;
  return a.groups.every((group, i) => {
    const other = b.groups[i]!;
    return group.project === other.project && group.lists.length === other.lists.length && group.lists.every((entry, j) => entry === other.lists[j]);
  });
}

/** The lists in the order of the store, each once: what Alt+↑/↓ and a drag move among. */
export function listOrder(model: ReadModel): Id[] {
  return model.lists.filter((entry) => !entry.unlisted).map((entry) => entry.list.id);
}

export interface ProjectDeletion {
  /** Lists in this project only: they follow the choice. */
  exclusive: Id[];
  /** Lists also in another project: always kept. */
  elsewhere: Id[];
  /** With "Delete its lists too": how many tasks go (sub-tasks counted). */
  deletedTasks: number;
}

/** What deleting a project does to its lists, read from the same rows the command checks. */
export function projectDeletion(state: DataState, model: ReadModel, projectId: Id): ProjectDeletion {
  const live = new Set(model.projects.map((entry) => entry.project.id));
  const exclusive: Id[] = [];
  const elsewhere: Id[] = [];
  for (const entry of model.lists) {
    const projectIds = (model.projectsOfList.get(entry.list.id) ?? []).filter((id) => live.has(id));
    if (!projectIds.includes(projectId)) continue;
    (projectIds.length === 1 ? exclusive : elsewhere).push(entry.list.id);
  }
  const deletedTasks = exclusive.length === 0 ? 0 : listDeletionPreview(new StateIndex(state), exclusive).deletedTaskCount;
  return { exclusive, elsewhere, deletedTasks };
}

/** The 1-based place `id` takes in `order` after a step or a drop before or after `targetId`. */
export function placeAfterMove(order: readonly Id[], id: Id, move: { direction: "up" | "down" } | { targetId: Id; zone: "before" | "after" }): number {
  const rest = order.filter((other) => other !== id);
  if ("direction" in move) {
    const at = order.indexOf(id) + (move.direction === "up" ? -1 : 1);
    return Math.min(Math.max(at, 0), rest.length) + 1;
  }
  return rest.indexOf(move.targetId) + (move.zone === "after" ? 1 : 0) + 1;
}
