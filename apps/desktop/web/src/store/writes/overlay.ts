// What the handlers of one apply know about rows before anything runs: the store's rows as read, with what
// earlier operations of the same list did on top. The SQL itself decides at run time; the overlay only lets
// the handlers refuse what they must refuse (a conflict, a missing row, a bad patch) before anything is sent,
// and lets a later operation see an earlier one's row.
import type { Id } from "../../domain/model";
import type { Row, SqlExecutor } from "../executor";
import { IN_IDS, chunked, idList } from "../repositories/rowReading";

/** The tables whose rows handlers ask about, with the columns they read. */
const FACT_COLUMNS = {
  tasks: `id, list_id, parent_id, due_date, due_time, updated_at, deleted_at, is_sample`,
  lists: "id, updated_at, deleted_at",
  projects: "id, updated_at, deleted_at",
  tags: "id, deleted_at",
  comments: "id, deleted_at",
  attachments: "id, deleted_at",
  templates: "id, deleted_at",
  smart_lists: "id, deleted_at",
  task_dependencies: "id, predecessor_id, successor_id, deleted_at",
} as const;

export type FactTable = keyof typeof FACT_COLUMNS;

const FACT_NAMES = Object.fromEntries(
  Object.entries(FACT_COLUMNS).map(([table, columns]) => [table, columns.split(", ")]),
) as unknown as Record<FactTable, readonly string[]>;

/** One row as the handlers see it: its columns by name. */
export type Facts = Record<string, unknown> & { id: Id };

/** Walks below a root stop after this many levels, as the store's walks do. */
const SUBTREE_LEVELS = 256;

export class RowOverlay {
  private readonly tables = new Map<FactTable, Map<Id, Facts | null>>();
  /** Tasks whose stored children are all in the overlay already. */
  private readonly childrenRead = new Set<Id>();
  /** Tasks whose stored dependencies are all in the overlay already. */
  private readonly dependenciesRead = new Set<Id>();

  constructor(private readonly executor: SqlExecutor) {}

  private table(table: FactTable): Map<Id, Facts | null> {
    let rows = this.tables.get(table);
    if (!rows) this.tables.set(table, (rows = new Map()));
    return rows;
  }

  /** Keeps rows read from the store, never over what the overlay already holds. */
  private fill(table: FactTable, rows: readonly Row[]): void {
    const known = this.table(table);
    for (const row of rows) {
      const id = String(row.id);
      if (!known.has(id)) known.set(id, { ...row, id });
    }
  }

  /**
   * The text of a scalar subquery that reads the rows of the ids bound at `param` (a JSON array) as one JSON
   * array of cell arrays, for a read that gathers several tables in one statement; `take` keeps its answer.
   */
  static readAsJson(table: FactTable, param: string): string {
    return `(SELECT json_group_array(json_array(${FACT_COLUMNS[table]})) FROM ${table} WHERE id IN (${IN_IDS}(${param})))`;
  }

  /** Keeps the answer of `readAsJson` for `ids`: the rows it found, and the others as absent. */
  take(table: FactTable, ids: readonly Id[], answer: string): void {
    const names = FACT_NAMES[table];
    const rows: Row[] = [];
    for (const cells of JSON.parse(answer) as unknown[][]) {
      const row: Row = {};
      for (let i = 0; i < names.length; i++) row[names[i]!] = cells[i];
      rows.push(row);
    }
    this.fill(table, rows);
    const known = this.table(table);
    for (const id of ids) if (!known.has(id)) known.set(id, null);
  }

  /** The ids of `ids` whose rows are not known yet, each once. */
  unknown(table: FactTable, ids: Iterable<Id>): Id[] {
    const known = this.table(table);
    return [...new Set(ids)].filter((id) => !known.has(id));
  }

  /** Reads the rows of `ids` not known yet, 500 at a time; ids without a row are remembered as absent. */
  async load(table: FactTable, ids: Iterable<Id>): Promise<void> {
    const known = this.table(table);
    for (const chunk of chunked(this.unknown(table, ids))) {
      const rows = await this.executor.select(
        `SELECT ${FACT_COLUMNS[table]} FROM ${table} WHERE id IN (${IN_IDS}($1))`,
        [idList(chunk)],
      );
      this.fill(table, rows);
      for (const id of chunk) if (!known.has(id)) known.set(id, null);
    }
  }

  /** The row, or null when there is none: at once when the overlay knows, else after reading it. */
  get(table: FactTable, id: Id): Facts | null | Promise<Facts | null> {
    const known = this.table(table);
    const row = known.get(id);
    if (row !== undefined) return row;
    if (known.has(id)) return null;
    return this.load(table, [id]).then(() => known.get(id) ?? null);
  }

  exists(table: FactTable, id: Id): boolean | Promise<boolean> {
    const row = this.get(table, id);
    return row instanceof Promise ? row.then((found) => found !== null) : row !== null;
  }

  async isLive(table: FactTable, id: Id): Promise<boolean> {
    const row = await this.get(table, id);
    return row !== null && row.deleted_at === null;
  }

