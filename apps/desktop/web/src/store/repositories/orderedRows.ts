// Reading and writing lists and projects alike: rows in their own order, created, patched and reordered
// through the write compiler and read back.
import type { Id } from "../../domain/model";
import type { WriteOp } from "../../domain/writeOps";
import { byOrder, liveOnly, type Store } from "./context";
import type { RecordDecoder } from "./rowReading";

export interface OrderedRows<T, Insert, Patch> {
  list(options?: { includeDeleted?: boolean }): Promise<T[]>;
  get(id: Id, options?: { includeDeleted?: boolean }): Promise<T | null>;
  create(input: Omit<Insert, "id"> & { id?: Id }): Promise<T>;
  update(id: Id, patch: Patch): Promise<T>;
  reorder(ids: readonly Id[]): Promise<void>;
}

interface RowsShape<T> {
  table: "lists" | "projects";
  entity: "list" | "project";
  decode: RecordDecoder<T>;
}

export function orderedRows<T, Insert, Patch>(store: Store, shape: RowsShape<T>): OrderedRows<T, Insert, Patch> {
  const { table, entity } = shape;
  const get: OrderedRows<T, Insert, Patch>["get"] = (id, options = {}) =>
    store.record(table, shape.decode, `SELECT * FROM ${table} WHERE id = $1${liveOnly(options.includeDeleted)}`, [id]);
  const readBack = (id: Id) => store.readBack(entity, id, () => get(id, { includeDeleted: true }));
  // The kinds of this table's operations: "list.insert", "project.reorder", ...
  const op = (verb: string, fields: object): WriteOp => ({ kind: `${entity}.${verb}`, ...fields }) as WriteOp;

  return {
    list: (options = {}) =>
      store.records(table, shape.decode, `SELECT * FROM ${table} WHERE 1 = 1${liveOnly(options.includeDeleted)} ORDER BY ${byOrder()}`),
    get,
    async create(input) {
      const id = input.id ?? store.ctx.ids.next(entity);
      await store.apply([op("insert", { row: { ...input, id } })]);
      return readBack(id);
    },
    async update(id, patch) {
      await store.apply([op("update", { id, patch })]);
      return readBack(id);
    },
    async reorder(ids) {
      await store.apply([op("reorder", { ids: [...ids] })]);
    },
  };
}
