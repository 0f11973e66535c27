// The remote side of sharing for one source: the share API over the source's transport, and one transport per
// share channel (made on first use, each with the source's token and refresh).
import { shareSyncPath, SyncTransport, type SyncTransportOptions } from "../sync/transport";
import { ShareApi } from "./api";
import type { CollaborationRemote } from "./collaboration";

export interface ShareRemote extends CollaborationRemote {
  readonly api: ShareApi;
}

/** Over a new transport from `options`, or over the source's own transport. */
export function createShareRemote(options: Omit<SyncTransportOptions, "syncPath"> | SyncTransport): ShareRemote {
  const base = options instanceof SyncTransport ? options : new SyncTransport(options);
  const api = new ShareApi(base);
  const channels = new Map<string, SyncTransport>();
  return {
    api,
    listShares: () => api.listShares(),
    channel(shareId) {
      let channel = channels.get(shareId);
      if (!channel) channels.set(shareId, (channel = base.withSyncPath(shareSyncPath(shareId))));
      return channel;
    },
    membersStatus: async (shareId) => {
      try {
        return (await api.members(shareId)).status;
      } catch {
        return null;
      }
    },
  };
}