  /** Records a row that an earlier operation inserted or replaced. */
  put(table: FactTable, facts: Facts): void {
    this.table(table).set(facts.id, facts);
  }

  /** The row as far as the overlay already knows it, without reading the store. */
  peek(table: FactTable, id: Id): Facts | null {
    return this.table(table).get(id) ?? null;
  }

  /**
   * The live dependency of a pair, or any row of that pair: what the store holds, as earlier operations of
   * this list left it.
   */
  async dependencyOfPair(predecessorId: Id, successorId: Id): Promise<Facts | null> {
    const rows = await this.executor.select(
      `SELECT ${FACT_COLUMNS.task_dependencies} FROM task_dependencies WHERE predecessor_id = $1 AND successor_id = $2`,
      [predecessorId, successorId],
    );
    this.fill("task_dependencies", rows);
    for (const row of this.table("task_dependencies").values()) {
      if (row && row.predecessor_id === predecessorId && row.successor_id === successorId) return row;
    }
    return null;
  }

  /**
   * Reads the stored subtrees of `rootIds` (every level, deleted rows too) and the dependencies touching them
   * in one query each, so that the walks of several subtree operations need no further reads.
   */
  async loadSubtrees(rootIds: readonly Id[]): Promise<void> {
    const roots = [...new Set(rootIds)];
    if (roots.length === 0) return;
    const rows = await this.executor.select(
      `WITH RECURSIVE below(id, depth) AS (SELECT value, 0 FROM json_each($1) ` +
        `UNION SELECT t.id, below.depth + 1 FROM tasks t JOIN below ON t.parent_id = below.id WHERE below.depth < ${SUBTREE_LEVELS}) ` +
        `SELECT ${FACT_COLUMNS.tasks.replace(/(\w+)/g, "t.$1")}, MIN(below.depth) AS depth FROM below JOIN tasks t ON t.id = below.id GROUP BY t.id`,
      [idList(roots)],
    );
    this.fill("tasks", rows.map(({ depth: _depth, ...facts }) => facts));
    const known = this.table("tasks");
    for (const id of roots) if (!known.has(id)) known.set(id, null);
    // The children of the deepest level read were not read themselves.
    for (const row of rows) if (Number(row.depth) < SUBTREE_LEVELS) this.childrenRead.add(String(row.id));
    await this.dependenciesTouching(rows.map((row) => String(row.id)));
  }

  /** Dependencies with an end among `taskIds`. */
  async dependenciesTouching(taskIds: readonly Id[]): Promise<Facts[]> {
    const unread = [...new Set(taskIds)].filter((id) => !this.dependenciesRead.has(id));
    for (const chunk of chunked(unread, 2000)) {
      const rows = await this.executor.select(
        `SELECT ${FACT_COLUMNS.task_dependencies} FROM task_dependencies
         WHERE predecessor_id IN (${IN_IDS}($1)) OR successor_id IN (${IN_IDS}($1))`,
        [idList(chunk)],
      );
      this.fill("task_dependencies", rows);
      for (const id of chunk) this.dependenciesRead.add(id);
    }
    const ends = new Set(taskIds);
    return [...this.table("task_dependencies").values()].filter(
      (row): row is Facts => row !== null && (ends.has(String(row.predecessor_id)) || ends.has(String(row.successor_id))),
    );
  }

  /**
   * The tasks below `rootId` (the root first) as earlier operations left the tree: children are read level by
   * level, so a task moved in or out of the subtree by this list counts where it now is. With `liveOnly` the
   * walk starts only at a live root and keeps to live tasks.
   */
  async subtree(rootId: Id, liveOnly: boolean): Promise<Facts[]> {
    const root = await this.get("tasks", rootId);
    if (!root || (liveOnly && root.deleted_at !== null)) return [];
    const found: Facts[] = [root];
    const seen = new Set<Id>([rootId]);
    let frontier: Id[] = [rootId];
    for (let level = 0; frontier.length > 0 && level < SUBTREE_LEVELS; level++) {
      for (const chunk of chunked(frontier.filter((id) => !this.childrenRead.has(id)))) {
        this.fill(
          "tasks",
          await this.executor.select(`SELECT ${FACT_COLUMNS.tasks} FROM tasks WHERE parent_id IN (${IN_IDS}($1))`, [
            idList(chunk),
          ]),
        );
      }
      const parents = new Set(frontier);
      frontier = [];
      for (const task of this.table("tasks").values()) {
        if (!task || seen.has(task.id) || !parents.has(String(task.parent_id))) continue;
        if (liveOnly && task.deleted_at !== null) continue;
        seen.add(task.id);
        found.push(task);
        frontier.push(task.id);
      }
    }
    return found;
  }

  /** The parent of a task as the overlay sees it (null for a root, a missing task or a missing parent link). */
  async parentOf(taskId: Id): Promise<Id | null> {
    const task = await this.get("tasks", taskId);
    return task && typeof task.parent_id === "string" ? task.parent_id : null;
  }
}
