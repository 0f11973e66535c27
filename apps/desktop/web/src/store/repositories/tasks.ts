// Tasks: the tree of each list, everything in list order, single tasks with their tags, and the task writes.
// Rows that cannot be read as tasks are left out and reported; walks stop after 256 levels and at loops.
import { NotFoundError } from "../../domain/errors";
import { compareSiblings, type Id, type Instant, type Membership, type TagRef, type Task, type TaskStatus } from "../../domain/model";
import { MAX_TREE_DEPTH, parentLoopBreakers, parentLoops, withParentLoopsBroken } from "../../domain/tree";
import type { ColumnTable, Row } from "../executor";
import type { TaskInsertRow, TaskPatch, WriteOp } from "../../domain/writeOps";
import { byOrder, liveOnly, type Removal, type Store } from "./context";
import { decodeTask, soundTaskColumns, type TaskRow } from "./records";
import { chunked, columnCells, ID_CHUNK, IN_IDS, idList, readColumnRecords, readRecords } from "./rowReading";
import { checkNotes } from "./textLimits";

const TASK_ORDER = byOrder();

export interface TaskRepository {
  listByList(listId: Id): Promise<Task[]>;
  listAll(options?: { includeDeleted?: boolean }): Promise<Task[]>;
  /**
   * Every task in two steps: `live` holds the live tasks (those of listAll, then the live ones no list reaches),
   * `memberships` what memberships() answers (read along with the lists' order of the tasks), and `all()` reads
   * the rest and answers what listAll({ includeDeleted: true }) answers.
   */
  listLiveFirst(): Promise<{ live: Task[]; memberships: Membership[]; all(): Promise<Task[]> }>;
  getMany(ids: readonly Id[], options?: { includeDeleted?: boolean }): Promise<Task[]>;
  get(id: Id, options?: { includeDeleted?: boolean }): Promise<Task | null>;
  subtasksOf(id: Id): Promise<Task[]>;
  listsOf(taskId: Id): Promise<Id[]>;
  memberships(): Promise<Membership[]>;
  create(input: Omit<TaskInsertRow, "id"> & { id?: Id }, listOrder?: number): Promise<Task>;
  update(id: Id, patch: TaskPatch): Promise<Task>;
  setStatus(id: Id, status: TaskStatus): Promise<Task>;
  setAutoComplete(id: Id, value: boolean): Promise<Task>;
  reorderInList(listId: Id, ids: readonly Id[]): Promise<void>;
  setTaskLists(taskId: Id, listIds: readonly Id[]): Promise<void>;
  move(updates: { id: Id; parentId: Id | null; order: number }[]): Promise<void>;
  remove(id: Id): Promise<Removal>;
  restore(id: Id, stamp: Instant): Promise<boolean>;
}

const TAG_LINKS = `SELECT tt.task_id, g.id, g.name, g.color FROM task_tags tt JOIN tags g ON g.id = tt.tag_id WHERE g.deleted_at IS NULL`;
/**
 * The links of the tasks named in $1: the tasks' links first, then each link's tag by its key. Left to choose,
 * the store starts from every live tag (the index on deleted_at) and looks each one up for every task named.
 */
const TAG_LINKS_OF = `SELECT tt.task_id, g.id, g.name, g.color FROM task_tags tt CROSS JOIN tags g ON g.id = tt.tag_id
  WHERE tt.task_id IN (${IN_IDS}($1)) AND g.deleted_at IS NULL ORDER BY g.name, g.id`;

/**
 * Live tags of tasks, sorted by name then id: a few tasks' links by their ids, more than one chunk of ids'
 * worth as every link in one read, kept for the tasks asked about.
 */
export async function tagsOfTasks(store: Store, taskIds: readonly Id[]): Promise<Map<Id, TagRef[]>> {
  const tags = new Map<Id, TagRef[]>();
  const wanted = taskIds.length > ID_CHUNK ? new Set(taskIds) : null;
  const reads = wanted
    ? [() => readAllTagLinks(store)]
    : chunked(taskIds).map((chunk) => () => store.selectColumns(TAG_LINKS_OF, [idList(chunk)]));
  for (const read of reads) groupTagLinks(await read(), wanted, tags);
  return tags;
}

/** Every live tag link, sorted by tag name then id. */
const readAllTagLinks = (store: Store) => store.selectColumns(`${TAG_LINKS} ORDER BY g.name, g.id`);

