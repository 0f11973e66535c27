// Deleting a list or project this user shares: the people who lose it (for the dialog's warning), and its
// share stopped first, so that nobody keeps a share of a root that is gone. A share that can't be stopped
// keeps the root: the delete does not run.
import { createResource, type Accessor } from "solid-js";
import { createRunningService } from "./runningService";
import type { Id } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import type { ShareEntity } from "../../sharing/api";
import type { SharingShell } from "../../sharing/shell";

export interface OwnedShare {
  entity: ShareEntity;
  id: Id;
}

/** The shares this user owns among the roots that a delete removes. */
export function ownedShares(model: ReadModel, roots: readonly OwnedShare[]): OwnedShare[] {
  return roots.filter((root) => (root.entity === "list" ? model.access.shares.listRole : model.access.shares.projectRole).get(root.id) === "owner");
}

/** Stops each share in turn; false at the first that can't be stopped (sharing not running counts as that). */
export async function stopSharesBeforeDelete(sharing: SharingShell | undefined, shares: readonly OwnedShare[]): Promise<boolean> {
  for (const share of shares) {
    const service = sharing?.slot.get() ?? null;
    if (!service) return false;
    const stopped = await service.stopBeforeDelete(share.entity, share.id).catch(() => ({ ok: false }));
    if (!stopped.ok) return false;
  }
  return true;
}

/** The names each owned share's members go by (the owner left out), by root id; a failed read shows none. */
export function createSharedWith(sharing: SharingShell | undefined, shares: Accessor<readonly OwnedShare[]>): Accessor<ReadonlyMap<Id, string[]>> {
  const service = createRunningService(sharing);
  const source = () => {
    const running = service();
    const wanted = shares();
    return running && wanted.length > 0 ? { running, wanted } : false;
  };
  const [names] = createResource(source, async ({ running, wanted }) => {
    const found = new Map<Id, string[]>();
    for (const share of wanted) {
      const people = await running.sharedWith(share.entity, share.id).catch(() => []);
      if (people.length > 0) found.set(share.id, people);
    }
    return found;
  });
  return () => names.latest ?? new Map();
}

/** "Ana, Badr and Carmen" in the page's language. */
export function peopleList(names: readonly string[]): string {
  return new Intl.ListFormat(document.documentElement.lang === "ar" ? "ar" : "en", { type: "conjunction" }).format(names);
}
