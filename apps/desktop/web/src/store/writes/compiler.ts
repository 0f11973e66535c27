// The write compiler: turns one list of write operations into guarded SQL and runs it as one atomic batch.
//
// 1. The apply waits for the executor's previous write.
// 2. Each operation's handler reads what it needs (the store, plus what earlier operations of the same list
//    established) and appends statements; then the sample flags the user touched are cleared.
// 3. Everything runs as one atomic batch. A guard that finds no row raises the statement's own error
//    ("task x not found") when it has one, else the guard mismatch.
// 4. Ids returned by collect statements are the rows this apply tombstoned.
//
// The handler table holds the operations the repositories need first; an operation without a handler fails
// the whole list with "not implemented: WP-I1-12" before anything is sent.
import { ConflictError, GuardMismatchError, NotFoundError, type EntityWord } from "../../domain/errors";
import { assertId } from "../../domain/ids";
import type { Id, Instant } from "../../domain/model";
import type { SqlExecutor } from "../executor";
import { internalStoreError } from "../storeErrors";
import { queueWrite } from "../writeQueue";
import type { ApplyContext, ApplyResult, ApplyWrites, WriteKind, WriteOp } from "./ops";
import {
  KEEP_LEGACY_STATUS,
  Params,
  ROW_ORIGIN,
  subtreeCte,
  tombstone,
  untombstone,
  updateStamp,
  type CompiledStatement,
} from "./statements";

/** What one apply builds while its handlers run. */
class Compilation {
  readonly statements: CompiledStatement[] = [];
  readonly entities = new Set<string>();
  readonly listIds = new Set<Id>();
  readonly taskIds = new Set<Id>();
  readonly projectIds = new Set<Id>();
  /** Rows that earlier operations of this list inserted, keyed by table and id. */
  private readonly inserted = new Set<string>();
  /** Next free position per place, once the first insert into it has read the store. */
  private readonly orderSeeds = new Map<string, number>();

  constructor(
    readonly executor: SqlExecutor,
    readonly now: Instant,
    readonly stamp: Instant,
    readonly system: boolean,
  ) {}

  add(...statements: CompiledStatement[]): void {
    this.statements.push(...statements);
  }

  markInserted(table: string, id: Id): void {
    this.inserted.add(`${table}:${id}`);
  }

  /** True when the row exists in the store or was inserted earlier in this list. */
  async exists(table: "tasks" | "lists" | "comments", id: Id): Promise<boolean> {
    if (this.inserted.has(`${table}:${id}`)) return true;
    const rows = await this.executor.select(`SELECT 1 AS found FROM ${table} WHERE id = $1`, [id]);
    return rows.length > 0;
  }

  async nextOrder(key: string, read: () => Promise<number>): Promise<number> {
    const next = this.orderSeeds.get(key) ?? (await read());
    this.orderSeeds.set(key, next + 1);
    return next;
  }
}

type Handler<K extends WriteKind> = (op: Extract<WriteOp, { kind: K }>, c: Compilation) => Promise<void>;
type HandlerTable = { [K in WriteKind]?: Handler<K> };

function notFound(entity: EntityWord, id: Id): () => Error {
  return () => new NotFoundError(entity, id);
}

async function refuseExisting(c: Compilation, table: "lists" | "comments", entity: EntityWord, id: Id): Promise<void> {
  assertId(id);
  if (await c.exists(table, id)) throw new ConflictError(entity, id);
}

/** Clears is_sample on a task the user touched. */
function adoptSampleTask(c: Compilation, taskId: Id): void {
  if (c.system) return;
  const params = new Params();
  const set = updateStamp(params, c.now);
  c.add({ sql: `UPDATE tasks SET is_sample = 0, ${set} WHERE id = ${params.add(taskId)} AND is_sample = 1`, params: params.values });
}

/**
 * Tombstones a list or a project and deletes all its list-project links; the row and what it was linked to
 * enter the scope.
 */
async function tombstoneLinked(c: Compilation, entity: "list" | "project", id: Id): Promise<void> {
  const [table, own, other, ownIds, otherIds] =
    entity === "list"
      ? (["lists", "list_id", "project_id", c.listIds, c.projectIds] as const)
      : (["projects", "project_id", "list_id", c.projectIds, c.listIds] as const);
  const linked = await c.executor.select(`SELECT ${other} AS linked FROM list_projects WHERE ${own} = $1`, [id]);
  c.add(...tombstone(table, id, c.stamp, c.now));
  c.add({ sql: `DELETE FROM list_projects WHERE ${own} = $1`, params: [id] });
  ownIds.add(id);
  for (const row of linked) otherIds.add(String(row.linked));
}