/** Adds the links of `rows` to `tags`, each under its task, keeping those of the tasks in `wanted` (all when null). */
function groupTagLinks(rows: ColumnTable, wanted: { has(id: Id): boolean } | null, tags: Map<Id, TagRef[]>): Map<Id, TagRef[]> {
  const [taskIds, ids, names, colors] = ["task_id", "id", "name", "color"].map((name) => columnCells(rows, name)) as [unknown[], unknown[], unknown[], unknown[]];
  for (let at = 0; at < rows.count; at++) {
    const taskId = String(taskIds[at]);
    if (wanted && !wanted.has(taskId)) continue;
    let list = tags.get(taskId);
    if (!list) tags.set(taskId, (list = []));
    const color = colors[at];
    list.push({ id: String(ids[at]), name: String(names[at]), color: typeof color === "string" ? color : null });
  }
  return tags;
}

/** The memberships of the live lists, by the lists' order and then by each one's own. */
const LISTED_MEMBERS = `SELECT tl.task_id, tl.list_id, tl."order" FROM task_lists tl JOIN lists l ON l.id = tl.list_id
  WHERE l.deleted_at IS NULL ORDER BY ${byOrder("l.")}, tl."order"`;
/** The same, with two tasks at one place in a list put in the tasks' order. */
const LISTED_MEMBERS_TIED = `SELECT tl.task_id FROM task_lists tl JOIN lists l ON l.id = tl.list_id JOIN tasks t ON t.id = tl.task_id
  WHERE l.deleted_at IS NULL ORDER BY ${byOrder("l.")}, tl."order", ${byOrder("t.")}`;

/** The same with each membership's place in the store, for what memberships() answers. */
const LISTED_MEMBERS_PLACED = `SELECT tl.rowid AS at, tl.task_id, tl.list_id, tl."order" FROM task_lists tl JOIN lists l ON l.id = tl.list_id
  WHERE l.deleted_at IS NULL ORDER BY ${byOrder("l.")}, tl."order"`;

/** The memberships of live tasks in live lists, in the order the store holds them. */
const LIVE_MEMBERSHIPS = `SELECT tl.task_id, tl.list_id, tl."order" FROM task_lists tl
  JOIN tasks t ON t.id = tl.task_id JOIN lists l ON l.id = tl.list_id
  WHERE t.deleted_at IS NULL AND l.deleted_at IS NULL ORDER BY tl.rowid`;

function membershipsOf(table: ColumnTable, rows: readonly number[] | null): Membership[] {
  const [taskIds, listIds, orders] = ["task_id", "list_id", "order"].map((name) => columnCells(table, name)) as [unknown[], unknown[], unknown[]];
  const one = (at: number): Membership => ({ taskId: String(taskIds[at]), listId: String(listIds[at]), order: Number(orders[at]) });
  if (rows !== null) return rows.map(one);
  const out: Membership[] = [];
  for (let at = 0; at < table.count; at++) out.push(one(at));
  return out;
}

/**
 * What memberships() answers, from the live lists' memberships (LISTED_MEMBERS_PLACED) and the ids of every live
 * task as stored: those of live tasks, in the order the store holds them. Null when an id or a place cannot be
 * matched exactly as the store matches them (an id that is not text, or text repaired on its way out; a place beyond
 * what a number holds exactly), so that the caller reads them on their own.
 */
function liveMemberships(members: ColumnTable, liveIds: readonly unknown[]): Membership[] | null {
  const plain = (id: unknown): id is string => typeof id === "string" && !id.includes("\uFFFD");
  if (!liveIds.every(plain)) return null;
  const live = new Set(liveIds);
  const places = columnCells(members, "at");
  const taskIds = columnCells(members, "task_id");
  const rows: number[] = [];
  for (let at = 0; at < members.count; at++) {
    const id = taskIds[at];
    if (!plain(id) || !Number.isSafeInteger(places[at])) return null;
    if (live.has(id)) rows.push(at);
  }
  rows.sort((a, b) => (places[a] as number) - (places[b] as number));
  return membershipsOf(members, rows);
}

/**
 * The task ids of the live lists' memberships in list order, each list's members in its order. Two members at the
 * same place in a list are put in the tasks' order: the store sorts by the tasks' rows only then, as looking up
 * every member's task costs more than the rest of the read together. `members` is the first read's table.
 */
