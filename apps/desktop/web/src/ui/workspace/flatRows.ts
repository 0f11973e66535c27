// A list's rows in the order they are drawn: each top-level row followed by its visible sub-tasks, a collapsed
// row's left out. A write changes a few tasks, so the order is made from the last one: each top-level row whose
// subtree kept every task takes its run of entries from there, and only the others are walked again.
import type { Id, Task } from "../../domain/model";
import type { TaskRow } from "../../domain/readModel";
import { changedKeys } from "../../domain/layeredMap";
import { childrenOf, MAX_TREE_DEPTH, type TaskTree } from "../../domain/tree";

export interface FlatEntry {
  readonly row: TaskRow;
  readonly depth: number;
}

/** What the drawn order was made of, and the order. */
export interface FlatRows {
  readonly entries: FlatEntry[];
  readonly roots: readonly TaskRow[];
  /** Where the run of entries of each of `roots` starts, and after the last one, where the entries end. */
  readonly starts: readonly number[];
  readonly byId: ReadonlyMap<Id, TaskRow>;
  readonly tree: TaskTree<Task>;
  readonly shut: ReadonlySet<Id>;
}

/**
 * The drawn order of `roots`: each visible row and, unless it is in `shut`, its visible sub-tasks in tree order,
 * with their depth. Given the `last` order, a root keeps its run of entries from it when no task of that run
 * changed and no changed task was or is a child of one of them (the rows by id tell which tasks changed); the
 * answer is the same as a fresh walk's.
 *
 *     const flat = flattenRows(result.open, model.access.rows, tree, collapsed, lastFlat);
 */
export function flattenRows(roots: readonly TaskRow[], byId: ReadonlyMap<Id, TaskRow>, tree: TaskTree<Task>, shut: ReadonlySet<Id>, last: FlatRows | null = null): FlatRows {
  const entries: FlatEntry[] = [];
  const starts: number[] = new Array(roots.length + 1);
  const touched = last !== null && last.shut === shut ? touchedRuns(last, byId) : null;
  const walk = (id: Id, depth: number) => {
    const row = byId.get(id);
    if (!row || row.visibility !== "visible") return;
    entries.push({ row, depth });
    if (shut.has(id)) return;
    for (const child of childrenOf(tree, id)) walk(child.id, depth + 1);
  };
  // The last roots are met in the same order, less the roots that left and plus those that came: each root is
  // looked for where the last one was found, or just after; one found nowhere near is looked up by id.
  let j = 0;
  let placed: Map<Id, number> | null = null;
  for (let i = 0; i < roots.length; i++) {
    const id = roots[i]!.task.id;
    starts[i] = entries.length;
    let at = -1;
    if (touched !== null && !touched.has(id)) {
      const before = last!.roots;
      if (before[j]?.task.id === id) at = j;
      else if (before[j + 1]?.task.id === id) at = j + 1;
      else {
        placed ??= new Map(before.map((row, k) => [row.task.id, k]));
        at = placed.get(id) ?? -1;
      }
    }
    if (at < 0) {
      walk(id, 0);
      continue;
    }
    j = at + 1;
    const old = last!.entries;
    for (let k = last!.starts[at]!, end = last!.starts[at + 1]!; k < end; k++) entries.push(old[k]!);
  }
  starts[roots.length] = entries.length;
  return { entries, roots, starts, byId, tree, shut };
}

/**
 * The ids whose runs may differ from the last order's, when the rows were made from its rows: each changed task,
 * the tasks above it then and now (a run holds a root's subtree), and the parent it left or joined. Null when the
 * rows were made afresh, and every root is walked again.
 */
function touchedRuns(last: FlatRows, byId: ReadonlyMap<Id, TaskRow>): Set<Id> | null {
  const changed = changedKeys(last.byId, byId);
  if (changed === null) return null;
  const touched = new Set<Id>();
  // Not stopped at a task already met: the chain above it may be another one in the other rows. A loop of
  // parents ends at the depth limit.
  const climb = (rows: ReadonlyMap<Id, TaskRow>, id: Id) => {
    let at: Id | null | undefined = id;
    for (let depth = 0; at && depth <= MAX_TREE_DEPTH; depth++) {
      touched.add(at);
      at = rows.get(at)?.task.parentId;
    }
  };
  for (const id of changed) {
    // The keys are those changed since the rows were last made afresh: most of them are as they were last time.
    if (last.byId.get(id) === byId.get(id)) continue;
    climb(last.byId, id);
    climb(byId, id);
  }
  return touched;
}
