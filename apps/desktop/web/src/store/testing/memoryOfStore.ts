// Reads every table of a store, row by row in storage order, into the in-memory tables of the domain, so a
// test can compare the store with what the in-memory writes produced. Columns are mapped as they are, without
// the repositories' checks: a row the checks would refuse must still be compared.
import type { Json } from "../../domain/model";
import { emptyMemoryState, linkKey, membershipKey, type MemoryState } from "../../domain/memoryState";
import { statusOfStored } from "../../domain/model";
import type { Row, SqlExecutor } from "../executor";

const flag = (value: unknown) => value === 1 || value === true;
const json = (value: unknown): Json => (typeof value === "string" ? (JSON.parse(value) as Json) : null);
const text = (value: unknown) => (value === null || value === undefined ? null : String(value));

/** A version's snapshot (column names, stored values) as page fields. */
function snapshotFields(snapshot: Record<string, unknown>) {
  return {
    title: snapshot.title,
    notes: snapshot.description,
    status: typeof snapshot.status === "string" ? statusOfStored(snapshot.status).status : snapshot.status,
    dueDate: snapshot.due_date,
    dueTime: snapshot.due_time,
    reminderOffsetMin: snapshot.reminder_offset_min,
    startDate: snapshot.start_date,
    importance: snapshot.importance,
    urgency: snapshot.urgency,
    effort: snapshot.weight,
    recurrence: json(snapshot.recurrence),
    autoComplete: flag(snapshot.auto_complete),
  } as never;
}

/**
 * The store's rows as in-memory tables. Version numbers are the store's; the next one continues after the
 * store's own counter.
 */
