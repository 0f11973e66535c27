// Operations on the user's other rows: lists, projects and their links, tags and tag links, comments,
// attachments, time entries, templates, smart lists and dependencies.
import { ConflictError, DuplicateRowError, type EntityWord } from "../../domain/errors";
import type { Id } from "../../domain/model";
import type { Compilation, HandlerTable } from "./compilation";
import type { FactTable } from "./overlay";
import { inList, Params, reorderStatement, ROW_ORIGIN } from "./statements";
import { jsonText } from "./taskColumns";

async function refuseExisting(c: Compilation, table: FactTable, entity: EntityWord, id: Id): Promise<void> {
  if (await c.rows.exists(table, id)) throw new ConflictError(entity, id);
}

/** "INSERT INTO table (columns) VALUES (values)" from pairs of a column and its value's SQL text. */
function insert(c: Compilation, table: string, params: Params, columns: readonly (readonly [string, string])[], tail = ""): void {
  c.add({
    sql: `INSERT INTO ${table} (${columns.map(([name]) => name).join(", ")}) VALUES (${columns.map(([, value]) => value).join(", ")})${tail}`,
    params: params.values,
  });
}


/**
 * Tombstones a list or a project and deletes all its list-project links; the row and what it was linked to
 * enter the scope.
 */
async function tombstoneLinked(c: Compilation, entity: "list" | "project", id: Id): Promise<void> {
  const [table, own, other, ownIds, otherIds] =
    entity === "list"
      ? (["lists", "list_id", "project_id", c.listIds, "projectIds"] as const)
      : (["projects", "project_id", "list_id", c.projectIds, "listIds"] as const);
  await c.rows.get(table, id);
  // The links as they are when the batch reaches this operation enter the scope.
  c.add({ sql: `SELECT ${other} AS id FROM list_projects WHERE ${own} = $1`, params: [id], scope: otherIds });
  c.tombstone(table, id);
  c.add({ sql: `DELETE FROM list_projects WHERE ${own} = $1`, params: [id] });
  ownIds.add(id);
}

/** Replaces one side's links: deletes the links to ids not named, then adds the missing ones. */
function setLinks(c: Compilation, table: "task_tags" | "list_projects", own: string, other: string, id: Id, ids: readonly Id[]): void {
  const p = new Params();
  const owner = p.add(id);
  c.add({ sql: `DELETE FROM ${table} WHERE ${own} = ${owner} AND ${other} NOT ${inList(p, ids)}`, params: p.values });
  for (const linked of new Set(ids)) c.add({ sql: `INSERT OR IGNORE INTO ${table} (${own}, ${other}) VALUES ($1, $2)`, params: [id, linked] });
}

async function tombstoneOne(c: Compilation, table: FactTable, id: Id): Promise<void> {
  await c.rows.get(table, id);
  c.tombstone(table, id);
}

async function untombstoneOne(c: Compilation, table: FactTable, id: Id, stamp: string | null): Promise<void> {
  await c.rows.get(table, id);
  c.untombstone(table, id, stamp);
}

/** Both tasks of a dependency enter the scope. */
async function dependencyEnds(c: Compilation, id: Id): Promise<void> {
  const row = await c.rows.get("task_dependencies", id);
  if (!row) return;
  c.taskIds.add(String(row.predecessor_id));
  c.taskIds.add(String(row.successor_id));
}

/** Templates and smart lists: a name and one JSON body, kept in their own sort order. */
function namedHandlers(
  kind: "template" | "smartList",
  table: "templates" | "smart_lists",
  bodyColumn: "payload_json" | "rules_json",
  bodyField: "payload" | "rules",
): HandlerTable {
  const entity: EntityWord = kind;
  return {
    async [`${kind}.insert`](op: { row: { id: Id; name: string; sortOrder?: number; isSample?: boolean } & Record<string, unknown> }, c: Compilation) {
      const row = op.row;
      await refuseExisting(c, table, entity, row.id);
      const p = new Params();
      insert(c, table, p, [
        ["id", p.add(row.id)],
        ["name", p.add(row.name)],
        [bodyColumn, p.add(jsonText(row[bodyField]) ?? "{}")],
        ["sort_order", p.add(row.sortOrder ?? (await c.nextPosition({ rows: table })))],
        ["is_sample", p.add(row.isSample ?? false)],
        ["created_at", p.add(c.now)],
        ["updated_at", p.add(c.now)],
        ["deleted_at", "NULL"],
        ["row_origin", ROW_ORIGIN],
      ]);
      c.rows.put(table, { id: row.id, deleted_at: null });
    },
    async [`${kind}.update`](op: { id: Id; patch: Record<string, unknown> }, c: Compilation) {
      const patch = op.patch;
      c.guardedUpdate(
        table,
        entity,
        op.id,
        (p) => {
          const fields: string[] = [];
          if (patch.name !== undefined) fields.push(`name = ${p.add(patch.name)}`);
          if (patch[bodyField] !== undefined) fields.push(`${bodyColumn} = ${p.add(jsonText(patch[bodyField]))}`);
          return fields;
        },
        undefined,
      );
      c.adopt(table, op.id);
    },
    async [`${kind}.tombstone`](op: { id: Id }, c: Compilation) {
      await tombstoneOne(c, table, op.id);
    },
    async [`${kind}.untombstone`](op: { id: Id; stamp: string | null }, c: Compilation) {
      await untombstoneOne(c, table, op.id, op.stamp);
    },
    async [`${kind}.reorder`](op: { ids: Id[] }, c: Compilation) {
      c.add(reorderStatement(table, "sort_order", op.ids, c.now));
    },
  } as HandlerTable;
}

