// The write compiler: turns one list of write operations into guarded SQL and runs it as one atomic batch.
//
// 1. The apply waits for the executor's previous write.
// 2. Every operation's ids are checked, and the rows the operations name are read in one go per table.
// 3. Each operation's handler reads what it needs (the store, plus what earlier operations of the same list
//    established) and appends statements; then the sample flags the user touched are cleared.
// 4. Everything runs as one atomic batch. A guard that finds no row raises the statement's own error
//    ("task x not found") when it has one, else the guard mismatch.
// 5. Ids returned by collect statements are the rows this apply tombstoned.
//
// An operation without a handler fails the whole list with "not implemented: WP-I1-12" before anything is
// sent.
import { GuardMismatchError } from "../../domain/errors";
import type { Id } from "../../domain/model";
import {
  assertOperationIds,
  kindPrefix,
  type ApplyContext,
  type ApplyResult,
  type ApplyWrites,
  type WriteKind,
  type WriteOp,
} from "../../domain/writeOps";
import type { SqlExecutor } from "../executor";
import { internalStoreError } from "../storeErrors";
import { queueWrite } from "../writeQueue";
import { Compilation, type Handler, type HandlerTable } from "./compilation";
import { ENTITY_HANDLERS } from "./entityHandlers";
import { LOCAL_HANDLERS } from "./localHandlers";
import { RowOverlay, type FactTable } from "./overlay";
import { Params } from "./statements";
import { RESTORE_HANDLERS } from "./restoreUpsert";
import { TASK_HANDLERS } from "./taskHandlers";

const HANDLERS: HandlerTable = { ...TASK_HANDLERS, ...ENTITY_HANDLERS, ...LOCAL_HANDLERS, ...RESTORE_HANDLERS };

/** The rows that operations name directly, per table: read in one query per table before the handlers run. */
function rowsNamed(ops: readonly WriteOp[]): Map<FactTable, Id[]> {
  const named = new Map<FactTable, Id[]>();
  const add = (table: FactTable, ...ids: (Id | null | undefined)[]) => {
    let list = named.get(table);
    if (!list) named.set(table, (list = []));
    for (const id of ids) if (typeof id === "string") list.push(id);
  };
  for (const op of ops) {
    switch (op.kind) {
      case "task.insert":
        add("tasks", op.row.id, op.row.parentId);
        add("lists", op.row.listId);
        break;
      case "task.update":
      case "task.setHome":
        add("tasks", op.id);
        break;
      case "task.setLists":
        add("tasks", op.taskId);
        break;
      case "task.move":
        add("tasks", ...op.updates.flatMap((u) => [u.id, u.parentId]));
        break;
      case "list.insert":
        add("lists", op.row.id);
        break;
      case "project.insert":
        add("projects", op.row.id);
        break;
      case "tag.insert":
        add("tags", op.row.id);
        break;
      case "comment.insert":
        add("comments", op.row.id);
        break;
      case "attachment.insert":
        add("attachments", op.row.id);
        break;
      case "template.insert":
        add("templates", op.row.id);
        break;
      case "smartList.insert":
        add("smart_lists", op.row.id);
        break;
      case "dependency.link":
        add("task_dependencies", op.row.id);
        break;
      default:
        break;
    }
  }
  return named;
}

/** The places whose next free position the inserts of `ops` take, by kind of place. */
function placesOfInserts(ops: readonly WriteOp[]): Map<"roots" | "children" | "members", Set<Id>> {
  const places = new Map<"roots" | "children" | "members", Set<Id>>();
  const add = (kind: "roots" | "children" | "members", id: Id) => {
    let ids = places.get(kind);
    if (!ids) places.set(kind, (ids = new Set()));
    ids.add(id);
  };
  for (const op of ops) {
    if (op.kind !== "task.insert" || op.row.order !== undefined) continue;
    const parentId = op.row.parentId ?? null;
    if (parentId !== null) add("children", parentId);
    else {
      add("roots", op.row.listId);
      if (op.listOrder === undefined) add("members", op.row.listId);
    }
  }
  return places;
}

