// Lists: reading them in their order, the default list, and writes through the write compiler. Removing a
// list keeps every task that another live list still holds.
import type { Id, List } from "../../domain/model";
import type { ListInsertRow, ListPatch } from "../../domain/writeOps";
import { byOrder, type Removal, type Store } from "./context";
import { orderedRows, type OrderedRows } from "./orderedRows";
import { listRemovalOps } from "./listRemoval";
import { decodeList } from "./records";

export interface ListRepository extends OrderedRows<List, ListInsertRow, ListPatch> {
  defaultList(): Promise<List | null>;
  remove(id: Id): Promise<Removal>;
}

export function listRepository(store: Store): ListRepository {
  return {
    ...orderedRows<List, ListInsertRow, ListPatch>(store, { table: "lists", entity: "list", decode: decodeList }),
    defaultList: () =>
      store.record("lists", decodeList, `SELECT * FROM lists WHERE deleted_at IS NULL AND is_default = 1 ORDER BY ${byOrder()}`),
    async remove(id) {
      return store.remove(await listRemovalOps(store, [id]));
    },
  };
}
