// Smart lists: saved queries. A task matches when, for every group of rules that is set, it meets at least
// one of the group's choices; a matching parent stands for its matching sub-tasks. Rules arrive through
// sync and from older versions, so they are read leniently: older words are translated, unknown values and
// keys are kept but never match.
import type { CommandResult } from "./commandResult";
import type { DataState } from "./commandState";
import { addDays, localDateOf, localZone, type InstantLike, type Zone } from "./dates";
import { CommandRefusedError } from "./errors";
import type { IdGenerator } from "./ids";
import { isLive, quadrantOf, type Id, type Instant, type Level, type Quadrant, type SmartList, type Task, type TaskStatus } from "./model";
import { textMatches, normaliseQuery } from "./taskQueries";
import { MAX_TREE_DEPTH } from "./tree";
import type { JsonObject } from "./writeOps";

export type DueRule = "overdue" | "today" | "next7" | "has" | "none";

export interface SmartRules {
  v: 1;
  due: DueRule[];
  prio: Quadrant[];
  imp: Exclude<Level, "none">[];
  urg: Exclude<Level, "none">[];
  status: TaskStatus[];
  tags: Id[];
  words: string;
  [key: string]: unknown;
}

const LEVEL_WORDS: Readonly<Record<string, Exclude<Level, "none">>> = { low: "low", medium: "medium", high: "high", 1: "low", 2: "medium", 3: "high" };
const STATUS_WORDS: Readonly<Record<string, TaskStatus>> = { todo: "todo", in_progress: "in_progress", done: "done", open: "todo", wip: "in_progress" };
const DUE_WORDS: Readonly<Record<string, DueRule>> = { overdue: "overdue", today: "today", next7: "next7", week: "next7", has: "has", none: "none" };
const QUADRANTS: readonly Quadrant[] = ["do", "schedule", "delegate", "drop", "none"];

function words<T>(value: unknown, map: (item: unknown) => T | undefined): T[] {
  if (!Array.isArray(value)) return [];
  const result: T[] = [];
  for (const item of value) {
    const word = map(item);
    if (word !== undefined && !result.includes(word)) result.push(word);
  }
  return result;
}

const lookup = <T>(table: Readonly<Record<string, T>>) => (item: unknown) =>
  (typeof item === "string" || typeof item === "number") && Object.hasOwn(table, String(item)) ? table[String(item)] : undefined;

/**
 * The rules of a stored smart list, with the older words read as today's.
 *
 * @example
 *   readSmartRules({ due: ["week"], imp: [3], status: ["wip"] }); // due next7, imp high, status in_progress
 */
export function readSmartRules(stored: unknown): SmartRules {
  const raw = stored !== null && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  return {
    ...raw,
    v: 1,
    due: words(raw.due, lookup(DUE_WORDS)),
    prio: words(raw.prio, (item) => (QUADRANTS.includes(item as Quadrant) ? (item as Quadrant) : undefined)),
    imp: words(raw.imp, lookup(LEVEL_WORDS)),
    urg: words(raw.urg, lookup(LEVEL_WORDS)),
    status: words(raw.status, lookup(STATUS_WORDS)),
    tags: words(raw.tags, (item) => (typeof item === "string" ? item : undefined)),
    words: typeof raw.words === "string" ? raw.words : "",
  };
}

export interface MatchClock {
  now: InstantLike;
  zone?: Zone;
}

/** Whether one task meets the rules (today is the local date of now). */
export function smartMatches(task: Task, rules: SmartRules, clock: MatchClock): boolean {
  // 1. done tasks only when asked for
  if (task.status === "done" && !rules.status.includes("done")) return false;
  // 2. due
  if (rules.due.length > 0) {
    const today = localDateOf(clock.now, clock.zone ?? localZone);
    const due = task.dueDate;
    const holds = rules.due.some((rule) => {
      switch (rule) {
        case "none":
          return !due;
        case "has":
          return !!due;
        case "overdue":
          return !!due && due < today && task.status !== "done";
        case "today":
          return due === today;
        case "next7":
          return !!due && due >= today && due <= addDays(today, 7);
      }
    });
    if (!holds) return false;
  }
  // 3-6. priority, levels, status and tags
  if (rules.prio.length > 0 && !rules.prio.includes(quadrantOf(task.importance, task.urgency))) return false;
  if (rules.imp.length > 0 && (task.importance === "none" || !rules.imp.includes(task.importance))) return false;
  if (rules.urg.length > 0 && (task.urgency === "none" || !rules.urg.includes(task.urgency))) return false;
  if (rules.status.length > 0 && !rules.status.includes(task.status)) return false;
  if (rules.tags.length > 0 && !task.tags.some((tag) => rules.tags.includes(tag.id))) return false;
  // 7. words
  const text = normaliseQuery(rules.words);
  return text === "" || textMatches(task, text);
}

export interface SmartRow {
  task: Task;
  parent: Task | null;
}