export async function memoryOfStore(db: SqlExecutor): Promise<MemoryState> {
  const state = emptyMemoryState();
  const all = (table: string, order = "rowid"): Promise<Row[]> => db.select(`SELECT * FROM ${table} ORDER BY ${order}`);

  for (const r of await all("lists")) {
    state.lists.set(String(r.id), {
      id: String(r.id),
      title: String(r.title),
      color: r.color as never,
      order: Number(r.order),
      isDefault: flag(r.is_default),
      isSample: flag(r.is_sample),
      extra: json(r.extra_json) as never,
      createdAt: String(r.created_at),
      updatedAt: String(r.updated_at),
      deletedAt: text(r.deleted_at),
      dueDate: text(r.due_date),
    });
  }
  for (const r of await all("projects")) {
    state.projects.set(String(r.id), {
      id: String(r.id),
      name: String(r.name),
      color: r.color as never,
      order: Number(r.order),
      isSample: flag(r.is_sample),
      extra: json(r.extra_json) as never,
      createdAt: String(r.created_at),
      updatedAt: String(r.updated_at),
      deletedAt: text(r.deleted_at),
    });
  }
  for (const r of await all("tags")) {
    state.tags.set(String(r.id), {
      id: String(r.id),
      name: String(r.name),
      color: text(r.color),
      isSample: flag(r.is_sample),
      extra: json(r.extra_json) as never,
      updatedAt: String(r.updated_at),
      deletedAt: text(r.deleted_at),
    });
  }
  for (const r of await all("tasks")) {
    state.tasks.set(String(r.id), {
      id: String(r.id),
      listId: String(r.list_id),
      parentId: text(r.parent_id),
      title: String(r.title),
      notes: text(r.description),
      status: statusOfStored(String(r.status)).status,
      importance: r.importance as never,
      urgency: r.urgency as never,
      effort: Number(r.weight),
      startDate: text(r.start_date),
      dueDate: text(r.due_date),
      dueTime: text(r.due_time),
      reminderOffsetMin: r.reminder_offset_min as number | null,
      recurrence: json(r.recurrence) as never,
      order: Number(r.order),
      completedAt: text(r.completed_at),
      autoComplete: flag(r.auto_complete),
      estimateSeconds: r.time_estimate_seconds as number | null,
      isSample: flag(r.is_sample),
      extra: json(r.extra_json) as never,
      createdAt: String(r.created_at),
      updatedAt: String(r.updated_at),
      deletedAt: text(r.deleted_at),
    });
  }
  for (const r of await all("task_lists")) {
    state.memberships.set(membershipKey(String(r.task_id), String(r.list_id)), {
      taskId: String(r.task_id),
      listId: String(r.list_id),
      order: Number(r.order),
    });
  }
  for (const r of await all("task_tags")) {
    state.taskTags.set(linkKey(String(r.task_id), String(r.tag_id)), { taskId: String(r.task_id), tagId: String(r.tag_id) });
  }
  for (const r of await all("list_projects")) {
    state.listProjects.set(linkKey(String(r.list_id), String(r.project_id)), { listId: String(r.list_id), projectId: String(r.project_id) });
  }
  for (const r of await all("comments")) {
    state.comments.set(String(r.id), {
      id: String(r.id),
      taskId: String(r.task_id),
      body: String(r.body),
      authorId: text(r.author_id),
      authorName: text(r.author_name),
      editedAt: text(r.edited_at),
      extra: json(r.extra_json) as never,
      createdAt: String(r.created_at),
      updatedAt: String(r.updated_at),
      deletedAt: text(r.deleted_at),
    });
  }
  for (const r of await all("attachments")) {
    state.attachments.set(String(r.id), {
      id: String(r.id),
      taskId: String(r.task_id),
      name: String(r.name),
      sizeBytes: (r.size_bytes ?? r.size ?? null) as number | null,
      mime: text(r.mime),
      addedBy: text(r.added_by),
      extra: json(r.extra_json) as never,
      createdAt: String(r.created_at),
      updatedAt: String(r.updated_at ?? r.created_at),
      deletedAt: text(r.deleted_at),
    });
  }
  for (const r of await all("attachment_files")) state.attachmentFiles.set(String(r.attachment_id), String(r.local_path));
  for (const r of await all("time_entries")) {
    state.timeEntries.set(String(r.id), {
      id: String(r.id),
      taskId: String(r.task_id),
      kind: r.kind as never,
      seconds: Number(r.seconds),
      startedAt: String(r.started_at),
      endedAt: text(r.ended_at),
      deviceId: String(r.device_id),
      authorId: text(r.author_id),
      createdAt: String(r.created_at),
      updatedAt: String(r.updated_at),
      deletedAt: text(r.deleted_at),
    });
  }
  for (const [table, target, body] of [["templates", state.templates, "payload_json"], ["smart_lists", state.smartLists, "rules_json"]] as const) {
    for (const r of await all(table)) {
      (target as Map<string, unknown>).set(String(r.id), {
        id: String(r.id),
        name: String(r.name),
        [table === "templates" ? "payload" : "rules"]: json(r[body]),
        sortOrder: Number(r.sort_order),
        isSample: flag(r.is_sample),
        createdAt: String(r.created_at),
        updatedAt: String(r.updated_at),
        deletedAt: text(r.deleted_at),
      });
    }
  }
  for (const r of await all("task_dependencies")) {
    state.dependencies.set(String(r.id), {
      id: String(r.id),
      predecessorId: String(r.predecessor_id),
      successorId: String(r.successor_id),
      createdAt: String(r.created_at),
      updatedAt: String(r.updated_at),
      deletedAt: text(r.deleted_at),
    });
  }
  for (const r of await all("events")) {
    state.events.set(String(r.id), {
      id: String(r.id),
      at: String(r.at),
      entityType: r.entity_type as never,
      entityId: String(r.entity_id),
      taskId: text(r.task_id),
      kind: String(r.kind),
      payload: json(r.payload) as never,
      actorId: text(r.actor_id),
      actorName: text(r.actor_name),
      actorGender: r.actor_gender as never,
    });
  }
  for (const r of await all("task_versions", "seq")) {
    state.versions.set(Number(r.seq), {
      seq: Number(r.seq),
      taskId: String(r.task_id),
      snapshot: snapshotFields(JSON.parse(String(r.snapshot)) as Record<string, unknown>),
      updatedAt: String(r.updated_at),
      capturedAt: String(r.captured_at),
    });
  }
  const [sequence] = await db.select("SELECT seq FROM sqlite_sequence WHERE name = 'task_versions'");
  state.nextVersionSeq = Number(sequence?.seq ?? 0) + 1;
  for (const r of await all("local_locks")) {
    state.locks.set(linkKey(String(r.entity_type), String(r.entity_id)), { entityType: r.entity_type as never, entityId: String(r.entity_id) });
  }
  for (const r of await all("device_meta")) state.deviceMeta.set(String(r.key), String(r.value));
  for (const r of await all("timer_state")) {
    state.timer.set(String(r.task_id), {
      taskId: String(r.task_id),
      state: r.state as never,
      sessionStartedAt: String(r.session_started_at),
      segmentStartedAt: text(r.segment_started_at),
      bankedS: Number(r.banked_s),
      pausedAt: text(r.paused_at),
      pauseReason: r.pause_reason as never,
      idlePendingS: Number(r.idle_pending_s),
      focusStartedAt: text(r.focus_started_at),
      focusLengthMin: r.focus_length_min as number | null,
      focusState: r.focus_state as never,
      lastAliveAt: text(r.last_alive_at),
    });
  }
  for (const r of await all("reminder_ledger")) {
    state.reminders.set(String(r.task_id), {
      taskId: String(r.task_id),
      fireSignature: String(r.fire_signature),
      firedAt: text(r.fired_at),
      snoozedUntil: text(r.snoozed_until),
    });
  }
  for (const r of await all("pending_commits")) {
    state.pendingCommits.set(String(r.id), {
      id: String(r.id),
      kind: String(r.kind),
      payload: json(r.payload) as never,
      commitAt: String(r.commit_at),
      createdAt: String(r.created_at),
      attempts: Number(r.attempts),
    });
  }
  return state;
}

/** Tables with row_origin whose rows the front end writes. */
export const ORIGIN_TABLES = [
  "lists",
  "projects",
  "tags",
  "tasks",
  "comments",
  "attachments",
  "time_entries",
  "templates",
  "smart_lists",
  "task_dependencies",
] as const;

/** Empties every table of user data and device rows (not the schema's own tables). */
export async function emptyStore(db: SqlExecutor): Promise<void> {
  const tables = [
    "timer_state",
    "reminder_ledger",
    "attachment_files",
    "task_lists",
    "task_tags",
    "list_projects",
    "comments",
    "attachments",
    "time_entries",
    "task_dependencies",
    "tasks",
    "lists",
    "projects",
    "tags",
    "templates",
    "smart_lists",
    "events",
    "task_versions",
    "local_locks",
    "device_meta",
    "pending_commits",
  ];
  await db.batch(tables.map((table) => ({ sql: `DELETE FROM ${table}` })), "atomic");
}