/**
 * "list.insert" and "project.insert": the shared columns around the row's own, at the end of the live rows
 * unless the row names its place.
 */
async function insertOrderedRow(
  c: Compilation,
  table: "lists" | "projects",
  entity: "list" | "project",
  row: { id: Id; color?: string | null; order?: number; isSample?: boolean; extra?: unknown; createdAt?: string; updatedAt?: string },
  own: (params: Params) => (readonly [string, string])[],
): Promise<void> {
  await refuseExisting(c, table, entity, row.id);
  const createdAt = row.createdAt ?? c.now;
  const p = new Params();
  insert(c, table, p, [
    ["id", p.add(row.id)],
    ...own(p),
    ["color", p.add(row.color ?? null)],
    ['"order"', p.add(row.order ?? (await c.nextPosition({ rows: table })))],
    ["created_at", p.add(createdAt)],
    ["updated_at", p.add(row.updatedAt ?? createdAt)],
    ["deleted_at", "NULL"],
    ["row_origin", ROW_ORIGIN],
    ["is_sample", p.add(row.isSample ?? false)],
    ["extra_json", p.add(jsonText(row.extra))],
  ]);
  c.rows.put(table, { id: row.id, updated_at: row.updatedAt ?? createdAt, deleted_at: null });
}

/** "list.update" and "project.update": the fields present in the patch, by their columns. */
function orderedRowUpdate(
  c: Compilation,
  table: "lists" | "projects",
  entity: EntityWord,
  id: Id,
  patch: Record<string, unknown>,
  columns: readonly (readonly [string, string])[],
  guard: string | undefined,
): void {
  c.guardedUpdate(
    table,
    entity,
    id,
    (p) => columns.filter(([field]) => patch[field] !== undefined).map(([field, column]) => `${column} = ${p.add(patch[field])}`),
    guard,
  );
  c.adopt(table, id);
}

