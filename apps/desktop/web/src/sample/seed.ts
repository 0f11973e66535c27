// Seeding the sample workspace: the document's rows as write operations in the chosen language, dated around
// today, applied once per store as a system write.
import { kNumber, kValue } from "../config/k";
import { addDays, dayDiff, instantAt, localDateOf, localZone, weekdayOf, type Zone } from "../domain/dates";
import type { IdGenerator } from "../domain/ids";
import { levelAt, type Id, type Instant, type Level, type TaskStatus } from "../domain/model";
import type { Freq, RecurrenceRule } from "../domain/recurrence";
import { firedReminderOps } from "../domain/reminderFire";
import { readSmartRules } from "../domain/smartLists";
import { normaliseTagNameOrEmpty } from "../domain/tags";
import { blankNode, templateSchemaVersion } from "../domain/templates";
import type { JsonObject, WriteOp } from "../domain/writeOps";
import type { Repositories } from "../store/repositories";
import { SAMPLE_DOCUMENT, type SampleDocument, type SampleTask, type Text } from "./document";

export type SampleLanguage = "en" | "ar";

export const sampleId = {
  project: (id: string) => `project_smp_${id}`,
  list: (id: string) => `list_smp_${id}`,
  task: (id: string) => `task_smp_${id}`,
  tag: (key: string) => `tg_smp_${key}`,
  smartList: (id: string) => `sl_smp_${id}`,
  template: (id: string) => `tpl_smp_${id}`,
  dependency: (predecessor: string, successor: string) => `dep_smp_${predecessor}_${successor}`,
  timeEntry: (task: string) => `te_demo_${task}`,
};

export interface SampleOptions {
  lang: SampleLanguage;
  now: Instant;
  deviceId: string;
  ids: IdGenerator;
  zone?: Zone;
  /** A live default list of the store: it stands in for the sample's "My tasks". */
  defaultListId?: Id | null;
  /** Existing tags by their normal name: the sample's tags of those names become them. */
  tagIdByName?: ReadonlyMap<string, Id>;
}

const UNIT_FREQ: Readonly<Record<string, Freq>> = { day: "daily", week: "weekly", month: "monthly", year: "yearly" };
const WALL = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/;

/** Checks the document's members; a missing or malformed one is a type error naming it. */
export function checkSampleDocument(document: unknown): SampleDocument {
  const doc = (document ?? {}) as Record<string, unknown>;
  const lists = ["projects", "lists", "tasks", "smartLists", "templates", "activity"];
  const objects = ["people", "tags", "comments", "files"];
  const bad = (member: string) => new TypeError(`demo snapshot: bad or missing "${member}"`);
  if (typeof doc.today !== "string" || !WALL.test(doc.today)) throw bad("today");
  for (const member of lists) if (!Array.isArray(doc[member])) throw bad(member);
  for (const member of objects) {
    const value = doc[member];
    if (value === null || typeof value !== "object" || Array.isArray(value)) throw bad(member);
  }
  return document as SampleDocument;
}

