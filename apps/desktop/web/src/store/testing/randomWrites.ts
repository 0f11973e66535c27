// Random write operations for the property test of the write compiler: mostly operations on rows that exist
// (picked from the in-memory state), with a share of missing ids, stale guards, loops and duplicates so that
// the failures are compared too. Repeatable from a seed.
import { dependencyIdOf } from "../../domain/ids";
import type { MemoryState } from "../../domain/memoryState";
import type { Id, Instant } from "../../domain/model";
import type { WriteOp } from "../../domain/writeOps";

/** A small seeded generator (mulberry32): the same seed gives the same numbers. */
export class Random {
  private state: number;
  constructor(readonly seed: number) {
    this.state = seed >>> 0;
  }
  next(): number {
    this.state = (this.state + 0x6d2b79f5) >>> 0;
    let t = this.state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  }
  int(n: number): number {
    return Math.floor(this.next() * n);
  }
  chance(p: number): boolean {
    return this.next() < p;
  }
  pick<T>(items: readonly T[]): T {
    return items[this.int(items.length)]!;
  }
  /** A random item, or `missing` now and then (and always when there is none). */
  pickOr<T>(items: readonly T[], missing: T, p = 0.08): T {
    return items.length === 0 || this.chance(p) ? missing : this.pick(items);
  }
  subset<T>(items: readonly T[], max = 3): T[] {
    const n = this.int(Math.min(max, items.length) + 1);
    const copy = [...items];
    const out: T[] = [];
    for (let i = 0; i < n; i++) out.push(copy.splice(this.int(copy.length), 1)[0]!);
    return out;
  }
}

const TITLES = ["Write", "Read the report", "Plan", "شراء الخبز", "Call back"];
const DATES = ["2025-03-01", "2025-03-15", "2025-04-30"];
const TIMES = ["09:00", "17:30"];
const STATUSES = ["todo", "in_progress", "done"] as const;
const LEVELS = ["none", "low", "medium", "high"] as const;
const COLOURS = ["red", "blue", "gray", null] as const;

/** Everything the generator picks from, read from the state once per operation. */
function ids(state: MemoryState) {
  const tasks = [...state.tasks.values()];
  return {
    tasks: tasks.map((t) => t.id),
    liveTasks: tasks.filter((t) => t.deletedAt === null).map((t) => t.id),
    deletedTasks: tasks.filter((t) => t.deletedAt !== null),
    lists: [...state.lists.keys()],
    projects: [...state.projects.keys()],
    tags: [...state.tags.values()],
    comments: [...state.comments.values()],
    attachments: [...state.attachments.keys()],
    dependencies: [...state.dependencies.values()],
    events: [...state.events.keys()],
    versions: [...state.versions.values()],
    templates: [...state.templates.keys()],
    smartLists: [...state.smartLists.keys()],
    memberships: [...state.memberships.values()],
    timeEntries: [...state.timeEntries.keys()],
    pendingCommits: [...state.pendingCommits.keys()],
  };
}

/** The deletedAt of a deleted row (the stamp that brings it back), or another instant now and then. */
function stampOf(rng: Random, row: { deletedAt: Instant | null } | undefined): Instant | null {
  if (rng.chance(0.1)) return null;
  if (!row || row.deletedAt === null || rng.chance(0.15)) return "2020-01-01T00:00:00.000Z";
  return row.deletedAt;
}

/** A guard: the row's own updatedAt, a stale one, or none. */
function guardOf(rng: Random, row: { updatedAt: Instant } | undefined): Instant | undefined {
  const roll = rng.next();
  if (roll < 0.35 && row) return row.updatedAt;
  if (roll < 0.45) return "2001-01-01T00:00:00.000Z";
  return undefined;
}

export class WriteGenerator {
  private counter = 0;
  constructor(private readonly rng: Random) {}

  private fresh(kind: string): Id {
    return `${kind}_${++this.counter}`;
  }