const HANDLERS: HandlerTable = {
  async "list.insert"(op, c) {
    const row = op.row;
    await refuseExisting(c, "lists", "list", row.id);
    const order =
      row.order ??
      (await c.nextOrder("lists", async () => {
        const [count] = await c.executor.select("SELECT count(*) AS n FROM lists WHERE deleted_at IS NULL");
        return Number(count?.n ?? 0);
      }));
    const createdAt = row.createdAt ?? c.now;
    const p = new Params();
    const values = [
      p.add(row.id),
      p.add(row.title),
      p.add(row.dueDate ?? null),
      p.add(row.color ?? null),
      p.add(order),
      p.add(createdAt),
      p.add(row.updatedAt ?? createdAt),
      p.add(row.isSample ?? false),
      p.add(row.extra ? JSON.stringify(row.extra) : null),
      p.add(row.isDefault ?? false),
    ];
    c.add({
      sql:
        `INSERT INTO lists (id, title, due_date, color, "order", parent_id, created_at, updated_at, deleted_at, row_origin, ` +
        `is_sample, extra_json, is_default) VALUES (${values.slice(0, 5).join(", ")}, NULL, ${values[5]}, ${values[6]}, NULL, ` +
        `${ROW_ORIGIN}, ${values.slice(7).join(", ")})`,
      params: p.values,
    });
    c.markInserted("lists", row.id);
    c.listIds.add(row.id);
  },

  async "list.tombstone"(op, c) {
    await tombstoneLinked(c, "list", op.id);
  },

  async "list.untombstone"(op, c) {
    c.add(untombstone("lists", op.id, op.stamp, c.now));
    c.listIds.add(op.id);
  },

  async "project.tombstone"(op, c) {
    await tombstoneLinked(c, "project", op.id);
  },

  async "task.setHome"(op, c) {
    if (!(await c.exists("tasks", op.id))) throw new NotFoundError("task", op.id);
    const p = new Params();
    const listId = p.add(op.listId);
    const set = updateStamp(p, c.now);
    c.add({
      sql: `UPDATE tasks SET list_id = ${listId}, ${KEEP_LEGACY_STATUS}, ${set} WHERE id = ${p.add(op.id)}`,
      params: p.values,
      expect: { rowsAffected: 1 },
      onMiss: notFound("task", op.id),
    });
    adoptSampleTask(c, op.id);
    c.taskIds.add(op.id);
    c.listIds.add(op.listId);
  },

  async "membership.remove"(op, c) {
    c.add({ sql: "DELETE FROM task_lists WHERE task_id = $1 AND list_id = $2", params: [op.taskId, op.listId] });
    c.taskIds.add(op.taskId);
    c.listIds.add(op.listId);
  },

  async "task.tombstoneSubtree"(op, c) {
    const cte = subtreeCte("$1", true);
    const live = `${cte} SELECT DISTINCT id FROM subtree`;
    c.add({ sql: `${cte} SELECT id FROM subtree ORDER BY path`, params: [op.rootId], collect: "tasks" });
    for (const table of ["comments", "attachments", "time_entries"] as const) {
      const scope = `deleted_at IS NULL AND task_id IN (${live})`;
      c.add({ sql: `SELECT id FROM ${table} WHERE ${scope}`, params: [op.rootId], collect: table });
      const p = new Params();
      p.add(op.rootId);
      const stamp = p.add(c.stamp);
      const set = updateStamp(p, c.now);
      c.add({ sql: `UPDATE ${table} SET deleted_at = ${stamp}, ${set} WHERE ${scope}`, params: p.values });
    }
    const touching = `deleted_at IS NULL AND (predecessor_id IN (${live}) OR successor_id IN (${live}))`;
    c.add({ sql: `SELECT id FROM task_dependencies WHERE ${touching}`, params: [op.rootId], collect: "task_dependencies" });
    const p = new Params();
    p.add(op.rootId);
    const stamp = p.add(c.stamp);
    const set = updateStamp(p, c.now);
    c.add({ sql: `UPDATE task_dependencies SET deleted_at = ${stamp}, ${set} WHERE ${touching}`, params: p.values });
    const tasks = new Params();
    tasks.add(op.rootId);
    const taskStamp = tasks.add(c.stamp);
    const taskSet = updateStamp(tasks, c.now);
    c.add({
      sql: `UPDATE tasks SET deleted_at = ${taskStamp}, ${taskSet} WHERE deleted_at IS NULL AND id IN (${live})`,
      params: tasks.values,
    });
    c.taskIds.add(op.rootId);
  },

  async "task.untombstoneSubtree"(op, c) {
    const all = `${subtreeCte("$1", false)} SELECT DISTINCT id FROM subtree`;
    const restore = (table: string, where: string) => {
      const p = new Params();
      p.add(op.rootId);
      const stamp = p.add(op.stamp);
      const set = updateStamp(p, c.now);
      c.add({ sql: `UPDATE ${table} SET deleted_at = NULL, ${set} WHERE deleted_at = ${stamp} AND ${where}`, params: p.values });
    };
    for (const table of ["comments", "attachments", "time_entries"]) restore(table, `task_id IN (${all})`);
    restore("task_dependencies", `(predecessor_id IN (${all}) OR successor_id IN (${all}))`);
    restore("tasks", `id IN (${all})`);
    c.taskIds.add(op.rootId);
  },

  async "comment.insert"(op, c) {
    const row = op.row;
    await refuseExisting(c, "comments", "comment", row.id);
    const createdAt = row.createdAt ?? c.now;
    const p = new Params();
    const values = [row.id, row.taskId, row.body, createdAt, row.updatedAt ?? createdAt].map((value) => p.add(value));
    const author = [row.authorId ?? null, row.authorName ?? null].map((value) => p.add(value));
    c.add({
      sql:
        `INSERT INTO comments (id, task_id, body, created_at, updated_at, deleted_at, row_origin, extra_json, author_id, ` +
        `author_name, edited_at) VALUES (${values.join(", ")}, NULL, ${ROW_ORIGIN}, NULL, ${author.join(", ")}, NULL)`,
      params: p.values,
    });
    c.markInserted("comments", row.id);
    adoptSampleTask(c, row.taskId);
    c.taskIds.add(row.taskId);
  },

  async "comment.update"(op, c) {
    const p = new Params();
    const body = p.add(op.body);
    const editedAt = p.add(c.now);
    const set = updateStamp(p, c.now);
    const id = p.add(op.id);
    const guard = op.guard === undefined ? "deleted_at IS NULL" : `updated_at = ${p.add(op.guard)}`;
    c.add({
      sql: `UPDATE comments SET body = ${body}, edited_at = ${editedAt}, ${set} WHERE id = ${id} AND ${guard}`,
      params: p.values,
      expect: { rowsAffected: 1 },
      onMiss: op.guard === undefined ? notFound("comment", op.id) : undefined,
    });
  },

  async "comment.tombstone"(op, c) {
    c.add(...tombstone("comments", op.id, c.stamp, c.now));
  },

  async "comment.untombstone"(op, c) {
    c.add(untombstone("comments", op.id, op.stamp, c.now));
  },
};

