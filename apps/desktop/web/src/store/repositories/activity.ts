// The activity log, newest first, in pages that continue exactly after the last event seen (events at the
// same instant are told apart by their row number).
import type { ActivityEvent, Id, Instant } from "../../domain/model";
import { Params } from "../writes/statements";
import type { Store } from "./context";
import { decodeEvent, type ActivityRow } from "./records";
import { IN_IDS, idList } from "./rowReading";

export interface ActivityPage {
  limit: number;
  before?: { at: Instant; seq: number };
}

export interface ActivityFilter {
  kinds?: readonly string[];
  since?: Instant;
  until?: Instant;
}

export type EventInput = Omit<ActivityEvent, "id" | "taskId" | "actorId" | "actorName" | "actorGender" | "payload"> &
  Partial<Omit<ActivityEvent, "id">>;

export interface ActivityRepository {
  listByTask(taskId: Id, page: ActivityPage): Promise<ActivityRow[]>;
  listRecent(filter: ActivityFilter, page: ActivityPage): Promise<ActivityRow[]>;
  lastByTask(taskId: Id): Promise<ActivityRow | null>;
  append(row: EventInput): Promise<ActivityRow>;
  coalesce(id: Id, payload: { [key: string]: unknown }, at: Instant): Promise<void>;
}

export function activityRepository(store: Store): ActivityRepository {
  const page = (conditions: string[], params: Params, p: ActivityPage) => {
    if (p.before) {
      const at = params.add(p.before.at);
      conditions.push(`(at < ${at} OR (at = ${at} AND rowid < ${params.add(p.before.seq)}))`);
    }
    const where = conditions.length > 0 ? ` WHERE ${conditions.join(" AND ")}` : "";
    return store.records(
      "events",
      decodeEvent,
      `SELECT rowid AS seq, * FROM events${where} ORDER BY at DESC, rowid DESC LIMIT ${params.add(Math.max(0, Math.floor(p.limit)))}`,
      params.values,
    );
  };
  const listByTask: ActivityRepository["listByTask"] = (taskId, p) => {
    const params = new Params();
    return page([`task_id = ${params.add(taskId)}`], params, p);
  };

  return {
    listByTask,
    listRecent(filter, p) {
      const params = new Params();
      const conditions: string[] = [];
      if (filter.kinds) conditions.push(`kind IN (${IN_IDS}(${params.add(idList([...filter.kinds]))}))`);
      if (filter.since !== undefined) conditions.push(`at >= ${params.add(filter.since)}`);
      if (filter.until !== undefined) conditions.push(`at <= ${params.add(filter.until)}`);
      return page(conditions, params, p);
    },
    async lastByTask(taskId) {
      return (await listByTask(taskId, { limit: 1 }))[0] ?? null;
    },
    async append(row) {
      const id = store.ctx.ids.next("evt");
      await store.apply([{ kind: "event.append", row: { ...row, id } }]);
      return store.readBack("event", id, () =>
        store.record("events", decodeEvent, "SELECT rowid AS seq, * FROM events WHERE id = $1", [id]),
      );
    },
    async coalesce(id, payload, at) {
      await store.apply([{ kind: "event.coalesce", id, payload, at }]);
    },
  };
}
