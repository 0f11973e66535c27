// Shares this device knows of, and the share each synchronised row belongs to.
import type { Id } from "../../domain/model";
import type { Store } from "./context";
import { decodeRowShare, decodeShare, type RowShare, type Share } from "./records";

export interface ShareRepository {
  list(): Promise<Share[]>;
  channelOf(entity: string, id: Id): Promise<Id | null>;
  rowShares(): Promise<RowShare[]>;
}

export function shareRepository(store: Store): ShareRepository {
  return {
    list: () => store.records("shares", decodeShare, "SELECT * FROM shares ORDER BY title, id"),
    async channelOf(entity, id) {
      const [row] = await store.select("SELECT share_id FROM row_shares WHERE entity = $1 AND id = $2", [entity, id]);
      return typeof row?.share_id === "string" ? row.share_id : null;
    },
    rowShares: () => store.records("row_shares", decodeRowShare, "SELECT * FROM row_shares ORDER BY entity, id"),
  };
}
