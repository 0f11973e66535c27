// What the palette finds: tasks, lists and projects of the read model, and commands, for a query and a scope.
//
// Tasks match on the title, else on a tag, else on the notes (a "#word" query matches tags that start with the
// word); they come in that order, then recently opened ones first, then by place (the lists of the projects in
// project order, then the other lists; then the order in the list). Only visible rows are searched, so nothing
// of a locked list is ever found. Lists and projects match on their names, unless locked or unlisted.
import type { ReadModel, TaskRow } from "../../domain/readModel";
import type { Id, Task } from "../../domain/model";
import { foldText } from "./fold";

export type PaletteScope = "everything" | "tasks" | "places" | "commands";
export const SCOPES: readonly PaletteScope[] = ["everything", "tasks", "places", "commands"];

/** Caps of the Everything scope. */
export const SEARCH_CAP_TASKS = 5;
export const SEARCH_CAP_LISTS = 4;
export const SEARCH_CAP_COMMANDS = 4;

export type TaskMatch = "title" | "tag" | "notes";

export interface TaskHit {
  readonly row: TaskRow;
  readonly match: TaskMatch;
}

export interface PlaceHit {
  readonly kind: "list" | "project";
  readonly id: Id;
  readonly name: string;
}

/** The scope and query a typed text stands for: a leading ">" means Commands. */
export function readQuery(text: string, scope: PaletteScope): { scope: PaletteScope; query: string } {
  if (text.startsWith(">")) return { scope: "commands", query: text.slice(1).trim() };
  return { scope, query: text.trim() };
}

/** The folded texts of a model's visible tasks, in place order, built once per read model. */
interface TaskIndex {
  readonly rows: readonly TaskRow[];
  readonly titles: readonly string[];
  readonly notes: readonly string[];
  readonly tags: readonly (readonly string[])[];
}

const indexes = new WeakMap<ReadModel, TaskIndex>();
const foldedTasks = new WeakMap<Task, { title: string; notes: string; tags: string[] }>();

/** A task's folded texts, kept per task record (a changed task is a new record). */
function foldedOf(task: Task): { title: string; notes: string; tags: string[] } {
  let known = foldedTasks.get(task);
  if (!known) {
    known = { title: foldText(task.title), notes: task.notes ? foldText(task.notes) : "", tags: task.tags.map((tag) => foldText(tag.name)) };
    foldedTasks.set(task, known);
  }
  return known;
}

/** Where each list comes in the place order: lists of projects in project order, then the other lists. */
function listRanks(model: ReadModel): Map<Id, number> {
  const ranks = new Map<Id, number>();
  for (const project of model.projects) for (const listId of project.listIds) if (!ranks.has(listId)) ranks.set(listId, ranks.size);
  for (const entry of model.lists) if (!ranks.has(entry.list.id)) ranks.set(entry.list.id, ranks.size);
  return ranks;
}

function indexOf(model: ReadModel): TaskIndex {
  const known = indexes.get(model);
  if (known) return known;
  const ranks = listRanks(model);
  const placed = model.tasks
    .filter((row) => row.visibility === "visible")
    .map((row) => {
      const listId = row.listIds[0];
      const rank = listId === undefined ? Number.MAX_SAFE_INTEGER : (ranks.get(listId) ?? Number.MAX_SAFE_INTEGER);
      const order = listId === undefined ? undefined : model.taskOrderByList.get(listId)?.get(row.rootId);
      return { row, rank, order: order ?? row.task.order };
    })
    .sort((a, b) => a.rank - b.rank || a.order - b.order || (a.row.rootId === b.row.rootId ? a.row.task.order - b.row.task.order : 0));
  const rows = placed.map((entry) => entry.row);
  const texts = rows.map((row) => foldedOf(row.task));
  const index = { rows, titles: texts.map((t) => t.title), notes: texts.map((t) => t.notes), tags: texts.map((t) => t.tags) };
  indexes.set(model, index);
  return index;
}

const MATCH_RANK: Readonly<Record<TaskMatch, number>> = { title: 0, tag: 1, notes: 2 };

