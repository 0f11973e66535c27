// The copy a member keeps when a share ends while some of their changes were not yet sent: the shared list (or
// the project with its lists) again under a new name, with new copies of its tasks and of what hangs off them.
// The copies are ordinary personal rows, so the store's capture queues them like any local write.
import { dependencyIdOf, type IdGenerator } from "../domain/ids";
import type { SqlExecutor, Row, Statement } from "../store/executor";
import { q, wireTableOf } from "../sync/wire";
import type { ShareEntity } from "./api";

export interface CopyOptions {
  ids: IdGenerator;
  /** The copy's name from the root's own. */
  copyName: (name: string) => string;
  /** Now as ISO text. */
  now: string;
}

export interface RootCopy {
  statements: Statement[];
  entityId: string;
  name: string;
}


function insert(table: string, row: Row): Statement {
  const columns = Object.keys(row);
  return {
    sql: `INSERT INTO ${q(table)} (${columns.map(q).join(", ")}) VALUES (${columns.map((_, i) => `$${i + 1}`).join(", ")})`,
    params: columns.map((c) => row[c]),
  };
}

async function rows(db: SqlExecutor, entity: string, where: string, params: unknown[]): Promise<Row[]> {
  const table = wireTableOf(entity)!;
  return db.select(`SELECT ${table.columns.map((c) => `t.${q(c)}`).join(", ")} FROM ${q(table.table)} t WHERE ${where}`, params);
}

/** The statements that copy a list or project root; null when the root is gone. */
export async function copyRoot(db: SqlExecutor, entity: ShareEntity, rootId: string, o: CopyOptions): Promise<RootCopy | null> {
  const ids = new Map<string, string>();
  const mapped = (id: unknown) => (typeof id === "string" ? (ids.get(id) ?? null) : null);
  const stamp = (row: Row) => ({ ...row, created_at: o.now, updated_at: o.now, row_origin: null });
  const out: Statement[] = [];
  let entityId: string;
  let name: string;

  const lists: Row[] = [];
  if (entity === "project") {
    const [project] = await rows(db, "project", "t.id = $1 AND t.deleted_at IS NULL", [rootId]);
    if (!project) return null;
    entityId = o.ids.next("project");
    name = o.copyName(String(project.name));
    out.push(insert("projects", { ...stamp(project), id: entityId, name }));
    lists.push(...(await rows(db, "list", "t.deleted_at IS NULL AND t.id IN (SELECT list_id FROM list_projects WHERE project_id = $1)", [rootId])));
  } else {
    const [list] = await rows(db, "list", "t.id = $1 AND t.deleted_at IS NULL", [rootId]);
    if (!list) return null;
    entityId = "";
    name = o.copyName(String(list.title));
    lists.push(list);
  }
  for (const list of lists) ids.set(String(list.id), entity === "list" ? (entityId = o.ids.next("list")) : o.ids.next("list"));
  for (const list of lists) {
    const title = entity === "list" ? name : list.title;
    out.push(insert("lists", { ...stamp(list), id: mapped(list.id), title, parent_id: null, is_default: 0 }));
    if (entity === "project") out.push(insert("list_projects", { list_id: mapped(list.id), project_id: entityId }));
  }

  const listIds = JSON.stringify(lists.map((l) => l.id));
  const tasks = await rows(db, "task", "t.deleted_at IS NULL AND t.list_id IN (SELECT value FROM json_each($1))", [listIds]);
  for (const task of tasks) ids.set(String(task.id), o.ids.next("task"));
  // parents before their children, so every insert finds its parent
  const depth = (task: Row, seen = 0): number => {
    const parent = tasks.find((t) => t.id === task.parent_id);
    return parent && seen < tasks.length ? 1 + depth(parent, seen + 1) : 0;
  };
  for (const task of [...tasks].sort((a, b) => depth(a) - depth(b))) {
    out.push(insert("tasks", { ...stamp(task), id: mapped(task.id), list_id: mapped(task.list_id), parent_id: mapped(task.parent_id) }));
  }
  const taskIds = JSON.stringify(tasks.map((t) => t.id));
  const ofTasks = "t.task_id IN (SELECT value FROM json_each($1))";
  for (const link of await rows(db, "task_list", `${ofTasks} AND t.list_id IN (SELECT value FROM json_each($2))`, [taskIds, listIds])) {
    out.push(insert("task_lists", { ...link, task_id: mapped(link.task_id), list_id: mapped(link.list_id) }));
  }
  for (const link of await rows(db, "task_tag", ofTasks, [taskIds])) out.push(insert("task_tags", { ...link, task_id: mapped(link.task_id) }));
  for (const comment of await rows(db, "comment", `${ofTasks} AND t.deleted_at IS NULL`, [taskIds])) {
    out.push(insert("comments", { ...stamp(comment), id: o.ids.next("cmt"), task_id: mapped(comment.task_id) }));
  }
  for (const attachment of await rows(db, "attachment", `${ofTasks} AND t.deleted_at IS NULL`, [taskIds])) {
    const id = o.ids.next("att");
    out.push(insert("attachments", { ...stamp(attachment), id, task_id: mapped(attachment.task_id), path: "" }));
    out.push({
      sql: "INSERT INTO attachment_files (attachment_id, local_path) SELECT $1, local_path FROM attachment_files WHERE attachment_id = $2",
      params: [id, attachment.id],
    });
  }
  for (const entry of await rows(db, "time_entry", `${ofTasks} AND t.deleted_at IS NULL`, [taskIds])) {
    out.push(insert("time_entries", { ...stamp(entry), id: o.ids.next("te"), task_id: mapped(entry.task_id) }));
  }
  const deps = await rows(
    db,
    "task_dependency",
    "t.deleted_at IS NULL AND t.predecessor_id IN (SELECT value FROM json_each($1)) AND t.successor_id IN (SELECT value FROM json_each($1))",
    [taskIds],
  );
  for (const dep of deps) {
    const predecessor = mapped(dep.predecessor_id)!;
    const successor = mapped(dep.successor_id)!;
    out.push(insert("task_dependencies", { ...stamp(dep), id: dependencyIdOf(predecessor, successor), predecessor_id: predecessor, successor_id: successor }));
  }
  return { statements: out, entityId, name };
}

