// What one apply builds while its handlers run: the statements, the scope, the overlay of rows, and the small
// helpers every handler shares (tombstones, guarded updates, sample adoption). Table and column names come
// only from the handlers' fixed texts; every value, id and list of ids is a bound parameter.
import { NotFoundError, type EntityWord } from "../../domain/errors";
import type { Id, Instant } from "../../domain/model";
import { PlacePositions, type PlaceKind } from "../../domain/placePositions";
import { nextUpdatedAt, type WriteKind, type WriteOpOf } from "../../domain/writeOps";
import type { SqlExecutor } from "../executor";
import { RowOverlay, type FactTable } from "./overlay";
import { Params, tombstone, untombstone, updateStamp, type CompiledStatement } from "./statements";

/**
 * A place new rows go to the end of: the root tasks of a list, the children of a task, the memberships of a
 * list, or the live rows of a table.
 */
export type Place =
  | { roots: Id }
  | { children: Id }
  | { members: Id }
  | { rows: "lists" | "projects" | "templates" | "smart_lists" };

/** The next free position in a place of each kind whose id is the SQL expression `id`. */
const NEXT_POSITION = {
  roots: (id: string) => `SELECT count(*) FROM tasks WHERE list_id = ${id} AND parent_id IS NULL AND deleted_at IS NULL`,
  children: (id: string) => `SELECT count(*) FROM tasks WHERE parent_id = ${id} AND deleted_at IS NULL`,
  members: (id: string) => `SELECT COALESCE(MAX("order"), -1) + 1 FROM task_lists WHERE list_id = ${id}`,
} as const;

function kindOf(place: Place): PlaceKind {
  return "roots" in place ? "roots" : "children" in place ? "children" : "members" in place ? "members" : "rows";
}

function idOf(place: Place): string {
  return "roots" in place ? place.roots : "children" in place ? place.children : "members" in place ? place.members : place.rows;
}


/** Tables whose rows carry is_sample. */
export type SampleTable = "tasks" | "lists" | "projects" | "tags" | "templates" | "smart_lists";

export class Compilation {
  readonly statements: CompiledStatement[] = [];
  readonly entities = new Set<string>();
  readonly listIds = new Set<Id>();
  readonly taskIds = new Set<Id>();
  readonly projectIds = new Set<Id>();
  readonly rows: RowOverlay;
  /** The next free position of each place used so far. */
  private readonly seeds = new PlacePositions();
  /** The next free position of places as the store held them before this apply. */
  private readonly stored = new PlacePositions();

  constructor(
    readonly executor: SqlExecutor,
    readonly now: Instant,
    readonly stamp: Instant,
    readonly system: boolean,
  ) {
    this.rows = new RowOverlay(executor);
  }

  /**
   * The next free position of a place: read from the store the first time this apply uses the place (unless
   * `knowPositions` brought it along with the rows), then counted on, so several inserts into one place get
   * consecutive positions. A number when no read is needed.
   */
  nextPosition(place: Place): number | Promise<number> {
    const kind = kindOf(place);
    const id = idOf(place);
    const next = this.seeds.get(kind, id) ?? this.stored.get(kind, id);
    if (next !== undefined) {
      this.seeds.set(kind, id, next + 1);
      return next;
    }
    const read =
      "rows" in place
        ? this.executor.select(`SELECT count(*) AS n FROM ${place.rows} WHERE deleted_at IS NULL`)
        : "roots" in place
          ? this.executor.select(`SELECT (${NEXT_POSITION.roots("$1")}) AS n`, [place.roots])
          : "children" in place
            ? this.executor.select(`SELECT (${NEXT_POSITION.children("$1")}) AS n`, [place.children])
            : this.executor.select(`SELECT (${NEXT_POSITION.members("$1")}) AS n`, [place.members]);
    return read.then(([row]) => {
      const stored = Number(row?.n ?? 0);
      this.stored.set(kind, id, stored);
      return this.nextPosition(place) as number;
    });
  }

  /**
   * The text of a scalar subquery that reads the next free positions of the places of one kind, whose ids are
   * bound at `param` (a JSON array), as one JSON object by id; `knowPositions` keeps its answer.
   */
  static positionsAsJson(kind: keyof typeof NEXT_POSITION, param: string): string {
    return `(SELECT json_group_object(j.value, (${NEXT_POSITION[kind]("j.value")})) FROM json_each(${param}) AS j)`;
  }

