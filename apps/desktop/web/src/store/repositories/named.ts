// Templates and smart lists: named rows with a JSON body, kept in their own sort order.
import type { Id, SmartList, Template } from "../../domain/model";
import type { WriteOp } from "../../domain/writeOps";
import { liveOnly, type Removal, type Store } from "./context";
import { decodeSmartList, decodeTemplate } from "./records";
import type { RecordDecoder } from "./rowReading";

type JsonObject = { [key: string]: unknown };

export interface NamedRepository<T, Body extends "payload" | "rules"> {
  list(): Promise<T[]>;
  get(id: Id, options?: { includeDeleted?: boolean }): Promise<T | null>;
  create(input: { name: string; isSample?: boolean; sortOrder?: number } & Record<Body, JsonObject>): Promise<T>;
  update(id: Id, patch: { name?: string } & Partial<Record<Body, JsonObject>>): Promise<T>;
  remove(id: Id): Promise<Removal>;
  restore(id: Id, stamp: string): Promise<boolean>;
  reorder(ids: readonly Id[]): Promise<void>;
}

interface NamedTable<T> {
  table: "templates" | "smart_lists";
  entity: "template" | "smartList";
  idKind: "tpl" | "sl";
  decode: RecordDecoder<T>;
}

function namedRepository<T, Body extends "payload" | "rules">(
  store: Store,
  shape: NamedTable<T>,
): NamedRepository<T, Body> {
  const { table, entity } = shape;
  const get: NamedRepository<T, Body>["get"] = (id, options = {}) =>
    store.record(table, shape.decode, `SELECT * FROM ${table} WHERE id = $1${liveOnly(options.includeDeleted)}`, [id]);
  const readBack = (id: Id) => store.readBack(entity, id, () => get(id, { includeDeleted: true }));
  // The kinds of this table's operations: "template.insert", "smartList.update", ...
  const op = (verb: string, fields: object): WriteOp => ({ kind: `${entity}.${verb}`, ...fields }) as WriteOp;

  return {
    list: () =>
      store.records(table, shape.decode, `SELECT * FROM ${table} WHERE deleted_at IS NULL ORDER BY sort_order, created_at, id`),
    get,
    async create(input) {
      const id = store.ctx.ids.next(shape.idKind);
      await store.apply([op("insert", { row: { ...input, id } })]);
      return readBack(id);
    },
    async update(id, patch) {
      await store.apply([op("update", { id, patch })]);
      return readBack(id);
    },
    remove: (id) => store.remove([op("tombstone", { id })]),
    async restore(id, stamp) {
      return (await store.apply([op("untombstone", { id, stamp })])).rowsAffected > 0;
    },
    async reorder(ids) {
      await store.apply([op("reorder", { ids: [...ids] })]);
    },
  };
}

export function templateRepository(store: Store): NamedRepository<Template, "payload"> {
  return namedRepository(store, { table: "templates", entity: "template", idKind: "tpl", decode: decodeTemplate });
}

export function smartListRepository(store: Store): NamedRepository<SmartList, "rules"> {
  return namedRepository(store, { table: "smart_lists", entity: "smartList", idKind: "sl", decode: decodeSmartList });
}
