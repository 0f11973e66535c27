// Operations on tasks and their memberships. Positions that default ("the next place") are read once per
// apply and counted on, so inserts into one place get consecutive positions. A move checks, in the same
// batch, that the task does not end up below itself.
import { kNumber } from "../../config/k";
import {
  ConflictError,
  GuardMismatchError,
  InvalidPatchError,
  MembershipError,
  NotFoundError,
  TaskLoopError,
} from "../../domain/errors";
import { storedStatusOf, type Id } from "../../domain/model";
import { MAX_TREE_DEPTH } from "../../domain/tree";
import type { TaskPatch } from "../../domain/writeOps";
import { notFound, type Compilation, type HandlerTable } from "./compilation";
import { inList, KEEP_LEGACY_STATUS, Params, ROW_ORIGIN, subtreeCte } from "./statements";
import { jsonText, taskPatchColumns, UNPATCHABLE_TASK_FIELDS } from "./taskColumns";


/**
 * The task field update: "UPDATE tasks SET <fields>, <legacy status>, <stamp> WHERE id = ..." with the guard,
 * or a live row, or (for the home list) any row. A miss without a guard is "task <id> not found".
 */
function taskFieldUpdate(
  c: Compilation,
  id: Id,
  set: (params: Params) => string[],
  where: { guard?: string; liveOnly: boolean },
): void {
  const params = new Params();
  const fields = [...set(params), KEEP_LEGACY_STATUS, c.stampOn(params)];
  let sql = `UPDATE tasks SET ${fields.join(", ")} WHERE id = ${params.add(id)}`;
  if (where.guard !== undefined) sql += ` AND updated_at = ${params.add(where.guard)}`;
  else if (where.liveOnly) sql += " AND deleted_at IS NULL";
  c.add({ sql, params: params.values, expect: { rowsAffected: 1 }, onMiss: where.guard === undefined ? notFound("task", id) : undefined });
}

/**
 * Refuses a move that would put `taskId` under itself: the new parent's chain, as earlier operations of the
 * list left it, must not reach the task. The same test runs again inside the batch (see loopGuard), so a
 * change made meanwhile by another window cannot slip a loop in either.
 */
async function refuseLoop(c: Compilation, taskId: Id, parentId: Id): Promise<void> {
  const seen = new Set<Id>();
  let current: Id | null = parentId;
  for (let depth = 0; current !== null && depth <= MAX_TREE_DEPTH && !seen.has(current); depth++) {
    if (current === taskId) throw new TaskLoopError(taskId, parentId);
    seen.add(current);
    current = await c.rows.parentOf(current);
  }
}

/** A statement that changes one row (the store's own control row) only when the move keeps the tree loop-free. */
function loopGuard(c: Compilation, taskId: Id, parentId: Id): void {
  const params = new Params();
  const parent = params.add(parentId);
  const task = params.add(taskId);
  c.add({
    sql:
      `UPDATE sync_ctl SET applying = applying WHERE id = 1 AND NOT EXISTS (` +
      `WITH RECURSIVE up(id, depth) AS (SELECT ${parent}, 0 UNION SELECT t.parent_id, up.depth + 1 FROM tasks t ` +
      `JOIN up ON t.id = up.id WHERE t.parent_id IS NOT NULL AND up.depth < ${MAX_TREE_DEPTH}) ` +
      `SELECT 1 FROM up WHERE up.id = ${task})`,
    params: params.values,
    expect: { rowsAffected: 1 },
    onMiss: () => new TaskLoopError(taskId, parentId),
  });
}

function has(patch: object, field: string): boolean {
  return Object.hasOwn(patch, field) && (patch as Record<string, unknown>)[field] !== undefined;
}

/** Every column of a new task, each value bound in the order of the handler's parameter list. */
/** A new top-level task's membership of its home list. */
const TASK_LIST_INSERT_SQL = `INSERT INTO task_lists (task_id, list_id, "order") VALUES ($1, $2, $3)`;

