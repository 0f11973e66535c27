// Sharing for a source with accounts, built with its sync service: the collaboration tick over the service's
// channels and the source's transport, and the sharing service the screens use, lent through the slot.
import { userOfToken } from "../sync/binding/accountGuard";
import type { IdGenerator } from "../domain/ids";
import type { SqlExecutor } from "../store/executor";
import type { SyncChannels } from "../sync/channel";
import type { SyncTransport } from "../sync/transport";
import { ShareCollaboration } from "./collaboration";
import { createShareRemote } from "./remote";
import { SharingService } from "./service";
import type { SharingSlot } from "./slot";

/** The entity word a change of the share cache is announced with. */
export const SHARE_ENTITY = "share";

export interface SourceSharingOptions {
  executor: SqlExecutor;
  channels: SyncChannels;
  transport: SyncTransport;
  ids: IdGenerator;
  accessToken: () => Promise<string | null>;
  copyName: (name: string) => string;
  clock: () => string;
  slot: SharingSlot;
  /** Tells every window that these entities changed. */
  broadcast: (entities: readonly string[]) => void;
  log: (line: string) => void;
}

export function createSourceSharing(o: SourceSharingOptions): { collab: ShareCollaboration; service: SharingService } {
  const remote = createShareRemote(o.transport);
  // Shares belong to accounts: a source reached with its API key alone has none, and the listing would be refused.
  const listShares = async () => ((await o.accessToken()) ? remote.listShares() : null);
  const collab = new ShareCollaboration({
    executor: o.executor,
    channels: o.channels,
    remote: { ...remote, listShares },
    ids: o.ids,
    copyName: o.copyName,
    clock: o.clock,
    onShareEnded: (report) => o.slot.ended(report),
    onReadOnly: (shareId) => o.slot.readOnly(shareId),
    broadcast: () => o.broadcast([SHARE_ENTITY, "list", "project", "task", "task_list", "comment"]),
    log: o.log,
  });
  const service = new SharingService({
    api: remote.api,
    collab,
    executor: o.executor,
    userId: async () => userOfToken(await o.accessToken()).id,
    clock: o.clock,
    log: o.log,
  });
  return { collab, service };
}
