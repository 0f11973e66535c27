// The rows of the read model read through the store's repositories (given by shape, so that the domain does
// not depend on the store layer).
import type { List, ListProject, LocalLock, Membership, Project, Task } from "./model";
import type { ReadModelSource } from "./readModelStore";
import type { ShareFacts } from "./readModel";

export interface ReadModelRepositories {
  lists: { list(options: { includeDeleted: boolean }): Promise<List[]> };
  projects: { list(options: { includeDeleted: boolean }): Promise<Project[]>; memberships(): Promise<ListProject[]> };
  tasks: { listAll(options: { includeDeleted: boolean }): Promise<Task[]>; memberships(): Promise<Membership[]> };
  locks: { list(): Promise<LocalLock[]> };
  shares: { list(): Promise<ShareFacts[]> };
}

/**
 * @example
 *   const store = new ReadModelStore({ source: repositoryReadModelSource(createRepositories(db)), session, bus });
 */
export function repositoryReadModelSource(repos: ReadModelRepositories): ReadModelSource {
  // Asked together: the store answers them in turn without a round trip between them.
  const loadLocal = async () => {
    const [locks, shares] = await Promise.all([repos.locks.list(), repos.shares.list()]);
    return { locks, shares };
  };
  return {
    async loadLists() {
      const [lists, projects, listProjects, locks] = await Promise.all([
        repos.lists.list({ includeDeleted: false }),
        repos.projects.list({ includeDeleted: false }),
        repos.projects.memberships(),
        repos.locks.list(),
      ]);
      return { lists, projects, listProjects, locks };
    },
    async loadTasks() {
      const [tasks, memberships, local] = await Promise.all([repos.tasks.listAll({ includeDeleted: true }), repos.tasks.memberships(), loadLocal()]);
      return { tasks, memberships, ...local };
    },
    loadLocal,
  };
}