/**
 * The tasks a query finds, in the palette's order, with how many there are in all; `limit` keeps only the
 * first ones (the Everything scope shows five).
 *
 *     searchTasks(model, "#rep", recentTaskIds).hits
 */
export function findTasks(model: ReadModel, query: string, recent: readonly Id[] = [], limit = Number.POSITIVE_INFINITY): { hits: TaskHit[]; total: number } {
  const tagOnly = query.startsWith("#");
  const needle = foldText(tagOnly ? query.slice(1) : query).trim();
  if (needle === "") return { hits: [], total: 0 };
  const index = indexOf(model);
  const recentRank = new Map(recent.map((id, i) => [id, i]));
  // Hits keep the place order of the index; a stable sort by kind and recency then gives the palette's order.
  const found: { at: number; match: TaskMatch; recent: number }[] = [];
  const { titles, tags, notes, rows } = index;
  for (let at = 0; at < rows.length; at++) {
    let match: TaskMatch | null = null;
    if (tagOnly) {
      if (tags[at]!.some((tag) => tag.startsWith(needle))) match = "tag";
    } else if (titles[at]!.includes(needle)) match = "title";
    else if (tags[at]!.length > 0 && tags[at]!.some((tag) => tag.includes(needle))) match = "tag";
    else if (notes[at] !== "" && notes[at]!.includes(needle)) match = "notes";
    if (match) found.push({ at, match, recent: recentRank.get(rows[at]!.task.id) ?? Number.MAX_SAFE_INTEGER });
  }
  const ordered = recentRank.size === 0 && found.every((hit) => hit.match === found[0]!.match) ? found : found.sort((a, b) => MATCH_RANK[a.match] - MATCH_RANK[b.match] || a.recent - b.recent || a.at - b.at);
  const kept = Number.isFinite(limit) ? ordered.slice(0, limit) : ordered;
  return { hits: kept.map((hit) => ({ row: rows[hit.at]!, match: hit.match })), total: found.length };
}

/** The tasks a query finds, in the palette's order. */
export function searchTasks(model: ReadModel, query: string, recent: readonly Id[] = []): TaskHit[] {
  return findTasks(model, query, recent).hits;
}

/** The lists and projects a query finds by name: projects first, then lists, each in their order. */
export function searchPlaces(model: ReadModel, query: string): PlaceHit[] {
  const needle = foldText(query).trim();
  if (needle === "") return [];
  const projects = model.projects
    .filter((entry) => !entry.locked && !entry.hidden && foldText(entry.project.name).includes(needle))
    .map((entry): PlaceHit => ({ kind: "project", id: entry.project.id, name: entry.project.name }));
  const lists = model.lists
    .filter((entry) => entry.lock === "none" && !entry.hidden && !entry.unlisted && foldText(entry.list.title).includes(needle))
    .map((entry): PlaceHit => ({ kind: "list", id: entry.list.id, name: entry.list.title }));
  return [...projects, ...lists];
}

/**
 * A command's score for a query: 0 when the query starts a word of the label or of a keyword, 1 when it occurs
 * elsewhere in them, null when it does not occur.
 */
export function commandScore(texts: readonly string[], query: string): 0 | 1 | null {
  const needle = foldText(query).trim();
  if (needle === "") return 0;
  let found = false;
  for (const text of texts) {
    const hay = foldText(text);
    let at = hay.indexOf(needle);
    while (at >= 0) {
      if (at === 0 || /[\s\p{P}]/u.test(hay[at - 1]!)) return 0;
      found = true;
      at = hay.indexOf(needle, at + 1);
    }
  }
  return found ? 1 : null;
}

/** Whether the current view already holds a task, so opening it keeps the view. */
export function viewHolds(route: { view: string; list?: string }, row: TaskRow): boolean {
  const task = row.task;
  switch (route.view) {
    case "workspace":
      return route.list === "all" || (route.list !== undefined && row.listIds.includes(route.list));
    case "upcoming":
      return task.status !== "done" && task.dueDate !== null;
    case "calendar":
    case "timeline":
      return task.dueDate !== null;
    case "board":
      return task.parentId === null;
    default:
      return false;
  }
}