export const ENTITY_HANDLERS: HandlerTable = {
  async "list.insert"(op, c) {
    const row = op.row;
    await insertOrderedRow(c, "lists", "list", row, (p) => [
      ["title", p.add(row.title)],
      ["due_date", p.add(row.dueDate ?? null)],
      ["parent_id", "NULL"],
      ["is_default", p.add(row.isDefault ?? false)],
    ]);
    c.listIds.add(row.id);
  },

  async "list.update"(op, c) {
    const columns = [["title", "title"], ["color", "color"], ["order", '"order"'], ["isDefault", "is_default"]] as const;
    orderedRowUpdate(c, "lists", "list", op.id, op.patch, columns, op.guard);
    c.listIds.add(op.id);
  },

  async "list.tombstone"(op, c) {
    await tombstoneLinked(c, "list", op.id);
  },

  async "list.untombstone"(op, c) {
    await untombstoneOne(c, "lists", op.id, op.stamp);
    c.listIds.add(op.id);
  },

  async "list.reorder"(op, c) {
    c.add(reorderStatement("lists", '"order"', op.ids, c.now));
    for (const id of op.ids) c.listIds.add(id);
  },

  async "project.insert"(op, c) {
    await insertOrderedRow(c, "projects", "project", op.row, (p) => [["name", p.add(op.row.name)]]);
    c.projectIds.add(op.row.id);
  },

  async "project.update"(op, c) {
    const columns = [["name", "name"], ["color", "color"], ["order", '"order"']] as const;
    orderedRowUpdate(c, "projects", "project", op.id, op.patch, columns, op.guard);
    c.projectIds.add(op.id);
  },

  async "project.tombstone"(op, c) {
    await tombstoneLinked(c, "project", op.id);
  },

  async "project.untombstone"(op, c) {
    await untombstoneOne(c, "projects", op.id, op.stamp);
    c.projectIds.add(op.id);
  },

  async "project.reorder"(op, c) {
    c.add(reorderStatement("projects", '"order"', op.ids, c.now));
    for (const id of op.ids) c.projectIds.add(id);
  },

  async "listProject.set"(op, c) {
    setLinks(c, "list_projects", "list_id", "project_id", op.listId, op.projectIds);
    c.listIds.add(op.listId);
    for (const id of op.projectIds) c.projectIds.add(id);
  },

  async "listProject.add"(op, c) {
    c.add({ sql: "INSERT OR IGNORE INTO list_projects (list_id, project_id) VALUES ($1, $2)", params: [op.listId, op.projectId] });
    c.listIds.add(op.listId);
    c.projectIds.add(op.projectId);
  },

  async "listProject.remove"(op, c) {
    c.add({ sql: "DELETE FROM list_projects WHERE list_id = $1 AND project_id = $2", params: [op.listId, op.projectId] });
    c.listIds.add(op.listId);
    c.projectIds.add(op.projectId);
  },

  async "tag.insert"(op, c) {
    const row = op.row;
    await refuseExisting(c, "tags", "tag", row.id);
    const p = new Params();
    insert(c, "tags", p, [
      ["id", p.add(row.id)],
      ["name", p.add(row.name)],
      ["color", p.add(row.color ?? null)],
      ["updated_at", p.add(row.updatedAt ?? c.now)],
      ["deleted_at", p.add(row.deletedAt ?? null)],
      ["row_origin", ROW_ORIGIN],
      ["is_sample", p.add(row.isSample ?? false)],
      ["extra_json", p.add(jsonText(row.extra))],
    ]);
    c.rows.put("tags", { id: row.id, deleted_at: row.deletedAt ?? null });
  },

  async "tag.tombstone"(op, c) {
    await tombstoneOne(c, "tags", op.id);
  },

  async "tag.untombstone"(op, c) {
    await untombstoneOne(c, "tags", op.id, op.stamp);
  },

  async "taskTag.set"(op, c) {
    setLinks(c, "task_tags", "task_id", "tag_id", op.taskId, op.tagIds);
    for (const tagId of new Set(op.tagIds)) c.adoptTag(tagId, op.taskId);
    c.adopt("tasks", op.taskId);
    c.taskIds.add(op.taskId);
  },

  async "taskTag.add"(op, c) {
    c.add({ sql: "INSERT OR IGNORE INTO task_tags (task_id, tag_id) VALUES ($1, $2)", params: [op.taskId, op.tagId] });
    c.adoptTag(op.tagId, op.taskId);
    c.adopt("tasks", op.taskId);
    c.taskIds.add(op.taskId);
  },

  async "taskTag.remove"(op, c) {
    c.add({ sql: "DELETE FROM task_tags WHERE task_id = $1 AND tag_id = $2", params: [op.taskId, op.tagId] });
    c.taskIds.add(op.taskId);
  },

  async "comment.insert"(op, c) {
    const row = op.row;
    await refuseExisting(c, "comments", "comment", row.id);
    const createdAt = row.createdAt ?? c.now;
    const p = new Params();
    insert(c, "comments", p, [
      ["id", p.add(row.id)],
      ["task_id", p.add(row.taskId)],
      ["body", p.add(row.body)],
      ["created_at", p.add(createdAt)],
      ["updated_at", p.add(row.updatedAt ?? createdAt)],
      ["deleted_at", "NULL"],
      ["row_origin", ROW_ORIGIN],
      ["extra_json", "NULL"],
      ["author_id", p.add(row.authorId ?? null)],
      ["author_name", p.add(row.authorName ?? null)],
      ["edited_at", "NULL"],
    ]);
    c.rows.put("comments", { id: row.id, deleted_at: null });
    c.adopt("tasks", row.taskId);
    c.taskIds.add(row.taskId);
  },

  async "comment.update"(op, c) {
    c.guardedUpdate("comments", "comment", op.id, (p) => [`body = ${p.add(op.body)}`, `edited_at = ${p.add(c.now)}`], op.guard);
  },

  async "comment.tombstone"(op, c) {
    await tombstoneOne(c, "comments", op.id);
  },

  async "comment.untombstone"(op, c) {
    await untombstoneOne(c, "comments", op.id, op.stamp);
  },

  async "attachment.insert"(op, c) {
    const row = op.row;
    await refuseExisting(c, "attachments", "attachment", row.id);
    const createdAt = row.createdAt ?? c.now;
    const p = new Params();
    const created = p.add(createdAt);
    insert(c, "attachments", p, [
      ["id", p.add(row.id)],
      ["task_id", p.add(row.taskId)],
      ["name", p.add(row.name)],
      ["path", "''"],
      ["size", "NULL"],
      ["created_at", created],
      ["extra_json", "NULL"],
      ["added_by", p.add(row.addedBy ?? null)],
      ["mime", p.add(row.mime ?? null)],
      ["size_bytes", p.add(row.sizeBytes ?? null)],
      ["updated_at", created],
      ["deleted_at", "NULL"],
      ["row_origin", ROW_ORIGIN],
    ]);
    if (row.localPath !== undefined && row.localPath !== null) {
      c.add({ sql: "INSERT INTO attachment_files (attachment_id, local_path) VALUES ($1, $2)", params: [row.id, row.localPath] });
    }
    c.rows.put("attachments", { id: row.id, deleted_at: null });
    c.adopt("tasks", row.taskId);
    c.taskIds.add(row.taskId);
  },

  async "attachment.tombstone"(op, c) {
    await tombstoneOne(c, "attachments", op.id);
  },

  async "attachment.untombstone"(op, c) {
    await untombstoneOne(c, "attachments", op.id, op.stamp);
  },

  async "attachmentFile.set"(op, c) {
    c.add({
      sql:
        "INSERT INTO attachment_files (attachment_id, local_path) VALUES ($1, $2) " +
        "ON CONFLICT(attachment_id) DO UPDATE SET local_path = excluded.local_path",
      params: [op.attachmentId, op.localPath],
    });
  },

  async "attachmentFile.remove"(op, c) {
    c.add({ sql: "DELETE FROM attachment_files WHERE attachment_id = $1", params: [op.attachmentId] });
  },

  async "timeEntry.insert"(op, c) {
    const row = op.row;
    const createdAt = row.createdAt ?? c.now;
    const p = new Params();
    insert(
      c,
      "time_entries",
      p,
      [
        ["id", p.add(row.id)],
        ["task_id", p.add(row.taskId)],
        ["kind", p.add(row.kind)],
        ["seconds", p.add(row.seconds)],
        ["started_at", p.add(row.startedAt)],
        ["ended_at", p.add(row.endedAt ?? null)],
        ["device_id", p.add(row.deviceId)],
        ["author_id", p.add(row.authorId ?? null)],
        ["created_at", p.add(createdAt)],
        ["updated_at", p.add(row.updatedAt ?? createdAt)],
        ["deleted_at", p.add(row.deletedAt ?? null)],
        ["row_origin", ROW_ORIGIN],
      ],
      " ON CONFLICT(id) DO NOTHING",
    );
    c.adopt("tasks", row.taskId);
    c.taskIds.add(row.taskId);
  },

  ...namedHandlers("template", "templates", "payload_json", "payload"),
  ...namedHandlers("smartList", "smart_lists", "rules_json", "rules"),

  async "dependency.link"(op, c) {
    const row = op.row;
    const existing = (await c.rows.get("task_dependencies", row.id)) ?? (await c.rows.dependencyOfPair(row.predecessorId, row.successorId));
    if (existing && existing.deleted_at === null) throw new DuplicateRowError();
    if (existing) {
      c.untombstone("task_dependencies", existing.id, null);
    } else {
      const p = new Params();
      insert(c, "task_dependencies", p, [
        ["id", p.add(row.id)],
        ["predecessor_id", p.add(row.predecessorId)],
        ["successor_id", p.add(row.successorId)],
        ["created_at", p.add(c.now)],
        ["updated_at", p.add(c.now)],
        ["deleted_at", "NULL"],
        ["row_origin", ROW_ORIGIN],
      ]);
      c.rows.put("task_dependencies", { id: row.id, predecessor_id: row.predecessorId, successor_id: row.successorId, deleted_at: null });
    }
    c.adopt("tasks", row.predecessorId);
    c.adopt("tasks", row.successorId);
    c.taskIds.add(row.predecessorId);
    c.taskIds.add(row.successorId);
  },

  async "dependency.tombstone"(op, c) {
    await tombstoneOne(c, "task_dependencies", op.id);
    await dependencyEnds(c, op.id);
  },

  async "dependency.untombstone"(op, c) {
    await untombstoneOne(c, "task_dependencies", op.id, op.stamp);
    await dependencyEnds(c, op.id);
  },
};
