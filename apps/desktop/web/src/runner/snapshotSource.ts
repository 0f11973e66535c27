// The snapshot of a window read through the store's repositories.
import type { Repositories } from "../store/repositories/index";
import type { SnapshotSource } from "./ports";
import { SNAPSHOT_PARTS, type Snapshot } from "./snapshot";

/**
 * @example
 *   const source = { id: "device", snapshot: repositorySnapshotSource(repos), apply: stage.apply, stage: stage.stage };
 */
export function repositorySnapshotSource(repos: Repositories): SnapshotSource {
  const readers: { [P in keyof Snapshot]: () => Promise<Snapshot[P]> } = {
    tasks: () => repos.tasks.listAll({ includeDeleted: true }),
    memberships: () => repos.tasks.memberships(),
    lists: () => repos.lists.list({ includeDeleted: true }),
    projects: () => repos.projects.list({ includeDeleted: true }),
    listProjects: () => repos.projects.memberships(),
    tags: () => repos.tags.list({ includeDeleted: true }),
  };
  const load: SnapshotSource["load"] = async (parts) => {
    // Asked all at once: the store answers them in turn without a round trip between them.
    const read = await Promise.all([...parts].map(async (part) => [part, await readers[part]()] as const));
    return Object.fromEntries(read) as Partial<Snapshot>;
  };
  return {
    load,
    loadTasks: (ids) => repos.tasks.getMany(ids, { includeDeleted: true }),
    // The live tasks first, asked together with the other parts; the deleted ones when `tasks()` is called. The
    // memberships come with the live tasks, from the read that puts them in the lists' order.
    async loadLiveFirst() {
      const alongside = new Set(SNAPSHOT_PARTS.filter((part) => part !== "tasks" && part !== "memberships"));
      const [tasks, others] = await Promise.all([repos.tasks.listLiveFirst(), load(alongside)]);
      const snapshot = { ...(others as Omit<Snapshot, "tasks" | "memberships">), tasks: tasks.live, memberships: tasks.memberships };
      return { snapshot, tasks: tasks.all };
    },
  };
}
