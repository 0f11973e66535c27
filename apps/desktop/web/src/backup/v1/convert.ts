// An earlier generation's data set (version 19) turned into a backup document: local dates in the given zone,
// statuses, repeats, time spent, memberships, completion history and attachment types. What the current
// records have no field for is kept under "v19" in `extra`.
import { kNumber } from "../../config/k";
import { BackupError } from "../../domain/errors";
import { COLOUR_SLOTS, type Id, type TaskStatus } from "../../domain/model";
import { readRecurrenceRule } from "../../domain/recurrence";
import { BACKUP_FORMAT, BACKUP_SCHEMA, BACKUP_VERSION, emptyBackupData, type BackupLock, type BackupRow } from "../format";
import type { ReadOptions } from "../read";
import { upgradeToV19, type V19Set } from "./upgrade";

type Row = Record<string, unknown>;

export interface Repaired {
  reparented: number;
  rehomed: number;
  droppedRows: number;
}

const MIME: Readonly<Record<string, string>> = {
  pdf: "application/pdf",
  doc: "application/msword",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  xls: "application/vnd.ms-excel",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  ppt: "application/vnd.ms-powerpoint",
  pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  odt: "application/vnd.oasis.opendocument.text",
  ods: "application/vnd.oasis.opendocument.spreadsheet",
  odp: "application/vnd.oasis.opendocument.presentation",
  txt: "text/plain",
  md: "text/markdown",
  csv: "text/csv",
  json: "application/json",
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  svg: "image/svg+xml",
  zip: "application/zip",
  mp3: "audio/mpeg",
  mp4: "video/mp4",
};

/** The MIME type of a file name by its extension, or null. */
export function mimeOf(name: string): string | null {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return null;
  return MIME[name.slice(dot + 1).toLowerCase()] ?? null;
}

const STATUS: Readonly<Record<string, TaskStatus>> = { open: "todo", wip: "in_progress", done: "done" };
const DATE_ONLY = /^\d{4}-\d{2}-\d{2}$/;

/** The wall date and time of an instant in an IANA zone. */
function zoned(instant: string, timeZone: string): { date: string; time: string; nine: boolean } | null {
  const ms = Date.parse(instant);
  if (!Number.isFinite(ms)) return null;
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-US", {
      timeZone,
      hourCycle: "h23",
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
    })
      .formatToParts(ms)
      .map((p) => [p.type, p.value]),
  );
  const date = `${parts.year}-${parts.month}-${parts.day}`;
  const time = `${parts.hour}:${parts.minute}`;
  return { date, time, nine: time === "09:00" && parts.second === "00" && ms % 1000 === 0 };
}

const flag = (value: unknown) => value === true || value === 1;
const colour = (value: unknown) => ((COLOUR_SLOTS as readonly unknown[]).includes(value) ? (value as string) : null);

/** The 1.x fields that a record takes over; the others are kept under "v19". */
function keep(row: Row, taken: readonly string[], more: Row = {}): Row | null {
  const v19: Row = {};
  for (const [key, value] of Object.entries(row)) if (!taken.includes(key)) v19[key] = value;
  const extra: Row = { ...more };
  if (Object.keys(v19).length > 0) extra.v19 = v19;
  return Object.keys(extra).length > 0 ? extra : null;
}

/**
 * Converts an earlier generation's export (any version up to 19) into a backup document and what it mended.
 */
export function convertV1Export(top: Record<string, unknown>, options: ReadOptions): { document: Row; repaired: Repaired } {
  return convertV19(upgradeToV19(top), options);
}