export interface SmartRowsOptions extends MatchClock {
  /** The lists of the project in scope (null: no scope). */
  scopeListIds?: ReadonlySet<Id> | null;
  /** The lists of a root, for the scope test. */
  listsOf?: (rootId: Id) => readonly Id[];
  /** Visibility of a root (locked lists and the like). */
  isVisible?: (root: Task) => boolean;
}

/**
 * The rows of a smart list: the hits whose ancestors are not hits themselves, each with its parent.
 *
 * @example
 *   const rows = smartRows(model.tasks.map((r) => r.task), readSmartRules(list.rules), { now });
 */
export function smartRows(tasks: readonly Task[], rules: SmartRules, options: SmartRowsOptions): SmartRow[] {
  const byId = new Map<Id, Task>();
  for (const task of tasks) if (isLive(task) && !byId.has(task.id)) byId.set(task.id, task);
  const hits = new Map<Id, boolean>();
  const chainOf = (task: Task): Task[] | null => {
    const chain: Task[] = [];
    const seen = new Set<Id>([task.id]);
    let parentId = task.parentId;
    while (parentId !== null) {
      const parent = byId.get(parentId);
      if (!parent || seen.has(parentId) || chain.length >= MAX_TREE_DEPTH) return null;
      seen.add(parentId);
      chain.push(parent);
      parentId = parent.parentId;
    }
    return chain;
  };
  const isHit = (task: Task, root: Task): boolean => {
    let hit = hits.get(task.id);
    if (hit === undefined) {
      hit =
        (!options.isVisible || options.isVisible(root)) &&
        (!options.scopeListIds || (options.listsOf?.(root.id) ?? [root.listId]).some((id) => options.scopeListIds!.has(id))) &&
        smartMatches(task, rules, options);
      hits.set(task.id, hit);
    }
    return hit;
  };
  const rows: SmartRow[] = [];
  for (const task of byId.values()) {
    const chain = chainOf(task);
    if (!chain) continue;
    const root = chain.at(-1) ?? task;
    if (!isHit(task, root)) continue;
    if (chain.some((ancestor) => isHit(ancestor, root))) continue;
    rows.push({ task, parent: chain[0] ?? null });
  }
  return rows;
}

function liveSmartList(state: DataState, id: Id): SmartList | null {
  return state.smartLists?.find((s) => s.id === id && isLive(s)) ?? null;
}

/** "smart.save": updates a live smart list, or creates one at the end. */
export function saveSmartList(state: DataState, input: { id?: Id | null; name: string; rules: JsonObject }, _now: Instant, ids: IdGenerator): CommandResult {
  const name = input.name.trim();
  if (name === "") throw new CommandRefusedError("name.empty");
  const rules = readSmartRules(input.rules) as unknown as JsonObject;
  if (input.id) {
    if (!liveSmartList(state, input.id)) throw new CommandRefusedError("nav.notFound");
    return { writes: [{ kind: "smartList.update", id: input.id, patch: { name, rules } }], events: [], consequences: { id: input.id } };
  }
  const live = (state.smartLists ?? []).filter(isLive);
  const id = ids.next("sl");
  const sortOrder = live.length === 0 ? 0 : Math.max(...live.map((s) => s.sortOrder)) + 1;
  return { writes: [{ kind: "smartList.insert", row: { id, name, rules, sortOrder } }], events: [], consequences: { id } };
}

/** "smart.delete": undone with the same stamp. */
export function deleteSmartList(state: DataState, input: { id: Id }, now: Instant): CommandResult {
  const list = liveSmartList(state, input.id);
  if (!list) throw new CommandRefusedError("nav.notFound");
  return {
    writes: [{ kind: "smartList.tombstone", id: list.id }],
    events: [],
    commitStamp: now,
    undo: { labelKey: "toast.smartDeleted", labelParams: { name: list.name }, inverse: [{ kind: "smartList.untombstone", id: list.id, stamp: now }], fieldExpectations: [] },
  };
}

/** "smart.duplicate": a copy with the same rules right after the source. `copyName` makes "{name} (copy)". */
export function duplicateSmartList(state: DataState, input: { id: Id; copyName: (name: string) => string }, _now: Instant, ids: IdGenerator): CommandResult {
  const source = liveSmartList(state, input.id);
  if (!source) throw new CommandRefusedError("nav.notFound");
  const id = ids.next("sl");
  const ordered = (state.smartLists ?? [])
    .filter(isLive)
    .sort((a, b) => a.sortOrder - b.sortOrder || (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : a.id < b.id ? -1 : 1))
    .map((s) => s.id);
  ordered.splice(ordered.indexOf(source.id) + 1, 0, id);
  return {
    writes: [
      { kind: "smartList.insert", row: { id, name: input.copyName(source.name), rules: source.rules as JsonObject, sortOrder: source.sortOrder + 1 } },
      { kind: "smartList.reorder", ids: ordered },
    ],
    events: [],
    consequences: { id },
  };
}
