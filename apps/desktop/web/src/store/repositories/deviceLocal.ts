// Rows that stay on this device: the timer, PIN locks, the reminder ledger, device facts and deferred
// server-side commits.
import type { DeviceMeta, DeviceMetaKey, Id, Instant, LocalLock } from "../../domain/model";
import type { Row } from "../executor";
import type { Store } from "./context";
import {
  decodeLock,
  decodePendingCommit,
  decodeReminder,
  decodeTimer,
  type PendingCommit,
  type ReminderEntry,
  type TimerState,
} from "./records";
import { readRecord } from "./rowReading";

export interface TimerRepository {
  get(): Promise<TimerState | null>;
  set(state: TimerState): Promise<void>;
  clear(): Promise<void>;
  heartbeat(at: Instant): Promise<void>;
}

export function timerRepository(store: Store): TimerRepository {
  return {
    get: () => store.record("timer_state", decodeTimer, "SELECT * FROM timer_state ORDER BY task_id LIMIT 1"),
    async set(state) {
      await store.apply([{ kind: "timer.set", state }]);
    },
    async clear() {
      await store.apply([{ kind: "timer.clear" }]);
    },
    async heartbeat(at) {
      await store.apply([{ kind: "timer.heartbeat", at }]);
    },
  };
}

type LockType = LocalLock["entityType"];

export interface LockRepository {
  list(): Promise<LocalLock[]>;
  isLocked(entityType: LockType, entityId: Id): Promise<boolean>;
  set(entityType: LockType, entityId: Id): Promise<void>;
  clear(entityType: LockType, entityId: Id): Promise<void>;
  clearAll(): Promise<void>;
}

/** The id a lock row names as far as it can be read: its text, a number or bytes read as text. */
function lockedIdOf(value: unknown): Id | null {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "bigint") return String(value);
  if (value instanceof Uint8Array) return new TextDecoder().decode(value);
  return null;
}

/** Locks are written with their own atomic batch: they are device facts, not user data. */
export function lockRepository(store: Store): LockRepository {
  const write = async (sql: string, params: unknown[] = []) => {
    await store.ctx.executor.batch([{ sql, params }], "atomic");
  };
  return {
    async list() {
      const rows = await store.select("SELECT entity_type, entity_id FROM local_locks ORDER BY entity_type, entity_id");
      const locks: LocalLock[] = [];
      for (const row of rows) {
        const lock = readRecord(row, "local_locks", decodeLock, store.ctx.invalidRows);
        if (lock !== null) {
          locks.push(lock);
          continue;
        }
        // A damaged lock row is reported and still locks what it names, as both kinds when its kind is
        // unreadable: damaging a row must never open a private list.
        const entityId = lockedIdOf(row.entity_id);
        if (entityId === null) continue;
        const kinds: LockType[] = row.entity_type === "list" || row.entity_type === "project" ? [row.entity_type] : ["list", "project"];
        for (const entityType of kinds) locks.push({ entityType, entityId });
      }
      return locks;
    },
    async isLocked(entityType, entityId) {
      const rows = await store.select("SELECT 1 AS locked FROM local_locks WHERE entity_type = $1 AND entity_id = $2", [
        entityType,
        entityId,
      ]);
      return rows.length > 0;
    },
    set: (entityType, entityId) =>
      write(
        `INSERT INTO local_locks (entity_type, entity_id) SELECT $1, $2
         WHERE NOT EXISTS (SELECT 1 FROM local_locks WHERE entity_type = $1 AND entity_id = $2)`,
        [entityType, entityId],
      ),
    clear: (entityType, entityId) =>
      write("DELETE FROM local_locks WHERE entity_type = $1 AND entity_id = $2", [entityType, entityId]),
    clearAll: () => write("DELETE FROM local_locks"),
  };
}

export interface ReminderLedgerRepository {
  get(taskId: Id): Promise<ReminderEntry | null>;
  all(): Promise<ReminderEntry[]>;
  upsert(entry: ReminderEntry): Promise<void>;
  remove(taskId: Id): Promise<void>;
}

export function reminderLedgerRepository(store: Store): ReminderLedgerRepository {
  // The whole ledger is read again after every change of the tasks, and almost all of its rows come back as they
  // were: a row whose stored cells are those of the last read keeps the record made from them then. The rows come
  // ordered by task id both times, so the two reads are walked side by side.
  let last: { rows: readonly Row[]; records: readonly (ReminderEntry | null)[] } = { rows: [], records: [] };
  return {
    get: (taskId) => store.record("reminder_ledger", decodeReminder, "SELECT * FROM reminder_ledger WHERE task_id = $1", [taskId]),
    async all() {
      const rows = await store.select("SELECT * FROM reminder_ledger ORDER BY task_id");
      const made: (ReminderEntry | null)[] = [];
      const records: ReminderEntry[] = [];
      let j = 0;
      for (const row of rows) {
        while (j < last.rows.length && String(last.rows[j]!.task_id) < String(row.task_id)) j++;
        const was = last.rows[j];
        const kept =
          was !== undefined &&
          was.task_id === row.task_id &&
          was.fire_signature === row.fire_signature &&
          was.fired_at === row.fired_at &&
          was.snoozed_until === row.snoozed_until
            ? last.records[j]!
            : null;
        const record = kept ?? readRecord(row, "reminder_ledger", decodeReminder, store.ctx.invalidRows);
        made.push(record);
        if (record !== null) records.push(record);
      }
      last = { rows, records: made };
      return records;
    },
    async upsert(entry) {
      await store.apply([{ kind: "reminder.upsert", entry }], { system: true });
    },
    async remove(taskId) {
      await store.apply([{ kind: "reminder.remove", taskId }], { system: true });
    },
  };
}

const DEVICE_META_KEYS: readonly DeviceMetaKey[] = ["store_initialised_at", "sync_bound_at", "last_purge_at"];

export interface DeviceMetaRepository {
  get(key: DeviceMetaKey): Promise<DeviceMeta | null>;
  set(key: DeviceMetaKey, value: string): Promise<void>;
}

export function deviceMetaRepository(store: Store): DeviceMetaRepository {
  return {
    async get(key) {
      if (!DEVICE_META_KEYS.includes(key)) return null;
      const [row] = await store.select("SELECT value FROM device_meta WHERE key = $1", [key]);
      return row && typeof row.value === "string" ? { key, value: row.value } : null;
    },
    async set(key, value) {
      await store.apply([{ kind: "deviceMeta.set", key, value }], { system: true });
    },
  };
}

export interface PendingCommitRepository {
  list(): Promise<PendingCommit[]>;
  add(row: Omit<PendingCommit, "attempts">): Promise<void>;
  remove(id: Id): Promise<void>;
  markAttempt(id: Id): Promise<void>;
  clear(): Promise<void>;
}

export function pendingCommitRepository(store: Store): PendingCommitRepository {
  return {
    list: () => store.records("pending_commits", decodePendingCommit, "SELECT * FROM pending_commits ORDER BY commit_at, id"),
    async add(row) {
      await store.apply([{ kind: "pendingCommit.insert", row }], { system: true });
    },
    async remove(id) {
      await store.apply([{ kind: "pendingCommit.remove", id }], { system: true });
    },
    async markAttempt(id) {
      await store.ctx.executor.batch(
        [{ sql: "UPDATE pending_commits SET attempts = attempts + 1 WHERE id = $1", params: [id] }],
        "atomic",
      );
    },
    async clear() {
      await store.ctx.executor.batch([{ sql: "DELETE FROM pending_commits" }], "atomic");
    },
  };
}
