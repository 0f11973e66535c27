// Removing the sample workspace while keeping everything the user added or adopted: the user's tasks in sample
// lists move to the rescue list (or keep their sample lists, which become the user's), then the sample rows
// are tombstoned.
import { NotFoundError } from "../domain/errors";
import type { IdGenerator } from "../domain/ids";
import type { Id, Instant } from "../domain/model";
import type { WriteOp } from "../domain/writeOps";
import type { Repositories } from "../store/repositories";

export interface SampleRemoval {
  stamp: Instant;
  counts: Record<string, number> & { rescued: number };
}

const SAMPLE_TABLES = ["tasks", "lists", "projects", "tags", "smart_lists", "templates"] as const;

/** True while any live row of the sample tables is still sample data. */
export async function hasSampleData(repos: Repositories): Promise<boolean> {
  const exists = SAMPLE_TABLES.map((table) => `SELECT 1 FROM ${table} WHERE is_sample = 1 AND deleted_at IS NULL`).join(" UNION ALL ");
  return (await repos.context.executor.select(`SELECT EXISTS (${exists}) AS found`))[0]?.found === 1;
}

/**
 * Tombstones the sample data; the user's own tasks that live only in sample lists go to `rescueListId`.
 *
 *     const { counts } = await deleteSampleData(repos, { rescueListId: "list_home", stamp: now });
 */
export async function deleteSampleData(repos: Repositories, input: { rescueListId: Id | null; stamp: Instant }): Promise<SampleRemoval> {
  const exec = repos.context.executor;
  const rescue = input.rescueListId;
  if (rescue !== null && (await exec.select("SELECT 1 AS found FROM lists WHERE id = $1 AND deleted_at IS NULL", [rescue])).length === 0) {
    throw new NotFoundError("list", rescue);
  }
  const lists = await exec.select('SELECT id, is_sample FROM lists WHERE deleted_at IS NULL ORDER BY "order", created_at, id');
  const sampleLists = new Set(lists.filter((l) => l.is_sample === 1).map((l) => l.id as Id));
  const ownLists = lists.filter((l) => l.is_sample !== 1).map((l) => l.id as Id);
  const tasks = await exec.select("SELECT id, list_id, parent_id, is_sample FROM tasks WHERE deleted_at IS NULL");
  const taskById = new Map(tasks.map((t) => [t.id as Id, t]));
  const memberships = await exec.select("SELECT task_id, list_id FROM task_lists");
  const listsOf = new Map<Id, Id[]>();
  for (const m of memberships) listsOf.set(m.task_id as Id, [...(listsOf.get(m.task_id as Id) ?? []), m.list_id as Id]);
  const isSampleTask = (id: unknown) => taskById.get(id as Id)?.is_sample === 1;
  const rootOf = (id: Id): Id => {
    const seen = new Set<Id>();
    let at = id;
    while (!seen.has(at)) {
      seen.add(at);
      const parent = taskById.get(at)?.parent_id as Id | null | undefined;
      if (!parent || !taskById.has(parent)) return at;
      at = parent;
    }
    return at;
  };

  const ops: WriteOp[] = [];
  const kept = new Set<Id>();
  let rescued = 0;
  let position = 0;
  if (rescue !== null) {
    const [row] = await exec.select("SELECT count(*) AS n FROM task_lists tl JOIN tasks t ON t.id = tl.task_id WHERE tl.list_id = $1 AND t.parent_id IS NULL AND t.deleted_at IS NULL", [
      rescue,
    ]);
    position = Number(row?.n ?? 0);
  }
  // The user's own sub-tasks of sample tasks become root tasks.
  for (const task of tasks) {
    if (task.is_sample === 1 || !isSampleTask(task.parent_id)) continue;
    const id = task.id as Id;
    ops.push({ kind: "task.move", updates: [{ id, parentId: null, order: position++ }] });
    if (rescue !== null) ops.push({ kind: "task.setLists", taskId: id, listIds: [rescue] });
    else {
      const rootLists = listsOf.get(rootOf(id)) ?? [task.list_id as Id];
      ops.push({ kind: "task.setLists", taskId: id, listIds: rootLists });
      for (const list of rootLists) if (sampleLists.has(list)) kept.add(list);
    }
    rescued++;
  }
  // The user's own root tasks in sample lists.
  for (const task of tasks) {
    if (task.is_sample === 1 || task.parent_id !== null) continue;
    const id = task.id as Id;
    const member = listsOf.get(id) ?? [];
    if (!member.some((l) => sampleLists.has(l)) && !sampleLists.has(task.list_id as Id)) continue;
    const others = ownLists.filter((l) => member.includes(l));
    if (others.length > 0) ops.push({ kind: "task.setLists", taskId: id, listIds: others });
    else if (rescue !== null) ops.push({ kind: "task.setLists", taskId: id, listIds: [rescue] });
    else {
      for (const list of member) if (sampleLists.has(list)) kept.add(list);
      continue;
    }
    rescued++;
  }
  for (const list of kept) ops.push({ kind: "list.update", id: list, patch: {} });
  const links = await exec.select(
    "SELECT lp.list_id, lp.project_id FROM list_projects lp JOIN projects p ON p.id = lp.project_id WHERE p.is_sample = 1 AND p.deleted_at IS NULL",
  );
  for (const link of links) {
    const list = link.list_id as Id;
    if (!sampleLists.has(list) || kept.has(list)) ops.push({ kind: "listProject.remove", listId: list, projectId: link.project_id as Id });
  }
  for (const task of tasks) {
    if (task.is_sample === 1 && !isSampleTask(task.parent_id)) ops.push({ kind: "task.tombstoneSubtree", rootId: task.id as Id });
  }
  const live = (table: string) => exec.select(`SELECT id FROM ${table} WHERE is_sample = 1 AND deleted_at IS NULL ORDER BY id`);
  for (const row of await live("tags")) ops.push({ kind: "tag.tombstone", id: row.id as Id });
  for (const row of await live("smart_lists")) ops.push({ kind: "smartList.tombstone", id: row.id as Id });
  for (const row of await live("templates")) ops.push({ kind: "template.tombstone", id: row.id as Id });
  for (const list of sampleLists) if (!kept.has(list)) ops.push({ kind: "list.tombstone", id: list });
  for (const row of await live("projects")) ops.push({ kind: "project.tombstone", id: row.id as Id });

  const result = await repos.apply(ops, { now: input.stamp, origin: "command", stamp: input.stamp });
  const counts: SampleRemoval["counts"] = { rescued };
  for (const [table, ids] of Object.entries(result.tombstoned)) counts[table] = ids.length;
  return { stamp: result.stamp, counts };
}