/** Compiles `ops` and runs them on `executor` as one atomic batch. */
async function applyOnce(executor: SqlExecutor, ops: readonly WriteOp[], context: ApplyContext): Promise<ApplyResult> {
  const stamp = context.stamp ?? context.now;
  const c = new Compilation(executor, context.now, stamp, context.system ?? false);
  for (const op of ops) {
    const handler = HANDLERS[op.kind] as Handler<typeof op.kind> | undefined;
    if (!handler) throw internalStoreError("not implemented: WP-I1-12");
    await handler(op as never, c);
    c.entities.add(op.kind.slice(0, op.kind.indexOf(".")));
  }

  const tombstoned: Record<string, Id[]> = {};
  const seen = new Set<string>();
  let rowsAffected = 0;
  if (c.statements.length > 0) {
    let result;
    try {
      result = await executor.batch(
        c.statements.map(({ sql, params, expect }) => (expect ? { sql, params, expect } : { sql, params })),
        "atomic",
      );
    } catch (error) {
      const onMiss = error instanceof GuardMismatchError ? c.statements[error.statementIndex]?.onMiss : undefined;
      throw onMiss ? onMiss() : error;
    }
    result.results.forEach((statementResult, index) => {
      const table = c.statements[index]?.collect;
      if (table === undefined) {
        rowsAffected += statementResult.rowsAffected;
        return;
      }
      for (const row of statementResult.rows ?? []) {
        const id = String(row.id);
        if (seen.has(`${table}:${id}`)) continue;
        seen.add(`${table}:${id}`);
        (tombstoned[table] ??= []).push(id);
      }
    });
  }
  return {
    scope: { entities: [...c.entities], listIds: [...c.listIds], taskIds: [...c.taskIds], projectIds: [...c.projectIds] },
    stamp,
    rowsAffected,
    tombstoned,
  };
}

/**
 * The apply function of one executor: each call waits for the previous write on that executor.
 *
 * @example
 *   const apply = writeCompiler(executor);
 *   await apply([{ kind: "list.tombstone", id }], { now, origin: "command" });
 */
export function writeCompiler(executor: SqlExecutor): ApplyWrites {
  return (ops, context) => queueWrite(executor, () => applyOnce(executor, ops, context));
}