const TASK_INSERT_SQL = (() => {
  const columns: [string, string][] = [
    ["id", "$1"],
    ["list_id", "$2"],
    ["title", "$5"],
    ["status", "$6"],
    ["due_date", "$7"],
    ['"order"', "$4"],
    ["completed_at", "$8"],
    ["parent_id", "$3"],
    ["created_at", "$9"],
    ["updated_at", "$10"],
    ["description", "$11"],
    ["importance", "$12"],
    ["urgency", "$13"],
    ["auto_complete", "$14"],
    ["start_date", "$15"],
    ["weight", "$16"],
    ["recurrence", "$17"],
    ["time_estimate_seconds", "$18"],
    ["deleted_at", "NULL"],
    ["row_origin", ROW_ORIGIN],
    ["is_sample", "$19"],
    ["extra_json", "$20"],
    ["due_time", "$21"],
    ["reminder_offset_min", "$22"],
  ];
  return `INSERT INTO tasks (${columns.map(([name]) => name).join(", ")}) VALUES (${columns.map(([, value]) => value).join(", ")})`;
})();

export const TASK_HANDLERS: HandlerTable = {
  async "task.insert"(op, c) {
    const row = op.row;
    if (await c.rows.exists("tasks", row.id)) throw new ConflictError("task", row.id);
    if (!(await c.rows.exists("lists", row.listId))) throw new NotFoundError("list", row.listId);
    const parentId = row.parentId ?? null;
    if (parentId !== null && !(await c.rows.exists("tasks", parentId))) throw new NotFoundError("task", parentId);
    if ((row.dueTime ?? null) !== null && (row.dueDate ?? null) === null) throw new InvalidPatchError("dueTime");

    const status = row.status ?? "todo";
    const createdAt = row.createdAt ?? c.now;
    const updatedAt = row.updatedAt ?? createdAt;
    const completedAt = row.completedAt !== undefined ? row.completedAt : status === "done" ? c.now : null;
    const order = row.order ?? (await c.nextPosition(parentId === null ? { roots: row.listId } : { children: parentId }));
    c.add({
      sql: TASK_INSERT_SQL,
      params: [
        row.id,
        row.listId,
        parentId,
        order,
        row.title,
        storedStatusOf(status),
        row.dueDate ?? null,
        completedAt,
        createdAt,
        updatedAt,
        row.notes ?? null,
        row.importance ?? "none",
        row.urgency ?? "none",
        row.autoComplete ?? true,
        row.startDate ?? null,
        row.effort ?? kNumber("effortDefault"),
        jsonText(row.recurrence),
        row.estimateSeconds ?? null,
        row.isSample ?? false,
        jsonText(row.extra),
        row.dueTime ?? null,
        row.reminderOffsetMin ?? null,
      ],
    });
    if (parentId === null) {
      const position = op.listOrder ?? row.order ?? (await c.nextPosition({ members: row.listId }));
      c.add({ sql: TASK_LIST_INSERT_SQL, params: [row.id, row.listId, position] });
    } else {
      c.adopt("tasks", parentId);
    }
    c.rows.put("tasks", {
      id: row.id,
      list_id: row.listId,
      parent_id: parentId,
      due_date: row.dueDate ?? null,
      due_time: row.dueTime ?? null,
      updated_at: updatedAt,
      deleted_at: null,
      is_sample: row.isSample ? 1 : 0,
    });
    c.taskIds.add(row.id);
    c.listIds.add(row.listId);
  },

  async "task.update"(op, c) {
    const patch = op.patch as TaskPatch & Record<string, unknown>;
    const task = await c.rows.get("tasks", op.id);
    const refused = UNPATCHABLE_TASK_FIELDS.find((field) => Object.hasOwn(patch, field));
    if (refused !== undefined) {
      if (op.guard !== undefined) {
        if (task?.updated_at !== op.guard) throw new GuardMismatchError(0);
      } else if (!task || task.deleted_at !== null) {
        throw new NotFoundError("task", op.id);
      }
      throw new InvalidPatchError(refused);
    }
    if (!task || (op.guard === undefined && task.deleted_at !== null)) throw new NotFoundError("task", op.id);
    const dueDate = has(patch, "dueDate") ? patch.dueDate : task.due_date;
    const dueTime = has(patch, "dueTime") ? patch.dueTime : task.due_time;
    if (dueTime !== null && dueTime !== undefined && (dueDate === null || dueDate === undefined)) {
      throw new InvalidPatchError("dueTime");
    }
    const columns = taskPatchColumns(patch);
    taskFieldUpdate(c, op.id, (p) => columns.map(({ column, value }) => `${column} = ${p.add(value)}`), {
      guard: op.guard,
      liveOnly: true,
    });
    c.touched("tasks", op.id, { due_date: dueDate ?? null, due_time: dueTime ?? null });
    c.adopt("tasks", op.id);
    c.taskIds.add(op.id);
  },

  async "task.setHome"(op, c) {
    if (!(await c.rows.exists("tasks", op.id))) throw new NotFoundError("task", op.id);
    taskFieldUpdate(c, op.id, (p) => [`list_id = ${p.add(op.listId)}`], { liveOnly: false });
    c.touched("tasks", op.id, { list_id: op.listId });
    c.adopt("tasks", op.id);
    c.taskIds.add(op.id);
    c.listIds.add(op.listId);
  },

  async "task.move"(op, c) {
    for (const update of op.updates) {
      if (!(await c.rows.isLive("tasks", update.id))) throw new NotFoundError("task", update.id);
      if (update.parentId !== null) {
        await refuseLoop(c, update.id, update.parentId);
        loopGuard(c, update.id, update.parentId);
      }
      taskFieldUpdate(c, update.id, (p) => [`parent_id = ${p.add(update.parentId)}`, `"order" = ${p.add(update.order)}`], {
        liveOnly: true,
      });
      c.touched("tasks", update.id, { parent_id: update.parentId });
      if (update.parentId === null) {
        // A task that becomes a root task without any membership joins its home list at the end.
        const home = String((await c.rows.get("tasks", update.id))!.list_id);
        c.add({
          sql:
            `INSERT INTO task_lists (task_id, list_id, "order") SELECT t.id, t.list_id, $2 ` +
            `FROM tasks t WHERE t.id = $1 AND NOT EXISTS (SELECT 1 FROM task_lists WHERE task_id = $1)`,
          params: [update.id, await c.nextPosition({ members: home })],
        });
      }
      c.adopt("tasks", update.id);
      c.taskIds.add(update.id);
    }
  },

  async "task.setLists"(op, c) {
    if (op.listIds.length === 0) throw new MembershipError();
    const task = await c.rows.get("tasks", op.taskId);
    if (!task || task.parent_id !== null) return;
    const listIds = [...new Set(op.listIds)];
    const remove = new Params();
    const taskParam = remove.add(op.taskId);
    c.add({ sql: `DELETE FROM task_lists WHERE task_id = ${taskParam} AND list_id NOT ${inList(remove, listIds)}`, params: remove.values });
    for (const listId of listIds) {
      c.add({
        sql: `INSERT OR IGNORE INTO task_lists (task_id, list_id, "order") VALUES ($1, $2, $3)`,
        params: [op.taskId, listId, await c.nextPosition({ members: listId })],
      });
      c.listIds.add(listId);
    }
    if (!listIds.includes(String(task.list_id))) {
      // The new home is the first live list named, in list order, else the first id named.
      taskFieldUpdate(
        c,
        op.taskId,
        (p) => [
          `list_id = COALESCE((SELECT id FROM lists WHERE id ${inList(p, listIds)} AND deleted_at IS NULL ` +
            `ORDER BY "order", created_at, id LIMIT 1), ${p.add(listIds[0])})`,
        ],
        { liveOnly: false },
      );
      c.touched("tasks", op.taskId, { list_id: await firstLiveList(c, listIds) });
    }
    c.adopt("tasks", op.taskId);
    c.taskIds.add(op.taskId);
  },

  async "task.reorderInList"(op, c) {
    c.add({
      sql:
        `WITH given(task_id, pos) AS (SELECT value, MIN(key) FROM json_each($2) GROUP BY value), ` +
        `ranked(task_id, n) AS MATERIALIZED (SELECT tl.task_id, ROW_NUMBER() OVER (ORDER BY g.pos IS NULL, g.pos, tl."order", tl.rowid) - 1 ` +
        `FROM task_lists tl LEFT JOIN given g ON g.task_id = tl.task_id WHERE tl.list_id = $1) ` +
        `UPDATE task_lists SET "order" = (SELECT n FROM ranked WHERE ranked.task_id = task_lists.task_id) WHERE list_id = $1`,
      params: [op.listId, JSON.stringify(op.ids)],
    });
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
    const tombstoneWhere = (table: string, where: string) => {
      c.add({ sql: `SELECT id FROM ${table} WHERE ${where} ORDER BY rowid`, params: [op.rootId], collect: table });
      const p = new Params();
      p.add(op.rootId);
      const stamp = p.add(c.stamp);
      c.add({ sql: `UPDATE ${table} SET deleted_at = ${stamp}, ${c.stampOn(p)} WHERE ${where}`, params: p.values });
    };
    // Each "+deleted_at" keeps the deleted_at indexes out: the rows are found from the subtree's ids (the
    // primary key or the task_id indexes), never by visiting every live row.
    for (const table of ["comments", "attachments", "time_entries"]) {
      tombstoneWhere(table, `task_id IN (${live}) AND +deleted_at IS NULL`);
    }
    tombstoneWhere("task_dependencies", `(predecessor_id IN (${live}) OR successor_id IN (${live})) AND +deleted_at IS NULL`);
    const tasks = new Params();
    tasks.add(op.rootId);
    const stamp = tasks.add(c.stamp);
    c.add({
      sql: `UPDATE tasks SET deleted_at = ${stamp}, ${c.stampOn(tasks)} WHERE id IN (${live}) AND +deleted_at IS NULL`,
      params: tasks.values,
    });

    const subtree = await c.rows.subtree(op.rootId, true);
    for (const dependency of await c.rows.dependenciesTouching(subtree.map((t) => t.id))) {
      if (dependency.deleted_at === null) c.touched("task_dependencies", dependency.id, { deleted_at: c.stamp });
    }
    for (const task of subtree) c.touched("tasks", task.id, { deleted_at: c.stamp });
    c.taskIds.add(op.rootId);
  },

  async "task.untombstoneSubtree"(op, c) {
    const all = `${subtreeCte("$1", false)} SELECT DISTINCT id FROM subtree`;
    const restore = (table: string, where: string) => {
      const p = new Params();
      p.add(op.rootId);
      const stamp = p.add(op.stamp);
      c.add({ sql: `UPDATE ${table} SET deleted_at = NULL, ${c.stampOn(p)} WHERE ${where} AND +deleted_at = ${stamp}`, params: p.values });
    };
    for (const table of ["comments", "attachments", "time_entries"]) restore(table, `task_id IN (${all})`);
    restore("task_dependencies", `(predecessor_id IN (${all}) OR successor_id IN (${all}))`);
    restore("tasks", `id IN (${all})`);

    const subtree = await c.rows.subtree(op.rootId, false);
    for (const dependency of await c.rows.dependenciesTouching(subtree.map((t) => t.id))) {
      if (dependency.deleted_at === op.stamp) c.touched("task_dependencies", dependency.id, { deleted_at: null });
    }
    for (const task of subtree) if (task.deleted_at === op.stamp) c.touched("tasks", task.id, { deleted_at: null });
    c.taskIds.add(op.rootId);
  },
};

/** The overlay's view of the home list that "task.setLists" picks. */
async function firstLiveList(c: Compilation, listIds: readonly Id[]): Promise<Id> {
  const rows = await c.executor.select(
    `SELECT id FROM lists WHERE id IN (SELECT value FROM json_each($1)) AND deleted_at IS NULL ORDER BY "order", created_at, id LIMIT 1`,
    [JSON.stringify(listIds)],
  );
  return rows.length > 0 ? String(rows[0]!.id) : listIds[0]!;
}
