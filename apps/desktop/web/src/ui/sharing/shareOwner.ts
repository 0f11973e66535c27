// The owner's name of a share, read from its members when sharing runs; null while unknown.
import { createResource, type Accessor } from "solid-js";
import { createRunningService } from "./runningService";
import { memberName } from "../../sharing/members";
import type { SharingShell } from "../../sharing/shell";
import type { ShareRoot } from "./shareMarks";

export function createShareOwner(sharing: SharingShell | undefined, root: Accessor<ShareRoot | null>): Accessor<string | null> {
  const service = createRunningService(sharing);
  const source = () => {
    const shared = root();
    const running = service();
    return shared && running && shared.role !== "owner" ? { running, entity: shared.entity, id: shared.id } : false;
  };
  const [owner] = createResource(source, async ({ running, entity, id }) => {
    const state = await running.load(entity, id).catch(() => null);
    const found = state?.kind === "shared" ? state.loaded.members.find((member) => member.role === "owner") : undefined;
    return found ? memberName(found) : null;
  });
  return () => (source() ? (owner.latest ?? null) : null);
}