  /** Keeps the answer of `positionsAsJson` as the stored positions of those places. */
  knowPositions(kind: keyof typeof NEXT_POSITION, answer: string): void {
    const positions = JSON.parse(answer) as Record<string, unknown>;
    for (const id of Object.keys(positions)) {
      if (!this.stored.has(kind, id)) this.stored.set(kind, id, Number(positions[id] ?? 0));
    }
  }

  add(...statements: CompiledStatement[]): void {
    this.statements.push(...statements);
  }

  /** The update stamp (updated_at and row_origin) on `params`. */
  stampOn(params: Params): string {
    return updateStamp(params, this.now);
  }

  /** Keeps the overlay's row in step with a statement that certainly changes it, updated_at included. */
  touched(table: FactTable, id: Id, changes: Record<string, unknown> = {}): void {
    const row = this.rows.peek(table, id);
    if (!row) return;
    Object.assign(row, changes);
    if ("updated_at" in row) row.updated_at = nextUpdatedAt(row.updated_at as string | null, this.now);
  }

  /** Collects then tombstones one live row; the overlay marks it not live. */
  tombstone(table: FactTable, id: Id): void {
    this.add(...tombstone(table, id, this.stamp, this.now));
    const row = this.rows.peek(table, id);
    if (row && row.deleted_at === null) this.touched(table, id, { deleted_at: this.stamp });
  }

  /** Clears deleted_at where it equals `stamp` (any deleted_at when null). */
  untombstone(table: FactTable, id: Id, stamp: Instant | null): CompiledStatement {
    const statement = untombstone(table, id, stamp, this.now);
    this.add(statement);
    const row = this.rows.peek(table, id);
    if (row && row.deleted_at !== null && (stamp === null || row.deleted_at === stamp)) {
      this.touched(table, id, { deleted_at: null });
    }
    return statement;
  }

  /**
   * The guarded update of one row: WHERE id and, with a guard, the updated_at the caller saw, else a live
   * row. A stale guard surfaces as "guard mismatch at statement i"; a missing row without a guard as
   * "<entity> <id> not found".
   */
  guardedUpdate(
    table: FactTable,
    entity: EntityWord,
    id: Id,
    set: (params: Params) => string[],
    guard: Instant | undefined,
  ): void {
    const params = new Params();
    const fields = [...set(params), this.stampOn(params)];
    const where = params.add(id);
    const condition = guard === undefined ? "deleted_at IS NULL" : `updated_at = ${params.add(guard)}`;
    this.add({
      sql: `UPDATE ${table} SET ${fields.join(", ")} WHERE id = ${where} AND ${condition}`,
      params: params.values,
      expect: { rowsAffected: 1 },
      onMiss: guard === undefined ? notFound(entity, id) : undefined,
    });
    this.touched(table, id);
  }

  /** Clears is_sample on a row the user touched (nothing for a system write). */
  adopt(table: SampleTable, id: Id): void {
    if (this.system) return;
    const params = new Params();
    const set = this.stampOn(params);
    this.add({ sql: `UPDATE ${table} SET is_sample = 0, ${set} WHERE id = ${params.add(id)} AND is_sample = 1`, params: params.values });
    if (table === "tasks") {
      const row = this.rows.peek("tasks", id);
      if (row && (row.is_sample === 1 || row.is_sample === true)) this.touched("tasks", id, { is_sample: 0 });
    }
  }

  /** Clears is_sample on a tag the user linked, unless the task it was linked to is itself a sample task. */
  adoptTag(tagId: Id, taskId: Id): void {
    if (this.system) return;
    const params = new Params();
    const set = this.stampOn(params);
    const tag = params.add(tagId);
    const task = params.add(taskId);
    this.add({
      sql:
        `UPDATE tags SET is_sample = 0, ${set} WHERE id = ${tag} AND is_sample = 1 ` +
        `AND NOT EXISTS (SELECT 1 FROM tasks WHERE id = ${task} AND is_sample = 1)`,
      params: params.values,
    });
  }
}

export function notFound(entity: EntityWord, id: Id): () => Error {
  return () => new NotFoundError(entity, id);
}

export type Handler<K extends WriteKind> = (op: WriteOpOf<K>, c: Compilation) => Promise<void>;
export type HandlerTable = { [K in WriteKind]?: Handler<K> };
