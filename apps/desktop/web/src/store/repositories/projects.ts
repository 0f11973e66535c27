// Projects and their links to lists. Removing a project with mode "all" also removes the lists that belong to
// it and to no other live project, as one removal.
import type { Id, List, ListProject, Project } from "../../domain/model";
import type { ProjectInsertRow, ProjectPatch } from "../../domain/writeOps";
import { byOrder, type Removal, type Store } from "./context";
import { orderedRows, type OrderedRows } from "./orderedRows";
import { listRemovalOps } from "./listRemoval";
import { decodeList, decodeProject } from "./records";

export interface ProjectRepository extends OrderedRows<Project, ProjectInsertRow, ProjectPatch> {
  memberships(): Promise<ListProject[]>;
  listsOf(projectId: Id): Promise<List[]>;
  projectsOf(listId: Id): Promise<Project[]>;
  setListProjects(listId: Id, projectIds: readonly Id[]): Promise<void>;
  addListToProject(listId: Id, projectId: Id): Promise<void>;
  removeListFromProject(listId: Id, projectId: Id): Promise<void>;
  remove(id: Id, mode: "all" | "projectOnly" | string): Promise<Removal>;
}

export function projectRepository(store: Store): ProjectRepository {
  return {
    ...orderedRows<Project, ProjectInsertRow, ProjectPatch>(store, { table: "projects", entity: "project", decode: decodeProject }),
    async memberships() {
      const rows = await store.select(
        `SELECT lp.list_id, lp.project_id FROM list_projects lp
         JOIN lists l ON l.id = lp.list_id JOIN projects p ON p.id = lp.project_id
         WHERE l.deleted_at IS NULL AND p.deleted_at IS NULL ORDER BY lp.rowid`,
      );
      return rows.map((row) => ({ listId: String(row.list_id), projectId: String(row.project_id) }));
    },
    listsOf: (projectId) =>
      store.records(
        "lists",
        decodeList,
        `SELECT l.* FROM lists l JOIN list_projects lp ON lp.list_id = l.id
         WHERE lp.project_id = $1 AND l.deleted_at IS NULL ORDER BY ${byOrder("l.")}`,
        [projectId],
      ),
    projectsOf: (listId) =>
      store.records(
        "projects",
        decodeProject,
        `SELECT p.* FROM projects p JOIN list_projects lp ON lp.project_id = p.id
         WHERE lp.list_id = $1 AND p.deleted_at IS NULL ORDER BY ${byOrder("p.")}`,
        [listId],
      ),
    async setListProjects(listId, projectIds) {
      await store.apply([{ kind: "listProject.set", listId, projectIds: [...projectIds] }]);
    },
    async addListToProject(listId, projectId) {
      await store.apply([{ kind: "listProject.add", listId, projectId }]);
    },
    async removeListFromProject(listId, projectId) {
      await store.apply([{ kind: "listProject.remove", listId, projectId }]);
    },
    async remove(id, mode) {
      const lists =
        mode === "all"
          ? (
              await store.select(
                `SELECT l.id FROM lists l JOIN list_projects lp ON lp.list_id = l.id
                 WHERE lp.project_id = $1 AND l.deleted_at IS NULL
                   AND NOT EXISTS (SELECT 1 FROM list_projects o JOIN projects p ON p.id = o.project_id
                                   WHERE o.list_id = l.id AND o.project_id <> $1 AND p.deleted_at IS NULL)
                 ORDER BY ${byOrder("l.")}`,
                [id],
              )
            ).map((row) => String(row.id))
          : [];
      const ops = lists.length > 0 ? await listRemovalOps(store, lists) : [];
      ops.push({ kind: "project.tombstone", id });
      return store.remove(ops);
    },
  };
}