/** Ids of one table that the read ahead asks for at most; the rest are read in parts by the overlay. */
const READ_AHEAD_IDS = 4000;

/**
 * Reads the rows the operations name and the next free positions their inserts take, in one statement:
 * each table and each kind of place is one JSON column of its single row.
 */
async function readAhead(c: Compilation, named: ReadonlyMap<FactTable, Id[]>, places: ReadonlyMap<"roots" | "children" | "members", Set<Id>>): Promise<void> {
  const params = new Params();
  const columns: string[] = [];
  const keep: ((answer: string) => void)[] = [];
  for (const [table, ids] of named) {
    const wanted = c.rows.unknown(table, ids).slice(0, READ_AHEAD_IDS);
    if (wanted.length === 0) continue;
    columns.push(RowOverlay.readAsJson(table, params.add(JSON.stringify(wanted))));
    keep.push((answer) => c.rows.take(table, wanted, answer));
  }
  for (const [kind, ids] of places) {
    columns.push(Compilation.positionsAsJson(kind, params.add(JSON.stringify([...ids]))));
    keep.push((answer) => c.knowPositions(kind, answer));
  }
  if (columns.length === 0) return;
  const [row] = await c.executor.select(`SELECT ${columns.map((column, i) => `${column} AS c${i}`).join(", ")}`, params.values);
  // Anything not answered is read when a handler asks for it.
  keep.forEach((take, i) => {
    const answer = row?.[`c${i}`];
    if (typeof answer === "string") take(answer);
  });
}

/** Runs a compiled list as one atomic batch on its executor and gathers its result. */
export async function runCompilation(c: Compilation): Promise<ApplyResult> {
  const executor = c.executor;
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
      const scope = c.statements[index]?.scope;
      if (scope !== undefined) {
        for (const row of statementResult.rows ?? []) c[scope].add(String(row.id));
        return;
      }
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
    stamp: c.stamp,
    rowsAffected,
    tombstoned,
  };
}

/** Compiles `ops` against the store behind `executor`, without running anything. */
export async function compileWrites(executor: SqlExecutor, ops: readonly WriteOp[], context: ApplyContext): Promise<Compilation> {
  const stamp = context.stamp ?? context.now;
  const c = new Compilation(executor, context.now, stamp, context.system ?? false);
  const handlers: Handler<WriteKind>[] = [];
  for (const op of ops) {
    const handler = HANDLERS[op.kind] as Handler<WriteKind> | undefined;
    if (!handler) throw internalStoreError("not implemented: WP-I1-12");
    assertOperationIds(op);
    handlers.push(handler);
  }
  const named = rowsNamed(ops);
  await readAhead(c, named, placesOfInserts(ops));
  for (const [table, ids] of named) await c.rows.load(table, ids);
  await c.rows.loadSubtrees(ops.flatMap((op) => (op.kind === "task.tombstoneSubtree" || op.kind === "task.untombstoneSubtree" ? [op.rootId] : [])));
  for (const [index, op] of ops.entries()) {
    await handlers[index]!(op as never, c);
    c.entities.add(kindPrefix(op.kind));
  }
  return c;
}

/**
 * Compiles and runs one operation list on `executor` at once, without waiting for other writes: for callers
 * that already hold the executor's write turn (the native stage).
 */
export async function applyWritesNow(executor: SqlExecutor, ops: readonly WriteOp[], context: ApplyContext): Promise<ApplyResult> {
  return runCompilation(await compileWrites(executor, ops, context));
}

/**
 * The apply function of one executor: each call waits for the previous write on that executor.
 *
 * @example
 *   const apply = writeCompiler(executor);
 *   await apply([{ kind: "list.tombstone", id }], { now, origin: "command" });
 */
export function writeCompiler(executor: SqlExecutor): ApplyWrites {
  return (ops, context) => queueWrite(executor, () => applyWritesNow(executor, ops, context));
}
