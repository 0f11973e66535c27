// Lists: reading them in their order, the default list, and writes through the write compiler. Removing a
// list keeps every task that another live list still holds.
import type { Id, List } from "../../domain/model";
import type { ListInsertRow, ListPatch } from "../writes/ops";
import { byOrder, liveOnly, type Removal, type Store } from "./context";
import { listRemovalOps } from "./listRemoval";
import { decodeList } from "./records";



export interface ListRepository {
  list(options?: { includeDeleted?: boolean }): Promise<List[]>;
  get(id: Id, options?: { includeDeleted?: boolean }): Promise<List | null>;
  create(input: Omit<ListInsertRow, "id"> & { id?: Id }): Promise<List>;
  update(id: Id, patch: ListPatch): Promise<List>;
  reorder(ids: readonly Id[]): Promise<void>;
  defaultList(): Promise<List | null>;
  remove(id: Id): Promise<Removal>;
}

export function listRepository(store: Store): ListRepository {
  const get: ListRepository["get"] = (id, options = {}) =>
    store.record("lists", decodeList, `SELECT * FROM lists WHERE id = $1${liveOnly(options.includeDeleted)}`, [id]);
  const readBack = (id: Id) => store.readBack("list", id, () => get(id, { includeDeleted: true }));

  return {
    list: (options = {}) =>
      store.records(
        "lists",
        decodeList,
        `SELECT * FROM lists WHERE 1 = 1${liveOnly(options.includeDeleted)} ORDER BY ${byOrder()}`,
      ),
    get,
    async create(input) {
      const id = input.id ?? store.ctx.ids.next("list");
      await store.apply([{ kind: "list.insert", row: { ...input, id } }]);
      return readBack(id);
    },
    async update(id, patch) {
      await store.apply([{ kind: "list.update", id, patch }]);
      return readBack(id);
    },
    async reorder(ids) {
      await store.apply([{ kind: "list.reorder", ids: [...ids] }]);
    },
    defaultList: () =>
      store.record("lists", decodeList, `SELECT * FROM lists WHERE deleted_at IS NULL AND is_default = 1 ORDER BY ${byOrder()}`),
    async remove(id) {
      return store.remove(await listRemovalOps(store, [id]));
    },
  };
}