  /** One random operation on `state`. */
  op(state: MemoryState, now: Instant): WriteOp {
    const rng = this.rng;
    const known = ids(state);
    const task = () => rng.pickOr(known.tasks, "task_missing");
    const liveTask = () => rng.pickOr(known.liveTasks, rng.pickOr(known.tasks, "task_missing"), 0.1);
    const list = () => rng.pickOr(known.lists, "list_missing");
    const project = () => rng.pickOr(known.projects, "project_missing");
    const tag = () => rng.pickOr(known.tags.map((t) => t.id), "tg_missing");
    const title = () => rng.pick(TITLES);
    const kinds = [
      "task.insert", "task.insert", "task.insert", "task.update", "task.update", "task.update", "task.setHome", "task.move",
      "task.move", "task.setLists", "task.reorderInList", "membership.remove", "task.tombstoneSubtree", "task.untombstoneSubtree",
      "tag.insert", "tag.tombstone", "tag.untombstone", "taskTag.set", "taskTag.add", "taskTag.remove", "list.insert",
      "list.update", "list.tombstone", "list.untombstone", "list.reorder", "project.insert", "project.update",
      "project.tombstone", "project.untombstone", "project.reorder", "listProject.set", "listProject.add",
      "listProject.remove", "comment.insert", "comment.update", "comment.tombstone", "comment.untombstone",
      "attachment.insert", "attachment.tombstone", "attachment.untombstone", "attachmentFile.set", "attachmentFile.remove",
      "timeEntry.insert", "template.insert", "template.update", "template.tombstone", "template.untombstone",
      "template.reorder", "smartList.insert", "smartList.update", "smartList.tombstone", "smartList.untombstone", "smartList.reorder",
      "dependency.link", "dependency.link", "dependency.tombstone", "dependency.untombstone", "event.append",
      "event.coalesce", "event.retract", "version.restore", "version.restore", "lock.set", "lock.clear", "lock.clearAll",
      "deviceMeta.set", "timer.set", "timer.clear", "timer.heartbeat", "reminder.upsert", "reminder.remove",
      "pendingCommit.insert", "pendingCommit.remove",
    ] as const;
    const kind = rng.pick(kinds);
    switch (kind) {
      case "task.insert": {
        const sub = known.tasks.length > 0 && rng.chance(0.35);
        const dated = rng.chance(0.4);
        const timed = rng.chance(dated ? 0.5 : 0.05);
        return {
          kind,
          row: {
            id: rng.chance(0.05) ? task() : this.fresh("task"),
            listId: list(),
            ...(sub ? { parentId: task() } : {}),
            title: title(),
            ...(rng.chance(0.3) ? { status: rng.pick(STATUSES) } : {}),
            ...(rng.chance(0.3) ? { importance: rng.pick(LEVELS), urgency: rng.pick(LEVELS) } : {}),
            ...(dated ? { dueDate: rng.pick(DATES) } : {}),
            ...(timed ? { dueTime: rng.pick(TIMES), ...(rng.chance(0.5) ? { reminderOffsetMin: 15 } : {}) } : {}),
            ...(rng.chance(0.2) ? { order: rng.int(5) } : {}),
            ...(rng.chance(0.15) ? { isSample: true } : {}),
            ...(rng.chance(0.1) ? { recurrence: { freq: "daily", interval: 1 + rng.int(3) } } : {}),
            ...(rng.chance(0.1) ? { notes: "Notes", effort: rng.int(5), estimateSeconds: 600 } : {}),
            ...(rng.chance(0.1) ? { createdAt: "2024-06-01T00:00:00.000Z" } : {}),
          },
          ...(rng.chance(0.15) ? { listOrder: rng.int(4) } : {}),
        };
      }
      case "task.update": {
        const id = task();
        const patch: Record<string, unknown> = {};
        const fields = rng.subset(
          ["title", "notes", "status", "importance", "urgency", "effort", "startDate", "dueDate", "dueTime", "recurrence", "completedAt", "autoComplete", "estimateSeconds", "order", "reminderOffsetMin"],
          4,
        );
        for (const field of fields) {
          patch[field] = {
            title: title(),
            notes: rng.chance(0.5) ? "New notes" : null,
            status: rng.pick(STATUSES),
            importance: rng.pick(LEVELS),
            urgency: rng.pick(LEVELS),
            effort: rng.int(8),
            startDate: rng.chance(0.7) ? rng.pick(DATES) : null,
            dueDate: rng.chance(0.7) ? rng.pick(DATES) : null,
            dueTime: rng.chance(0.7) ? rng.pick(TIMES) : null,
            recurrence: rng.chance(0.5) ? { freq: "weekly", interval: 1 } : null,
            completedAt: rng.chance(0.5) ? now : null,
            autoComplete: rng.chance(0.5),
            estimateSeconds: rng.chance(0.5) ? 1200 : null,
            order: rng.int(6),
            reminderOffsetMin: rng.chance(0.5) ? 5 : null,
          }[field];
        }
        if (rng.chance(0.06)) patch[rng.pick(["listId", "parentId", "tags"])] = null;
        if (rng.chance(0.05)) patch.unknownField = 1;
        const guard = guardOf(rng, state.tasks.get(id));
        return { kind, id, patch, ...(guard !== undefined ? { guard } : {}) };
      }
      case "task.setHome":
        return { kind, id: task(), listId: list() };
      case "task.move": {
        const updates = Array.from({ length: 1 + rng.int(2) }, () => ({
          id: liveTask(),
          parentId: rng.chance(0.35) ? null : task(),
          order: rng.int(5),
        }));
        return { kind, updates };
      }
      case "task.setLists":
        return { kind, taskId: task(), listIds: rng.chance(0.05) ? [] : Array.from({ length: 1 + rng.int(3) }, list) };
      case "task.reorderInList": {
        const listId = list();
        const members = known.memberships.filter((m) => m.listId === listId).map((m) => m.taskId);
        return { kind, listId, ids: [...rng.subset(members, 4), ...(rng.chance(0.2) ? ["task_missing"] : [])] };
      }
      case "membership.remove": {
        const m = rng.chance(0.8) && known.memberships.length > 0 ? rng.pick(known.memberships) : { taskId: task(), listId: list() };
        return { kind, taskId: m.taskId, listId: m.listId };
      }
      case "task.tombstoneSubtree":
        return { kind, rootId: liveTask() };
      case "task.untombstoneSubtree": {
        const row = known.deletedTasks.length > 0 && rng.chance(0.85) ? rng.pick(known.deletedTasks) : undefined;
        return { kind, rootId: row?.id ?? task(), stamp: stampOf(rng, row) ?? "2020-01-01T00:00:00.000Z" };
      }
      case "tag.insert": {
        const existing = known.tags.length > 0 && rng.chance(0.1) ? rng.pick(known.tags) : undefined;
        const id = existing && rng.chance(0.5) ? existing.id : this.fresh("tg");
        const name = existing && id !== existing.id ? existing.name : `tag ${this.counter}`;
        return { kind, row: { id, name, color: rng.pick(COLOURS), isSample: rng.chance(0.2), extra: null, updatedAt: now, deletedAt: null } };
      }
      case "tag.tombstone":
        return { kind, id: tag() };
      case "tag.untombstone": {
        const row = known.tags.length > 0 ? rng.pick(known.tags) : undefined;
        return { kind, id: row?.id ?? "tg_missing", stamp: stampOf(rng, row) };
      }
      case "taskTag.set":
        return { kind, taskId: task(), tagIds: Array.from({ length: rng.int(3) }, tag) };
      case "taskTag.add":
      case "taskTag.remove":
        return { kind, taskId: task(), tagId: tag() };
      case "list.insert":
        return {
          kind,
          row: {
            id: rng.chance(0.05) ? list() : this.fresh("list"),
            title: title(),
            ...(rng.chance(0.5) ? { color: rng.pick(COLOURS) } : {}),
            ...(rng.chance(0.2) ? { order: rng.int(5) } : {}),
            ...(rng.chance(0.2) ? { isSample: true } : {}),
            ...(rng.chance(0.1) ? { dueDate: rng.pick(DATES) } : {}),
            ...(rng.chance(0.1) ? { isDefault: true } : {}),
          },
        };
      case "list.update": {
        const id = list();
        const guard = guardOf(rng, state.lists.get(id));
        const patch = { ...(rng.chance(0.5) ? { title: title() } : {}), ...(rng.chance(0.4) ? { color: rng.pick(COLOURS) } : {}), ...(rng.chance(0.3) ? { order: rng.int(5) } : {}), ...(rng.chance(0.2) ? { isDefault: rng.chance(0.5) } : {}) };
        return { kind, id, patch, ...(guard !== undefined ? { guard } : {}) };
      }
      case "list.tombstone":
        return { kind, id: list() };
      case "list.untombstone": {
        const id = list();
        return { kind, id, stamp: stampOf(rng, state.lists.get(id)) };
      }
      case "list.reorder":
        return { kind, ids: [...rng.subset(known.lists, 3), ...(rng.chance(0.2) ? ["list_missing"] : [])] };
      case "project.insert":
        return { kind, row: { id: rng.chance(0.05) ? project() : this.fresh("project"), name: title(), ...(rng.chance(0.3) ? { order: rng.int(3) } : {}), ...(rng.chance(0.2) ? { isSample: true } : {}) } };
      case "project.update": {
        const id = project();
        const guard = guardOf(rng, state.projects.get(id));
        return { kind, id, patch: { ...(rng.chance(0.6) ? { name: title() } : {}), ...(rng.chance(0.4) ? { color: rng.pick(COLOURS) } : {}) }, ...(guard !== undefined ? { guard } : {}) };
      }
      case "project.tombstone":
        return { kind, id: project() };
      case "project.untombstone": {
        const id = project();
        return { kind, id, stamp: stampOf(rng, state.projects.get(id)) };
      }
      case "project.reorder":
        return { kind, ids: rng.subset(known.projects, 3) };
      case "listProject.set":
        return { kind, listId: list(), projectIds: Array.from({ length: rng.int(3) }, project) };
      case "listProject.add":
      case "listProject.remove":
        return { kind, listId: list(), projectId: project() };
      case "comment.insert":
        return { kind, row: { id: rng.chance(0.05) && known.comments.length > 0 ? rng.pick(known.comments).id : this.fresh("cmt"), taskId: task(), body: "A comment", ...(rng.chance(0.3) ? { authorId: "user_1", authorName: "Sam" } : {}) } };
      case "comment.update": {
        const row = known.comments.length > 0 && rng.chance(0.9) ? rng.pick(known.comments) : undefined;
        const guard = guardOf(rng, row);
        return { kind, id: row?.id ?? "cmt_missing", body: "Edited", ...(guard !== undefined ? { guard } : {}) };
      }
      case "comment.tombstone":
        return { kind, id: rng.pickOr(known.comments.map((c) => c.id), "cmt_missing") };
      case "comment.untombstone": {
        const row = known.comments.length > 0 ? rng.pick(known.comments) : undefined;
        return { kind, id: row?.id ?? "cmt_missing", stamp: stampOf(rng, row) };
      }
      case "attachment.insert":
        return { kind, row: { id: this.fresh("att"), taskId: task(), name: "file.pdf", sizeBytes: 1024, mime: "application/pdf", ...(rng.chance(0.5) ? { localPath: "/tmp/file.pdf" } : {}) } };
      case "attachment.tombstone":
        return { kind, id: rng.pickOr(known.attachments, "att_missing") };
      case "attachment.untombstone": {
        const id = rng.pickOr(known.attachments, "att_missing");
        return { kind, id, stamp: stampOf(rng, state.attachments.get(id)) };
      }
      case "attachmentFile.set":
        return { kind, attachmentId: rng.pickOr(known.attachments, "att_missing"), localPath: "/tmp/other.pdf" };
      case "attachmentFile.remove":
        return { kind, attachmentId: rng.pickOr(known.attachments, "att_missing") };
      case "timeEntry.insert":
        return {
          kind,
          row: {
            id: rng.chance(0.15) ? rng.pickOr(known.timeEntries, "te_x") : this.fresh("te"),
            taskId: task(),
            kind: "session",
            seconds: 60 * (1 + rng.int(30)),
            startedAt: "2025-02-01T09:00:00.000Z",
            endedAt: "2025-02-01T09:30:00.000Z",
            deviceId: "device_1",
            authorId: null,
          },
        };
      case "template.insert":
      case "smartList.insert": {
        const body = kind === "template.insert" ? { payload: { v: 1, root: { title: "T" } } } : { rules: { v: 1, words: "x" } };
        const existing = kind === "template.insert" ? known.templates : known.smartLists;
        return { kind, row: { id: rng.chance(0.05) ? rng.pickOr(existing, "tpl_x") : this.fresh(kind === "template.insert" ? "tpl" : "sl"), name: title(), ...body, ...(rng.chance(0.3) ? { sortOrder: rng.int(3) } : {}), ...(rng.chance(0.2) ? { isSample: true } : {}) } } as WriteOp;
      }
      case "template.update":
        return { kind, id: rng.pickOr(known.templates, "tpl_missing"), patch: { name: title(), ...(rng.chance(0.5) ? { payload: { v: 1 } } : {}) } };
      case "smartList.update":
        return { kind, id: rng.pickOr(known.smartLists, "sl_missing"), patch: { ...(rng.chance(0.5) ? { name: title() } : {}), rules: { v: 1, words: "y" } } };
      case "template.tombstone":
        return { kind, id: rng.pickOr(known.templates, "tpl_missing") };
      case "smartList.tombstone":
        return { kind, id: rng.pickOr(known.smartLists, "sl_missing") };
      case "template.untombstone": {
        const id = rng.pickOr(known.templates, "tpl_missing");
        return { kind, id, stamp: stampOf(rng, state.templates.get(id)) };
      }
      case "smartList.untombstone": {
        const id = rng.pickOr(known.smartLists, "sl_missing");
        return { kind, id, stamp: stampOf(rng, state.smartLists.get(id)) };
      }
      case "template.reorder":
        return { kind, ids: rng.subset(known.templates, 3) };
      case "smartList.reorder":
        return { kind, ids: rng.subset(known.smartLists, 3) };
      case "dependency.link": {
        const predecessorId = task();
        const successorId = task();
        const id = rng.chance(0.2) && known.dependencies.length > 0 ? rng.pick(known.dependencies).id : dependencyIdOf(predecessorId, successorId);
        return { kind, row: { id, predecessorId, successorId } };
      }
      case "dependency.tombstone":
        return { kind, id: rng.pickOr(known.dependencies.map((d) => d.id), "dep_missing") };
      case "dependency.untombstone": {
        const row = known.dependencies.length > 0 ? rng.pick(known.dependencies) : undefined;
        return { kind, id: row?.id ?? "dep_missing", stamp: stampOf(rng, row) };
      }
      case "event.append": {
        const taskId = rng.chance(0.8) ? task() : null;
        return {
          kind,
          row: {
            id: rng.chance(0.1) ? rng.pickOr(known.events, "evt_x") : this.fresh("evt"),
            at: now,
            entityType: "task",
            entityId: taskId ?? "list_x",
            kind: rng.pick(["taskCreated", "edited", "done"]),
            ...(taskId ? { taskId } : {}),
            ...(rng.chance(0.5) ? { payload: { taskTitle: "T", n: rng.int(9) } } : {}),
            ...(rng.chance(0.3) ? { actorId: "user_2", actorName: "Rana", actorGender: "feminine" as const } : {}),
          },
        };
      }
      case "event.coalesce":
        return { kind, id: rng.pickOr(known.events, "evt_missing"), payload: { taskTitle: "Merged" }, at: now };
      case "event.retract":
        return { kind, ids: [...rng.subset(known.events, 2), ...(rng.chance(0.3) ? ["evt_missing"] : [])] };
      case "version.restore": {
        const version = known.versions.length > 0 ? rng.pick(known.versions) : undefined;
        return { kind, taskId: version && rng.chance(0.9) ? version.taskId : task(), seq: version?.seq ?? 999_999 };
      }
      case "lock.set":
      case "lock.clear": {
        const entityType = rng.chance(0.5) ? "list" : "project";
        return { kind, entityType, entityId: entityType === "list" ? list() : project() };
      }
      case "lock.clearAll":
        return { kind };
      case "deviceMeta.set":
        return { kind, key: rng.pick(["store_initialised_at", "sync_bound_at", "native_stage:x"]), value: now };
      case "timer.set":
        return {
          kind,
          state: {
            taskId: task(),
            state: rng.pick(["running", "paused"] as const),
            sessionStartedAt: now,
            segmentStartedAt: now,
            bankedS: rng.int(100),
            pausedAt: null,
            pauseReason: null,
            idlePendingS: 0,
            focusStartedAt: null,
            focusLengthMin: null,
            focusState: null,
            lastAliveAt: null,
          },
        };
      case "timer.clear":
        return { kind };
      case "timer.heartbeat":
        return { kind, at: now };
      case "reminder.upsert":
        return { kind, entry: { taskId: task(), fireSignature: `sig-${rng.int(3)}`, firedAt: rng.chance(0.5) ? now : null, snoozedUntil: null } };
      case "reminder.remove":
        return { kind, taskId: task() };
      case "pendingCommit.insert":
        return { kind, row: { id: rng.chance(0.2) ? rng.pickOr(known.pendingCommits, "pc_x") : this.fresh("pc"), kind: "revokeInviteCode", payload: { code: "abc" }, commitAt: now, createdAt: now } };
      case "pendingCommit.remove":
        return { kind, id: rng.pickOr(known.pendingCommits, "pc_missing") };
    }
  }
}