async function listedMembers(store: Store, placed: boolean): Promise<{ ids: Id[]; members: ColumnTable }> {
  const members = await store.selectColumns(placed ? LISTED_MEMBERS_PLACED : LISTED_MEMBERS);
  const [taskIds, listIds, orders] = ["task_id", "list_id", "order"].map((name) => columnCells(members, name)) as [unknown[], unknown[], unknown[]];
  const ids: Id[] = [];
  for (let at = 0; at < members.count; at++) {
    if (at > 0 && listIds[at - 1] === listIds[at] && orders[at - 1] === orders[at]) {
      return { ids: columnCells(await store.selectColumns(LISTED_MEMBERS_TIED), "task_id").map(String), members };
    }
    ids.push(String(taskIds[at]));
  }
  return { ids, members };
}

/** Live tasks that are members of a live list: preferred as the root of a parent loop. */
const IN_LIVE_LIST = `EXISTS (SELECT 1 FROM task_lists tl JOIN lists l ON l.id = tl.list_id WHERE tl.task_id = t.id AND l.deleted_at IS NULL)`;

/**
 * The live tasks that read as roots because their parent links loop (see parentLoopBreakers): the same
 * choice whichever reader asks. Only tasks with a parent can be in a loop, and the membership of the loop's
 * members is read only when there is a loop.
 */
async function storedLoopBreakers(store: Store): Promise<Set<Id>> {
  const linked = await store.select("SELECT id, parent_id, created_at FROM tasks WHERE deleted_at IS NULL AND parent_id IS NOT NULL");
  const tasks = linked.map((row) => ({ id: String(row.id), parentId: String(row.parent_id), createdAt: String(row.created_at) }));
  const loops = parentLoops(tasks);
  if (loops.length === 0) return new Set();
  const members = await store.select(`SELECT t.id FROM tasks t WHERE t.id IN (${IN_IDS}($1)) AND ${IN_LIVE_LIST}`, [
    idList(loops.flat().map((t) => t.id)),
  ]);
  const inList = new Set(members.map((row) => String(row.id)));
  return parentLoopBreakers(tasks, (t) => inList.has(t.id));
}

/** Children of each parent among `tasks`, in sibling order. */
function childrenIndex(tasks: Iterable<TaskRow>): Map<Id, TaskRow[]> {
  const children = new Map<Id, TaskRow[]>();
  for (const task of tasks) {
    if (task.parentId === null) continue;
    let siblings = children.get(task.parentId);
    if (!siblings) children.set(task.parentId, (siblings = []));
    siblings.push(task);
  }
  for (const siblings of children.values()) siblings.sort(compareSiblings);
  return children;
}

/** Appends `task` and its descendants depth first, each task once, at most 256 levels below where the walk began. */
function walk(task: TaskRow, children: Map<Id, TaskRow[]>, listed: Set<Id>, out: TaskRow[], depth = 0): void {
  // One lookup both checks and notes the task: the set grows only for a task not yet listed.
  const before = listed.size;
  listed.add(task.id);
  if (listed.size === before) return;
  out.push(task);
  if (depth >= MAX_TREE_DEPTH) return;
  // Most tasks have no children: no list is made for them.
  const below = children.get(task.id);
  if (below) for (const child of below) walk(child, children, listed, out, depth + 1);
}