export function convertV19(set: V19Set, options: ReadOptions): { document: Row; repaired: Repaired } {
  const zone = options.timeZone;
  const exportedAt = set.exportedAt !== "" ? set.exportedAt : options.now;
  const out = emptyBackupData();
  const locks: BackupLock[] = [];
  const repaired: Repaired = { reparented: 0, rehomed: 0, droppedRows: 0 };
  const src = set.data;

  for (const l of src.lists) {
    const more: Row = {};
    if ((l.parentId ?? null) !== null) more.v19ParentId = l.parentId;
    if (l.color !== undefined && l.color !== null && colour(l.color) === null) more.v19Color = l.color;
    out.lists.push({
      id: l.id,
      title: l.title,
      color: colour(l.color),
      order: Math.round(l.order as number),
      parentId: null,
      dueDate: (l.dueDate as string | null | undefined) ?? null,
      isDefault: false,
      isSample: false,
      extra: keep(l, ["id", "title", "color", "order", "parentId", "dueDate", "locked", "createdAt", "updatedAt"], more),
      createdAt: l.createdAt,
      updatedAt: l.updatedAt,
      deletedAt: null,
    });
    if (flag(l.locked)) locks.push({ entityType: "list", entityId: l.id as Id });
  }
  for (const p of src.projects) {
    const more: Row = p.color !== undefined && p.color !== null && colour(p.color) === null ? { v19Color: p.color } : {};
    out.projects.push({
      id: p.id,
      name: p.name,
      color: colour(p.color),
      order: Math.round(p.order as number),
      isSample: false,
      extra: keep(p, ["id", "name", "color", "order", "locked", "createdAt", "updatedAt"], more),
      createdAt: p.createdAt,
      updatedAt: p.updatedAt,
      deletedAt: null,
    });
    if (flag(p.locked)) locks.push({ entityType: "project", entityId: p.id as Id });
  }
  const tagIds = new Set<Id>();
  const addTag = (t: Row) => {
    if (tagIds.has(t.id as Id)) return;
    tagIds.add(t.id as Id);
    out.tags.push({ id: t.id, name: t.name, color: (t.color as string | null | undefined) ?? null, isSample: false, extra: null, updatedAt: exportedAt, deletedAt: null });
  };
  for (const t of src.tags) addTag(t);
  for (const task of src.tasks) for (const t of task.tags as Row[]) addTag(t);

  // Parents and home lists.
  const parentOf = new Map<Id, Id | null>(src.tasks.map((t) => [t.id as Id, (t.parentId as Id | null | undefined) ?? null]));
  const loops = (id: Id) => {
    const seen = new Set<Id>();
    let at = parentOf.get(id) ?? null;
    while (at !== null && !seen.has(at)) {
      if (at === id) return true;
      seen.add(at);
      at = parentOf.get(at) ?? null;
    }
    return false;
  };
  const parent = new Map<Id, Id | null>();
  for (const [id, p] of parentOf) {
    const orphan = p !== null && (!parentOf.has(p) || loops(id));
    parent.set(id, orphan ? null : p);
    if (orphan) repaired.reparented++;
  }
  const listIds = new Set(out.lists.map((l) => l.id as Id));
  let firstList = out.lists[0]?.id as Id | undefined;
  const extraOf = new Map<Id, Row>();
  if (src.tasks.length > 0 && firstList === undefined) {
    if (!options.fallbackList) throw new BackupError("invalid");
    const now = options.now;
    out.lists.push({ id: options.fallbackList.id, title: options.fallbackList.title, color: null, order: 0, parentId: null, dueDate: null, isDefault: false, isSample: false, extra: null, createdAt: now, updatedAt: now, deletedAt: null });
    firstList = options.fallbackList.id;
    listIds.add(firstList);
  }
  const rootOf = (id: Id): Id => {
    let at = id;
    for (let i = 0; i < parent.size + 1; i++) {
      const p = parent.get(at) ?? null;
      if (p === null) return at;
      at = p;
    }
    return at;
  };
  const byId = new Map(src.tasks.map((t) => [t.id as Id, t]));
  const homeOf = new Map<Id, Id>();
  for (const t of src.tasks) {
    const id = t.id as Id;
    if (parent.get(id) !== null) continue;
    if (listIds.has(t.listId as Id)) homeOf.set(id, t.listId as Id);
    else {
      homeOf.set(id, firstList!);
      extraOf.set(id, { v19ListId: t.listId });
      repaired.rehomed++;
    }
  }
  const hasChildren = new Set([...parent.values()].filter((p): p is Id => p !== null));

  // Memberships: the home list first, then the further rows of the set.
  const member = new Map<Id, Id[]>();
  const highest = new Map<Id, number>();
  const join = (taskId: Id, listId: Id, order: number) => {
    member.set(taskId, [...(member.get(taskId) ?? []), listId]);
    highest.set(listId, Math.max(highest.get(listId) ?? -Infinity, order));
    out.taskLists.push({ taskId, listId, order });
  };
  const pairOrder = new Map(src.taskLists.map((m) => [`${m.taskId as string}\u0000${m.listId as string}`, m.order]));
  for (const t of src.tasks) {
    const id = t.id as Id;
    const home = homeOf.get(id);
    if (home === undefined) continue;
    const given = pairOrder.get(`${id}\u0000${home}`);
    join(id, home, Math.round(typeof given === "number" ? given : (t.order as number)));
  }
  for (const m of src.taskLists) {
    const taskId = m.taskId as Id;
    if (!byId.has(taskId) || !listIds.has(m.listId as Id)) {
      repaired.droppedRows++;
      continue;
    }
    if (!homeOf.has(taskId) || member.get(taskId)!.includes(m.listId as Id)) continue;
    const order = typeof m.order === "number" ? Math.round(m.order) : (highest.get(m.listId as Id) ?? -1) + 1;
    join(taskId, m.listId as Id, order);
  }

  const reminderDefault = kNumber("reminderDefaultOffsetMin");
  for (const t of src.tasks) {
    const id = t.id as Id;
    const more: Row = { ...(extraOf.get(id) ?? {}) };
    const status = STATUS[t.status as string];
    if (status === undefined) more.v19Status = t.status;
    let dueDate: string | null = null;
    let dueTime: string | null = null;
    if (typeof t.dueDate === "string") {
      if (zone === null) dueDate = t.dueDate;
      else if (DATE_ONLY.test(t.dueDate)) dueDate = t.dueDate;
      else {
        const local = zoned(t.dueDate, zone);
        if (local === null) dueDate = t.dueDate;
        else {
          dueDate = local.date;
          if (!local.nine) dueTime = local.time;
        }
      }
    }
    let startDate: string | null = null;
    if (typeof t.startDate === "string") {
      const local = zone !== null && !DATE_ONLY.test(t.startDate) ? zoned(t.startDate, zone) : null;
      startDate = local ? local.date : t.startDate;
    }
    let recurrence: Row | null = null;
    if (t.recurrence !== null && t.recurrence !== undefined) {
      const rule: Row = { ...(t.recurrence as Row) };
      if (typeof rule.until === "string" && zone !== null && !DATE_ONLY.test(rule.until)) rule.until = zoned(rule.until, zone)?.date ?? rule.until;
      if (dueDate !== null) rule.anchor = dueDate;
      const read = zone !== null && dueDate !== null && DATE_ONLY.test(dueDate) ? readRecurrenceRule(rule) : undefined;
      if (read) recurrence = read as Row;
      else more.v19 = { recurrence: t.recurrence };
    }
    const home = homeOf.get(id) ?? homeOf.get(rootOf(id)) ?? firstList!;
    const title = typeof t.title === "string" && t.title.trim() !== "" ? t.title.trim() : t.title;
    const estimate = typeof t.timeEstimateSeconds === "number" && t.timeEstimateSeconds > 0 ? t.timeEstimateSeconds : null;
    const extra = keep(
      t,
      ["id", "listId", "title", "description", "status", "importance", "urgency", "weight", "startDate", "dueDate", "order", "completedAt", "parentId", "autoComplete", "recurrence", "tags", "timeEstimateSeconds", "createdAt", "updatedAt"],
      more,
    );
    if (extra && more.v19 && extra.v19 && extra.v19 !== more.v19) extra.v19 = { ...(extra.v19 as Row), ...(more.v19 as Row) };
    out.tasks.push({
      id,
      listId: home,
      parentId: parent.get(id) ?? null,
      title,
      notes: (t.description as string | null | undefined) ?? null,
      status: status ?? "todo",
      importance: t.importance,
      urgency: t.urgency,
      effort: t.weight,
      startDate,
      dueDate,
      dueTime,
      reminderOffsetMin: dueTime !== null ? reminderDefault : null,
      recurrence,
      order: Math.round(t.order as number),
      completedAt: (t.completedAt as string | null | undefined) ?? null,
      autoComplete: t.autoComplete === undefined ? true : flag(t.autoComplete),
      estimateSeconds: estimate,
      isSample: false,
      extra,
      createdAt: t.createdAt,
      updatedAt: t.updatedAt,
      deletedAt: null,
    });
    for (const tag of t.tags as Row[]) out.taskTags.push({ taskId: id, tagId: tag.id });
    if (typeof t.timeSpentSeconds === "number" && t.timeSpentSeconds > 0) {
      out.timeEntries.push({
        id: `te_imp_${id}`,
        taskId: id,
        kind: "import",
        seconds: t.timeSpentSeconds,
        startedAt: t.updatedAt,
        endedAt: null,
        deviceId: options.deviceId,
        authorId: null,
        createdAt: t.updatedAt,
        updatedAt: t.updatedAt,
        deletedAt: null,
      });
    }
  }

  const projectIds = new Set(out.projects.map((p) => p.id as Id));
  for (const l of src.listProjects) {
    if (listIds.has(l.listId as Id) && projectIds.has(l.projectId as Id)) out.listProjects.push({ listId: l.listId, projectId: l.projectId });
    else repaired.droppedRows++;
  }
  for (const c of src.comments) {
    if (!byId.has(c.taskId as Id)) {
      repaired.droppedRows++;
      continue;
    }
    const edited = Date.parse(c.updatedAt as string) > Date.parse(c.createdAt as string) ? c.updatedAt : null;
    out.comments.push({ id: c.id, taskId: c.taskId, body: c.body, authorId: null, authorName: null, editedAt: edited, extra: keep(c, ["id", "taskId", "body", "createdAt", "updatedAt"]), createdAt: c.createdAt, updatedAt: c.updatedAt, deletedAt: null });
  }
  for (const a of src.attachments) {
    if (!byId.has(a.taskId as Id)) {
      repaired.droppedRows++;
      continue;
    }
    out.attachments.push({
      id: a.id,
      taskId: a.taskId,
      name: a.name,
      sizeBytes: (a.size as number | null | undefined) ?? null,
      mime: mimeOf(a.name as string),
      addedBy: null,
      extra: keep(a, ["id", "taskId", "name", "path", "size", "createdAt"], { v19Path: a.path }),
      createdAt: a.createdAt,
      updatedAt: a.createdAt,
      deletedAt: null,
    });
  }

  // Completion history.
  const projectOfList = new Map<Id, { id: Id; order: number }>();
  for (const l of src.listProjects) {
    const project = out.projects.find((p) => p.id === l.projectId);
    if (!project) continue;
    const known = projectOfList.get(l.listId as Id);
    if (!known || (project.order as number) < known.order) projectOfList.set(l.listId as Id, { id: project.id as Id, order: project.order as number });
  }
  const taskRows = new Map(out.tasks.map((t) => [t.id as Id, t]));
  for (const t of src.tasks) {
    if (t.status !== "done" || typeof t.completedAt !== "string") continue;
    const id = t.id as Id;
    const row = taskRows.get(id)!;
    const root = rootOf(id);
    const due = row.dueDate === null ? null : row.dueTime === null ? row.dueDate : `${row.dueDate as string}T${row.dueTime as string}`;
    const doneDate = zone !== null ? (zoned(t.completedAt, zone)?.date ?? t.completedAt.slice(0, 10)) : t.completedAt.slice(0, 10);
    const onTime = row.dueDate === null || doneDate <= String(row.dueDate).slice(0, 10);
    out.events.push({
      id: `evt_v19done_${id}`,
      at: t.completedAt,
      entityType: "task",
      entityId: id,
      taskId: id,
      kind: "done",
      payload: {
        taskTitle: row.title,
        points: hasChildren.has(id) ? 0 : row.effort,
        listIds: member.get(root) ?? [],
        projectId: projectOfList.get(row.listId as Id)?.id ?? null,
        dueAt: due,
        onTime,
      },
      actorId: null,
      actorName: null,
      actorGender: null,
    });
  }

  const document: Row = {
    format: BACKUP_FORMAT,
    version: BACKUP_VERSION,
    app: "nimbra",
    appVersion: "1.x",
    schema: BACKUP_SCHEMA,
    exportedAt,
    source: null,
    data: out as unknown as Record<string, BackupRow[]>,
    sharedSnapshot: emptyBackupData(),
    lockedOnThisDevice: locks,
  };
  return { document, repaired };
}