/** The write operations of the sample (without the reminder history). */
export function buildSampleOps(options: SampleOptions, document: SampleDocument = SAMPLE_DOCUMENT): WriteOp[] {
  const doc = checkSampleDocument(document);
  const zone = options.zone ?? localZone;
  const text = (value: Text) => (options.lang === "ar" && value.ar !== "" ? value.ar : value.en);
  const docToday = doc.today.slice(0, 10);
  const today = localDateOf(options.now, zone);
  const dateOf = (wall: string) => addDays(today, dayDiff(docToday, wall.slice(0, 10)));
  const instantOf = (wall: string) => new Date(instantAt(dateOf(wall), wall.slice(11, 16), zone)).toISOString();
  const createdAt = instantOf(addDaysWall(doc.today, -10, "09:00"));
  const listId = (id: string) => (id === "l-mine" && options.defaultListId ? options.defaultListId : sampleId.list(id));
  const tagId = (key: string) => options.tagIdByName?.get(normaliseTagNameOrEmpty(text(doc.tags[key]!))) ?? sampleId.tag(key);
  const ops: WriteOp[] = [];

  doc.projects.forEach((p, order) =>
    ops.push({ kind: "project.insert", row: { id: sampleId.project(p.id), name: text(p.name), color: p.color as never, order, isSample: true, createdAt, updatedAt: createdAt } }),
  );
  doc.lists.forEach((l, order) => {
    if (l.id === "l-mine" && options.defaultListId) return;
    ops.push({
      kind: "list.insert",
      row: { id: sampleId.list(l.id), title: text(l.name), color: l.color as never, order, isDefault: false, isSample: true, createdAt, updatedAt: createdAt },
    });
  });
  for (const l of doc.lists) for (const p of l.projects) ops.push({ kind: "listProject.add", listId: listId(l.id), projectId: sampleId.project(p) });

  for (const [key, name] of Object.entries(doc.tags)) {
    if (options.tagIdByName?.has(normaliseTagNameOrEmpty(text(name)))) continue;
    ops.push({ kind: "tag.insert", row: { id: sampleId.tag(key), name: text(name), color: null, isSample: true, extra: null, updatedAt: null as never, deletedAt: null } });
  }

  const byId = new Map(doc.tasks.map((task) => [task.id, task]));
  const rootOf = (task: SampleTask): SampleTask => (task.parent ? rootOf(byId.get(task.parent)!) : task);
  const childOrder = new Map<string, number>();
  const rootOrder = new Map<string, number>();
  const next = (counts: Map<string, number>, key: string) => {
    const n = counts.get(key) ?? 0;
    counts.set(key, n + 1);
    return n;
  };
  const reminderDefault = kNumber("reminderDefaultOffsetMin");
  for (const task of doc.tasks) {
    const root = rootOf(task);
    const home = listId(root.lists![0]!);
    const status: TaskStatus = task.status ?? "todo";
    let dueDate = task.due ? dateOf(task.due) : null;
    const dueTime = task.due && task.timed ? task.due.slice(11, 16) : null;
    let recurrence: RecurrenceRule | null = null;
    if (task.repeat && dueDate) {
      const days = task.repeat.days;
      if (task.repeat.unit === "week" && days && days.length > 0) {
        for (let shift = 0; shift < 7 && !days.includes(weekdayOf(dueDate)); shift++) dueDate = addDays(dueDate, 1);
      }
      recurrence = { freq: UNIT_FREQ[task.repeat.unit]!, interval: task.repeat.every, ...(days ? { byWeekday: days } : {}), anchor: dueDate };
    }
    const order = task.parent ? next(childOrder, task.parent) : next(rootOrder, home);
    const inDefault = !task.parent && options.defaultListId && home === options.defaultListId;
    ops.push({
      kind: "task.insert",
      row: {
        id: sampleId.task(task.id),
        listId: home,
        parentId: task.parent ? sampleId.task(task.parent) : null,
        title: text(task.title),
        notes: task.notes ? text(task.notes) : null,
        status,
        importance: level(task.importance),
        urgency: level(task.urgency),
        effort: task.effort ?? 1,
        startDate: task.start ? dateOf(task.start) : null,
        dueDate,
        dueTime,
        reminderOffsetMin: dueTime ? (task.reminderMin ?? reminderDefault) : null,
        recurrence,
        ...(inDefault ? {} : { order }),
        completedAt: status === "done" ? (task.doneAt ? instantOf(task.doneAt) : createdAt) : null,
        estimateSeconds: task.estimateMin ? task.estimateMin * 60 : null,
        isSample: true,
        createdAt,
        updatedAt: createdAt,
      },
      ...(task.parent || inDefault ? {} : { listOrder: order }),
    });
    if (!task.parent && task.lists!.length > 1) ops.push({ kind: "task.setLists", taskId: sampleId.task(task.id), listIds: task.lists!.map(listId) });
    for (const tag of task.tags ?? []) ops.push({ kind: "taskTag.add", taskId: sampleId.task(task.id), tagId: tagId(tag) });
  }
  for (const task of doc.tasks) {
    for (const before of task.dependsOn ?? []) {
      ops.push({
        kind: "dependency.link",
        row: { id: sampleId.dependency(before, task.id), predecessorId: sampleId.task(before), successorId: sampleId.task(task.id) },
      });
    }
  }
  for (const task of doc.tasks) {
    if (!task.trackedMin) continue;
    const starts = doc.activity.filter((a) => a.taskId === task.id && a.kind === "timer.start").map((a) => a.at).sort();
    const end = task.runningTimer && starts.length > 0 ? instantOf(starts[starts.length - 1]!) : instantOf(addDaysWall(doc.today, -9, "09:00"));
    const seconds = task.trackedMin * 60;
    ops.push({
      kind: "timeEntry.insert",
      row: {
        id: sampleId.timeEntry(task.id),
        taskId: sampleId.task(task.id),
        kind: "import",
        seconds,
        startedAt: new Date(Date.parse(end) - seconds * 1000).toISOString(),
        endedAt: end,
        deviceId: options.deviceId,
        authorId: null,
      },
    });
  }
  doc.smartLists.forEach((s, sortOrder) => {
    const rules = { ...s.rules, tags: ((s.rules.tags as string[] | undefined) ?? []).map(tagId) };
    ops.push({ kind: "smartList.insert", row: { id: sampleId.smartList(s.id), name: text(s.name), rules: readSmartRules(rules) as JsonObject, sortOrder, isSample: true } });
  });
  doc.templates.forEach((tp, sortOrder) => {
    const root = { ...blankNode(text(tp.name)), children: tp.steps.map((step) => blankNode(text(step))) };
    ops.push({
      kind: "template.insert",
      row: { id: sampleId.template(tp.id), name: text(tp.name), payload: { v: templateSchemaVersion(), root } as unknown as JsonObject, sortOrder, isSample: true },
    });
  });
  for (const [task, comments] of Object.entries(doc.comments)) {
    for (const comment of comments) {
      if (comment.person !== "me") continue;
      const at = instantOf(comment.at);
      ops.push({ kind: "comment.insert", row: { id: options.ids.next("cmt"), taskId: sampleId.task(task), body: text(comment.body), createdAt: at, updatedAt: at } });
    }
  }
  return ops;
}

