// What a task window's first frame shows of the workspace: the task, the tasks above it (they decide its lists and
// whether it is deleted), the sub-tree below it and its root's lists. The window's read model starts from these
// rows, so the window shows without reading every task; the whole workspace is read once it is shown.
import type { Id, Membership, Task } from "../../domain/model";
import type { ReadModelRows } from "../../domain/readModel";
import type { ReadModelSource } from "../../domain/readModelStore";
import { MAX_TREE_DEPTH } from "../../domain/tree";

type ListRows = Pick<ReadModelRows, "lists" | "projects" | "listProjects" | "locks">;
type TaskRows = Pick<ReadModelRows, "tasks" | "memberships" | "locks" | "shares">;

export interface FirstViewTasks {
  getMany(ids: readonly Id[], options: { includeDeleted: boolean }): Promise<Task[]>;
  subtasksOf(id: Id): Promise<Task[]>;
  listsOf(taskId: Id): Promise<Id[]>;
}

/**
 * The rows of one task's first view. A chain above it that ends nowhere (a loop, a missing parent) gives no lists:
 * the task then reads as not found until the whole workspace is read.
 *
 *     const { tasks, memberships } = await taskFirstRows(repos.tasks, "task_1");
 */
export async function taskFirstRows(repo: FirstViewTasks, taskId: Id): Promise<{ tasks: Task[]; memberships: Membership[] }> {
  const [above, lists, below] = await Promise.all([chainUp(repo, taskId), repo.listsOf(taskId), subTree(repo, taskId)]);
  const root = above.at(-1);
  const memberships = root && root.parentId === null ? lists.map((listId) => ({ taskId: root.id, listId, order: 0 })) : [];
  const seen = new Set(above.map((task) => task.id));
  return { tasks: [...above, ...below.filter((task) => !seen.has(task.id))], memberships };
}

/** The task and its parents up to the root, deleted ones included; a loop or a missing parent ends the climb. */
async function chainUp(repo: FirstViewTasks, taskId: Id): Promise<Task[]> {
  const chain: Task[] = [];
  const seen = new Set<Id>();
  let next: Id | null = taskId;
  while (next !== null && !seen.has(next) && chain.length <= MAX_TREE_DEPTH) {
    seen.add(next);
    const [task] = await repo.getMany([next], { includeDeleted: true });
    if (!task) break;
    chain.push(task);
    next = task.parentId;
  }
  return chain;
}

/** The live tasks below the task, one read per level. */
async function subTree(repo: FirstViewTasks, taskId: Id): Promise<Task[]> {
  const out: Task[] = [];
  const seen = new Set<Id>([taskId]);
  let level: Id[] = [taskId];
  for (let depth = 0; level.length > 0 && depth < MAX_TREE_DEPTH; depth++) {
    const children = (await Promise.all(level.map((id) => repo.subtasksOf(id)))).flat().filter((task) => !seen.has(task.id));
    for (const task of children) seen.add(task.id);
    out.push(...children);
    level = children.map((task) => task.id);
  }
  return out;
}

/**
 * A read model source whose first read of the tasks answers `first` alone; every later read is the full one. The
 * first reads (the lists, the first view's tasks and the device-local rows) are asked at once, together, when the
 * source is made, so that the window's first frame waits for one round of reads, beside whatever else it opens. A
 * change that `follow` announces before they are handed out drops them: the read model then reads anew.
 *
 *     const source = firstViewSource(repositoryReadModelSource(repos), () => taskFirstRows(repos.tasks, id), onChanged);
 *     new ReadModelStore({ source, ... })
 */
export function firstViewSource(
  source: ReadModelSource,
  first: () => Promise<{ tasks: Task[]; memberships: Membership[] }>,
  follow?: (changed: () => void) => () => void,
): ReadModelSource {
  // The first view is answered until one has been handed out: one dropped by a change is read again.
  let handed = false;
  const firstTasks = async () => {
    const [rows, local] = await Promise.all([first(), source.loadLocal()]);
    return { ...rows, ...local };
  };
  let lists: Promise<ListRows> | null = source.loadLists();
  let tasks: Promise<TaskRows> | null = firstTasks();
  // Answered to whoever takes them; a read nobody takes must not count as an unhandled failure.
  lists.catch(() => undefined);
  tasks.catch(() => undefined);
  let stop: (() => void) | null = null;
  const settle = () => {
    if (lists !== null || tasks !== null) return;
    stop?.();
    stop = null;
  };
  stop =
    follow?.(() => {
      lists = null;
      tasks = null;
      settle();
    }) ?? null;
  return {
    loadLists: () => {
      const read = lists ?? source.loadLists();
      lists = null;
      settle();
      return read;
    },
    loadLocal: () => source.loadLocal(),
    loadTasks: () => {
      const read = tasks ?? (handed ? source.loadTasks() : firstTasks());
      handed = true;
      tasks = null;
      settle();
      return read;
    },
  };
}

/**
 * A read model source that answers the lists and the device-local rows, and no tasks until `widen` is called: the
 * capture window's form shows the lists alone, and it reads the whole workspace once it is shown (or once a
 * command loads the runner, whose rows the read model then takes).
 *
 *     const source = listsFirstSource(repositoryReadModelSource(repos));
 *     ... once shown: source.widen(); await readModel.load();
 */
export function listsFirstSource(source: ReadModelSource): ReadModelSource & { widen(): void } {
  let wide = false;
  return {
    loadLists: () => source.loadLists(),
    loadLocal: () => source.loadLocal(),
    loadTasks: async () => (wide ? source.loadTasks() : { tasks: [], memberships: [], ...(await source.loadLocal()) }),
    widen: () => void (wide = true),
  };
}