export function taskRepository(store: Store): TaskRepository {
  const ring = store.ctx.invalidRows;
  const decode = (rows: readonly Row[]) => readRecords(rows, "tasks", decodeTask, ring);
  const decodeColumns = (rows: ColumnTable) => readColumnRecords(rows, "tasks", decodeTask, ring, soundTaskColumns);

  // The rows were decoded for this read alone: each takes its tags in place.
  const tagged = (rows: TaskRow[], tags: ReadonlyMap<Id, TagRef[]>): Task[] => {
    for (const task of rows) (task as Task).tags = tags.get(task.id) ?? [];
    return rows as Task[];
  };
  const withTags = async (rows: TaskRow[]): Promise<Task[]> => tagged(rows, await tagsOfTasks(store, rows.map((t) => t.id)));

  const getMany: TaskRepository["getMany"] = async (ids, options = {}) => {
    const byId = new Map<Id, TaskRow>();
    for (const chunk of chunked(ids)) {
      const rows = await store.select(
        `SELECT * FROM tasks WHERE id IN (${IN_IDS}($1))${liveOnly(options.includeDeleted)}`,
        [idList(chunk)],
      );
      for (const task of decode(rows)) byId.set(task.id, task);
    }
    const found: TaskRow[] = [];
    for (const id of ids) {
      const task = byId.get(id);
      if (task) found.push(task);
    }
    return withTags(found);
  };
  const get: TaskRepository["get"] = async (id, options) => (await getMany([id], options))[0] ?? null;
  const readBack = (id: Id) => store.readBack("task", id, () => get(id, { includeDeleted: true }));
  const storedNotes = async (id: Id): Promise<string | null> => {
    const [row] = await store.select("SELECT description FROM tasks WHERE id = $1", [id]);
    return typeof row?.description === "string" ? row.description : null;
  };
  const applyOne = async (op: WriteOp, now?: Instant) => {
    await store.apply([op], now === undefined ? {} : { now });
  };

  /**
   * The live tasks the lists reach, each tree depth first in list order; the live tasks no list reaches; and
   * `rest()`, which reads those together with every deleted task in stored order (what follows `listed` when
   * deleted tasks are asked for).
   */
  const readListed = async (withMemberships = false) => {
    // Both reads go out together: the store answers them in turn, without a round trip between them. The rows
    // go first and are decoded as soon as they arrive, while the store still sorts the memberships.
    const [{ stored, storedIds }, { ids: memberIds, members }] = await Promise.all([
      store.selectColumns("SELECT * FROM tasks WHERE deleted_at IS NULL").then((table) => ({ stored: decodeColumns(table), storedIds: columnCells(table, "id") })),
      listedMembers(store, withMemberships),
    ]);
    const memberships = withMemberships ? liveMemberships(members, storedIds) : null;
    // A loop of parent links reads as a root at one of its members, as in every other reader of the tree; which
    // tasks are members is looked at only when there is a loop.
    let inList: Set<Id> | null = null;
    const breakers = parentLoopBreakers(stored, (task) => (inList ??= new Set(memberIds)).has(task.id));
    const live = withParentLoopsBroken(stored, breakers);
    const byId = new Map<Id, TaskRow>();
    for (const task of live) byId.set(task.id, task);
    const children = childrenIndex(live);
    const reached = new Set<Id>();
    const listed: TaskRow[] = [];
    for (const memberId of memberIds) {
      const task = byId.get(memberId);
      if (task && task.parentId === null) walk(task, children, reached, listed);
    }
    const unlisted = live.filter((task) => !reached.has(task.id));
    const rest = async (): Promise<TaskRow[]> => {
      // In one read: every deleted task, and the live ones no list reaches.
      const rows = await store.selectColumns(
        `SELECT * FROM tasks WHERE deleted_at IS NOT NULL OR id IN (${IN_IDS}($1)) ORDER BY ${TASK_ORDER}`,
        [idList(unlisted.map((task) => task.id))],
      );
      return withParentLoopsBroken(decodeColumns(rows), breakers).filter((task) => !reached.has(task.id));
    };
    return { listed, unlisted, rest, liveIds: byId, memberships };
  };

  const readMemberships = async () => membershipsOf(await store.selectColumns(LIVE_MEMBERSHIPS), null);

  const update: TaskRepository["update"] = async (id, patch) => {
    if (patch.notes !== undefined) checkNotes(patch.notes, await storedNotes(id));
    await applyOne({ kind: "task.update", id, patch });
    return readBack(id);
  };

  return {
    async listByList(listId) {
      const list = await store.select("SELECT 1 AS live FROM lists WHERE id = $1 AND deleted_at IS NULL", [listId]);
      if (list.length === 0) return [];
      // Roots are the members without a parent, and those whose parent links loop (see storedLoopBreakers).
      const breakers = await storedLoopBreakers(store);
      const isRoot = `(t.parent_id IS NULL OR t.id IN (${IN_IDS}($2)))`;
      const members = `SELECT t.id FROM task_lists tl JOIN tasks t ON t.id = tl.task_id
        WHERE tl.list_id = $1 AND t.deleted_at IS NULL AND ${isRoot}`;
      const rootRows = await store.select(
        `SELECT t.* FROM task_lists tl JOIN tasks t ON t.id = tl.task_id
         WHERE tl.list_id = $1 AND t.deleted_at IS NULL AND ${isRoot}
         ORDER BY tl."order", ${byOrder("t.")}`,
        [listId, idList([...breakers])],
      );
      const roots = withParentLoopsBroken(decode(rootRows), breakers);
      const below = decode(
        await store.select(
          `WITH RECURSIVE sub(id, depth) AS (
             SELECT id, 0 FROM (${members})
             UNION ALL SELECT c.id, s.depth + 1 FROM tasks c JOIN sub s ON c.parent_id = s.id
             WHERE c.deleted_at IS NULL AND s.depth < ${MAX_TREE_DEPTH})
           SELECT * FROM tasks WHERE id IN (SELECT id FROM sub WHERE depth > 0)`,
          [listId, idList([...breakers])],
        ),
      );
      const children = childrenIndex(withParentLoopsBroken(below, breakers));
      const listed = new Set<Id>();
      const out: TaskRow[] = [];
      for (const root of roots) walk(root, children, listed, out);
      return withTags(out);
    },

    async listAll(options = {}) {
      const { listed, rest } = await readListed();
      const out = options.includeDeleted ? [...listed, ...(await rest())] : listed;
      return withTags(out);
    },

    async listLiveFirst() {
      // The tag links go out right behind the rows' reads rather than after their answers: every live link, kept for
      // the live tasks.
      const listing = readListed(true);
      const links = readAllTagLinks(store);
      links.catch(() => undefined);
      const { listed, unlisted, rest, liveIds, memberships } = await listing;
      const rows = [...listed, ...unlisted];
      const live = tagged(rows, groupTagLinks(await links, liveIds, new Map()));
      const reached = live.slice(0, listed.length);
      return { live, memberships: memberships ?? (await readMemberships()), all: async () => [...reached, ...(await withTags(await rest()))] };
    },

    getMany,
    get,

    async subtasksOf(id) {
      return withTags(
        decode(await store.select(`SELECT * FROM tasks WHERE parent_id = $1 AND deleted_at IS NULL ORDER BY ${TASK_ORDER}`, [id])),
      );
    },

    async listsOf(taskId) {
      const climb = (breakers: ReadonlySet<Id>) =>
        store.select(
          `WITH RECURSIVE up(id, parent_id, depth) AS (
             SELECT id, CASE WHEN id IN (${IN_IDS}($2)) THEN NULL ELSE parent_id END, 0 FROM tasks WHERE id = $1
             UNION ALL SELECT t.id, CASE WHEN t.id IN (${IN_IDS}($2)) THEN NULL ELSE t.parent_id END, u.depth + 1
             FROM tasks t JOIN up u ON t.id = u.parent_id WHERE u.depth < ${MAX_TREE_DEPTH})
           SELECT id FROM up WHERE parent_id IS NULL LIMIT 1`,
          [taskId, idList([...breakers])],
        );
      // A chain that ends nowhere may run into a stored loop: climb again with the loop read as a root.
      let [root] = await climb(new Set());
      if (!root) [root] = await climb(await storedLoopBreakers(store));
      if (!root) return [];
      const rows = await store.select(
        `SELECT l.id FROM task_lists tl JOIN lists l ON l.id = tl.list_id
         WHERE tl.task_id = $1 AND l.deleted_at IS NULL ORDER BY ${byOrder("l.")}`,
        [root.id],
      );
      return rows.map((row) => String(row.id));
    },

    memberships: readMemberships,

    async create(input, listOrder) {
      checkNotes(input.notes, null);
      const id = input.id ?? store.ctx.ids.next("task");
      const op: WriteOp = { kind: "task.insert", row: { ...input, id } };
      if (listOrder !== undefined) op.listOrder = listOrder;
      await applyOne(op);
      return readBack(id);
    },

    update,

    async setStatus(id, status) {
      const now = store.ctx.clock.now();
      await applyOne({ kind: "task.update", id, patch: { status, completedAt: status === "done" ? now : null } }, now);
      return readBack(id);
    },

    setAutoComplete: (id, value) => update(id, { autoComplete: value }),

    async reorderInList(listId, ids) {
      await applyOne({ kind: "task.reorderInList", listId, ids: [...ids] });
    },
    async setTaskLists(taskId, listIds) {
      await applyOne({ kind: "task.setLists", taskId, listIds: [...listIds] });
    },
    async move(updates) {
      await applyOne({ kind: "task.move", updates: updates.map((u) => ({ ...u })) });
    },

    async remove(id) {
      const live = await store.select("SELECT 1 AS live FROM tasks WHERE id = $1 AND deleted_at IS NULL", [id]);
      if (live.length === 0) throw new NotFoundError("task", id);
      return store.remove([{ kind: "task.tombstoneSubtree", rootId: id }]);
    },

    async restore(id, stamp) {
      const [row] = await store.select("SELECT deleted_at FROM tasks WHERE id = $1", [id]);
      if (!row || row.deleted_at !== stamp) return false;
      await applyOne({ kind: "task.untombstoneSubtree", rootId: id, stamp });
      const [after] = await store.select("SELECT deleted_at FROM tasks WHERE id = $1", [id]);
      return after?.deleted_at === null;
    },
  };
}