function level(value: number | undefined): Level {
  return levelAt(value ?? 0);
}

/** A wall time `days` days from `wall`'s date at `time`. */
function addDaysWall(wall: string, days: number, time: string): string {
  return `${addDays(wall.slice(0, 10), days)}T${time}`;
}

export interface SeedOptions {
  lang: SampleLanguage;
  now: Instant;
  deviceId: string;
  ids?: IdGenerator;
  zone?: Zone;
}

/**
 * Seeds the sample into the store behind `repos`, once: a store that ever held it is left as it is.
 *
 *     await seedSample(repos, { lang: "ar", now: new Date().toISOString(), deviceId });
 */
export async function seedSample(repos: Repositories, options: SeedOptions): Promise<{ seeded: boolean }> {
  const exec = repos.context.executor;
  const projectIds = SAMPLE_DOCUMENT.projects.map((p) => sampleId.project(p.id));
  const seen = await exec.select(`SELECT 1 AS found FROM projects WHERE id IN (SELECT value FROM json_each($1)) LIMIT 1`, [JSON.stringify(projectIds)]);
  if (seen.length > 0) return { seeded: false };
  const [defaultList] = await exec.select("SELECT id FROM lists WHERE is_default = 1 AND deleted_at IS NULL ORDER BY \"order\", id LIMIT 1");
  const tags = await exec.select("SELECT id, name, deleted_at FROM tags");
  const tagIdByName = new Map<string, Id>();
  const revive: WriteOp[] = [];
  const wanted = new Set(Object.values(SAMPLE_DOCUMENT.tags).map((name) => normaliseTagNameOrEmpty(options.lang === "ar" && name.ar ? name.ar : name.en)));
  for (const tag of tags) {
    const name = normaliseTagNameOrEmpty(String(tag.name));
    if (!wanted.has(name)) continue;
    tagIdByName.set(name, tag.id as Id);
    if (tag.deleted_at !== null) revive.push({ kind: "tag.untombstone", id: tag.id as Id, stamp: null });
  }
  const ops = buildSampleOps({
    ...options,
    ids: options.ids ?? repos.context.ids,
    defaultListId: (defaultList?.id as Id | undefined) ?? null,
    tagIdByName,
  });
  const zone = options.zone ?? localZone;
  const tomorrow = instantAt(addDays(localDateOf(options.now, zone), 1), "00:00", zone);
  const reminders = firedReminderOps(
    ops.flatMap((op) =>
      op.kind === "task.insert"
        ? [{ id: op.row.id, status: op.row.status ?? "todo", dueDate: op.row.dueDate ?? null, dueTime: op.row.dueTime ?? null, reminderOffsetMin: op.row.reminderOffsetMin ?? null }]
        : [],
    ),
    { before: tomorrow, now: options.now, allDayTime: String(kValue("allDayReminderTime")), zone },
  );
  await repos.apply([...revive, ...ops, ...reminders], { now: options.now, origin: "sample", system: true });
  return { seeded: true };
}