/**
 * The list that receives the user's own tasks when the sample goes: on this device's store its live non-sample
 * default list, made (titled `title`) when there is none; on a synced store the first live non-sample list, or none.
 *
 *     const rescueListId = await rescueListFor(repos, { synced: false, title: "My tasks", now, ids });
 */
export async function rescueListFor(repos: Repositories, input: { synced: boolean; title: string; now: Instant; ids: IdGenerator }): Promise<Id | null> {
  const exec = repos.context.executor;
  if (input.synced) {
    const [first] = await exec.select('SELECT id FROM lists WHERE is_sample = 0 AND deleted_at IS NULL ORDER BY "order", id LIMIT 1');
    return (first?.id as Id | undefined) ?? null;
  }
  const [live] = await exec.select("SELECT id FROM lists WHERE is_default = 1 AND is_sample = 0 AND deleted_at IS NULL LIMIT 1");
  if (live) return live.id as Id;
  const id = input.ids.next("list") as Id;
  // A sample default list stays the sample's: the new default list takes its place.
  const ops: WriteOp[] = [];
  const [sampleDefault] = await exec.select("SELECT id FROM lists WHERE is_default = 1 AND deleted_at IS NULL LIMIT 1");
  if (sampleDefault) ops.push({ kind: "list.update", id: sampleDefault.id as Id, patch: { isDefault: false } });
  ops.push({ kind: "list.insert", row: { id, title: input.title, order: 0, isDefault: true, createdAt: input.now, updatedAt: input.now } });
  await repos.apply(ops, { now: input.now, origin: "command", system: true });
  return id;
}
