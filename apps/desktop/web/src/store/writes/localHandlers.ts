// Operations on the activity log, task versions and the rows that stay on this device (locks, device facts,
// the timer, the reminder ledger, deferred server commits).
import * as v from "valibot";
import { NotFoundError } from "../../domain/errors";
import { reminderEntrySchema, timerStateSchema } from "../repositories/records";
import { notFound, type HandlerTable } from "./compilation";
import { inList, KEEP_LEGACY_STATUS, Params } from "./statements";
import { jsonText, VERSIONED_TASK_COLUMNS } from "./taskColumns";

function refuseInvalid(kind: string, schema: v.GenericSchema, value: unknown): void {
  const result = v.safeParse(schema, value);
  if (!result.success) {
    const issue = result.issues[0]!;
    const path = issue.path?.map((item) => String(item.key)).join(".");
    throw new TypeError(`${kind}: ${path ? `${path}: ` : ""}${issue.message}`);
  }
}

/** A snapshot value as a bind value: JSON values that are not scalars travel as JSON text. */
function snapshotValue(value: unknown): unknown {
  return value !== null && typeof value === "object" ? JSON.stringify(value) : value;
}

export const LOCAL_HANDLERS: HandlerTable = {
  async "event.append"(op, c) {
    const row = op.row;
    const p = new Params();
    const values = [
      row.id,
      row.at,
      row.entityType,
      row.entityId,
      row.taskId ?? null,
      row.kind,
      jsonText(row.payload) ?? "{}",
      row.actorId ?? null,
      row.actorName ?? null,
      row.actorGender ?? null,
    ].map((value) => p.add(value));
    c.add({
      sql:
        `INSERT INTO events (id, at, entity_type, entity_id, task_id, kind, payload, actor_id, actor_name, actor_gender) ` +
        `VALUES (${values.join(", ")}) ON CONFLICT(id) DO NOTHING`,
      params: p.values,
    });
  },

  async "event.coalesce"(op, c) {
    c.add({
      sql: "UPDATE events SET payload = $1, at = $2 WHERE id = $3",
      params: [jsonText(op.payload) ?? "{}", op.at, op.id],
      expect: { rowsAffected: 1 },
      onMiss: notFound("event", op.id),
    });
  },

  async "event.retract"(op, c) {
    const p = new Params();
    c.add({ sql: `DELETE FROM events WHERE id ${inList(p, op.ids)}`, params: p.values });
  },

  async "version.restore"(op, c) {
    const [version] = await c.executor.select("SELECT snapshot FROM task_versions WHERE seq = $1 AND task_id = $2", [op.seq, op.taskId]);
    if (!version) throw new NotFoundError("version", String(op.seq));
    let snapshot: Record<string, unknown> = {};
    try {
      const parsed = JSON.parse(String(version.snapshot)) as unknown;
      if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed)) snapshot = parsed as Record<string, unknown>;
    } catch {
      // A snapshot that is not a JSON object restores nothing but the stamp.
    }
    const p = new Params();
    const fields: string[] = [];
    for (const [column, value] of Object.entries(snapshot)) {
      if (VERSIONED_TASK_COLUMNS.has(column)) fields.push(`${column} = ${p.add(snapshotValue(value))}`);
    }
    fields.push(KEEP_LEGACY_STATUS, c.stampOn(p));
    c.add({
      sql: `UPDATE tasks SET ${fields.join(", ")} WHERE id = ${p.add(op.taskId)} AND deleted_at IS NULL`,
      params: p.values,
      expect: { rowsAffected: 1 },
      onMiss: notFound("task", op.taskId),
    });
    c.touched("tasks", op.taskId, {
      ...("due_date" in snapshot ? { due_date: snapshot.due_date } : {}),
      ...("due_time" in snapshot ? { due_time: snapshot.due_time } : {}),
    });
    c.taskIds.add(op.taskId);
  },

  async "lock.set"(op, c) {
    c.add({
      sql:
        "INSERT INTO local_locks (entity_type, entity_id) SELECT $1, $2 " +
        "WHERE NOT EXISTS (SELECT 1 FROM local_locks WHERE entity_type = $1 AND entity_id = $2)",
      params: [op.entityType, op.entityId],
    });
    (op.entityType === "list" ? c.listIds : c.projectIds).add(op.entityId);
  },

  async "lock.clear"(op, c) {
    c.add({ sql: "DELETE FROM local_locks WHERE entity_type = $1 AND entity_id = $2", params: [op.entityType, op.entityId] });
    (op.entityType === "list" ? c.listIds : c.projectIds).add(op.entityId);
  },

  async "lock.clearAll"(_op, c) {
    // The locks as they are when the batch reaches this operation enter the scope.
    c.add({ sql: "SELECT entity_id AS id FROM local_locks WHERE entity_type = 'list'", params: [], scope: "listIds" });
    c.add({ sql: "SELECT entity_id AS id FROM local_locks WHERE entity_type = 'project'", params: [], scope: "projectIds" });
    c.add({ sql: "DELETE FROM local_locks", params: [] });
  },

  async "deviceMeta.set"(op, c) {
    c.add({
      sql: "INSERT INTO device_meta (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      params: [op.key, op.value],
    });
  },

  async "timer.set"(op, c) {
    refuseInvalid("timer.set", timerStateSchema, op.state);
    const s = op.state;
    c.add({ sql: "DELETE FROM timer_state", params: [] });
    c.add({
      sql:
        "INSERT INTO timer_state (task_id, state, session_started_at, segment_started_at, banked_s, paused_at, pause_reason, " +
        "idle_pending_s, focus_started_at, focus_length_min, focus_state, last_alive_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
      params: [
        s.taskId,
        s.state,
        s.sessionStartedAt,
        s.segmentStartedAt,
        s.bankedS,
        s.pausedAt,
        s.pauseReason,
        s.idlePendingS,
        s.focusStartedAt,
        s.focusLengthMin,
        s.focusState,
        s.lastAliveAt,
      ],
    });
    c.taskIds.add(s.taskId);
  },

  async "timer.clear"(_op, c) {
    c.add({ sql: "DELETE FROM timer_state", params: [] });
  },

  async "timer.heartbeat"(op, c) {
    c.add({ sql: "UPDATE timer_state SET last_alive_at = $1 WHERE state = 'running'", params: [op.at] });
  },

  async "reminder.upsert"(op, c) {
    refuseInvalid("reminder.upsert", reminderEntrySchema, op.entry);
    const e = op.entry;
    c.add({ sql: "DELETE FROM reminder_ledger WHERE task_id = $1", params: [e.taskId] });
    c.add({
      sql:
        "INSERT INTO reminder_ledger (task_id, fire_signature, fired_at, snoozed_until) " +
        "SELECT $1, $2, $3, $4 WHERE EXISTS (SELECT 1 FROM tasks WHERE id = $1)",
      params: [e.taskId, e.fireSignature, e.firedAt, e.snoozedUntil],
      expect: { rowsAffected: 1 },
      onMiss: notFound("task", e.taskId),
    });
  },

  async "reminder.remove"(op, c) {
    c.add({ sql: "DELETE FROM reminder_ledger WHERE task_id = $1", params: [op.taskId] });
  },

  async "pendingCommit.insert"(op, c) {
    const row = op.row;
    c.add({
      sql:
        "INSERT INTO pending_commits (id, kind, payload, commit_at, created_at, attempts) VALUES ($1, $2, $3, $4, $5, 0) " +
        "ON CONFLICT(id) DO NOTHING",
      params: [row.id, row.kind, jsonText(row.payload) ?? "{}", row.commitAt, row.createdAt],
    });
  },

  async "pendingCommit.remove"(op, c) {
    c.add({ sql: "DELETE FROM pending_commits WHERE id = $1", params: [op.id] });
  },
};
