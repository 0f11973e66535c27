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
  const loadLocal = async () => ({ locks: await repos.locks.list(), shares: await repos.shares.list() });
  return {
    async loadLists() {
      return {
        lists: await repos.lists.list({ includeDeleted: false }),
        projects: await repos.projects.list({ includeDeleted: false }),
        listProjects: await repos.projects.memberships(),
        locks: await repos.locks.list(),
      };
    },
    async loadTasks() {
      return {
        tasks: await repos.tasks.listAll({ includeDeleted: true }),
        memberships: await repos.tasks.memberships(),
        ...(await loadLocal()),
      };
    },
    loadLocal,
  };
}
