// Which share a list or a task is in, as the read model knows it: the list's own active share, else the first
// of its projects' active shares. The role is this user's in that share.
import type { Id } from "../../domain/model";
import type { ReadModel, Role } from "../../domain/readModel";
import type { ShareEntity } from "../../sharing/api";

export interface ShareRoot {
  entity: ShareEntity;
  id: Id;
  role: Role;
}

export function shareRootOfList(model: ReadModel, listId: Id): ShareRoot | null {
  const own = model.access.shares.listRole.get(listId);
  if (own) return { entity: "list", id: listId, role: own };
  for (const projectId of model.projectsOfList.get(listId) ?? []) {
    const role = model.access.shares.projectRole.get(projectId);
    if (role) return { entity: "project", id: projectId, role };
  }
  return null;
}

/** The share a task's lists are in (the first shared one), for its row's mark. */
export function shareRootOfLists(model: ReadModel, listIds: readonly Id[]): ShareRoot | null {
  for (const listId of listIds) {
    const root = shareRootOfList(model, listId);
    if (root) return root;
  }
  return null;
}
