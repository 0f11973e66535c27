// What the assistant is sent: the request bodies with their cuts and the privacy rules. A task of a locked list
// (or one the read model keeps from the assistant) is never sent; the week summary and the plan's names leave out
// such tasks and the locked lists and projects; a plan target that is not among the names sent is dropped.
import type { Id, Task } from "../domain/model";

export type AiLang = "en" | "ar";
export type DueBucket = "overdue" | "today" | "future" | "done" | null;

export interface TaskBody {
  title: string;
  notes: string | null;
  subtasks?: string[];
  due: DueBucket;
}

export interface SubtasksRequest {
  consent: true;
  lang: AiLang;
  task: TaskBody & { subtasks: string[] };
}

export interface PriorityRequest {
  consent: true;
  lang: AiLang;
  task: TaskBody;
}

export interface SummaryRequest {
  consent: true;
  lang: AiLang;
  week: { doneThisWeek: number; overdue: number; tasks: string[] };
}

export interface PlanTarget {
  kind: "list" | "project";
  name: string;
}

export interface PlanRequest {
  consent: true;
  lang: AiLang;
  plan: {
    goal: string;
    today: string;
    timeZone: string;
    finishBy: string | null;
    target: PlanTarget | null;
    lists: string[];
    projects: string[];
  };
}

/** The text cut to at most `max` characters (never inside a character). */
export function cut(text: string, max: number): string {
  const characters = [...text];
  return characters.length <= max ? text : characters.slice(0, max).join("");
}

/** Where a task stands against today. */
export function dueBucket(task: Pick<Task, "status" | "dueDate">, today: string): DueBucket {
  if (task.status === "done") return "done";
  if (!task.dueDate) return null;
  return task.dueDate < today ? "overdue" : task.dueDate === today ? "today" : "future";
}

/** What the read model says may go to the assistant. */
export interface Privacy {
  /** Tasks in an effectively locked list, or otherwise kept from the assistant. */
  excluded: ReadonlySet<Id>;
}

export const sendable = (taskId: Id, privacy: Privacy) => !privacy.excluded.has(taskId);

function taskBody(task: Task, today: string): TaskBody {
  const title = cut(task.title.trim(), 500);
  const notes = task.notes && task.notes.trim() !== "" ? cut(task.notes, 4000) : null;
  return { title, notes, due: dueBucket(task, today) };
}

/**
 * The sub-task request, or null when the task may not be sent.
 *
 *     subtasksRequest(task, children, { lang: "en", today, privacy })
 */
export function subtasksRequest(task: Task, children: readonly Task[], options: { lang: AiLang; today: string; privacy: Privacy }): SubtasksRequest | null {
  if (!sendable(task.id, options.privacy) || task.title.trim() === "") return null;
  const subtasks = children
    .filter((c) => c.deletedAt === null && c.parentId === task.id && sendable(c.id, options.privacy))
    .sort((a, b) => a.order - b.order)
    .slice(0, 50)
    .map((c) => cut(c.title, 300));
  return { consent: true, lang: options.lang, task: { ...taskBody(task, options.today), subtasks } };
}

export function priorityRequest(task: Task, options: { lang: AiLang; today: string; privacy: Privacy }): PriorityRequest | null {
  if (!sendable(task.id, options.privacy) || task.title.trim() === "") return null;
  return { consent: true, lang: options.lang, task: taskBody(task, options.today) };
}

const count = (n: number) => Math.min(1_000_000, Math.max(0, Math.floor(Number.isFinite(n) ? n : 0)));

/** The week: counts and up to 40 titles, none of a task kept from the assistant. */
export function summaryRequest(
  week: { doneThisWeek: number; overdue: number; tasks: readonly Pick<Task, "id" | "title">[] },
  options: { lang: AiLang; privacy: Privacy },
): SummaryRequest {
  const tasks = week.tasks
    .filter((t) => sendable(t.id, options.privacy) && t.title.trim() !== "")
    .slice(0, 40)
    .map((t) => cut(t.title.trim(), 300));
  return { consent: true, lang: options.lang, week: { doneThisWeek: count(week.doneThisWeek), overdue: count(week.overdue), tasks } };
}

export interface PlanNames {
  /** Lists with whether they are locked (effectively, own lock or their project's). */
  lists: readonly { name: string; locked: boolean }[];
  projects: readonly { name: string; locked: boolean }[];
}

/** The unlocked names, trimmed, cut to 200, without duplicates, at most 200. */
export function unlockedNames(rows: readonly { name: string; locked: boolean }[]): string[] {
  const names: string[] = [];
  for (const row of rows) {
    if (row.locked) continue;
    const name = cut(row.name.trim(), 200);
    if (name !== "" && !names.includes(name)) names.push(name);
    if (names.length === 200) break;
  }
  return names;
}

export function planRequest(
  input: { goal: string; today: string; timeZone: string; finishBy: string | null; target: PlanTarget | null; useNames: boolean; names: PlanNames },
  options: { lang: AiLang },
): PlanRequest | null {
  const goal = cut(input.goal.trim(), 2000);
  if (goal === "") return null;
  const lists = input.useNames ? unlockedNames(input.names.lists) : [];
  const projects = input.useNames ? unlockedNames(input.names.projects) : [];
  const target = input.target && (input.target.kind === "list" ? lists : projects).includes(cut(input.target.name.trim(), 200))
    ? { kind: input.target.kind, name: cut(input.target.name.trim(), 200) }
    : null;
  return {
    consent: true,
    lang: options.lang,
    plan: { goal, today: input.today, timeZone: cut(input.timeZone, 64), finishBy: input.finishBy, target, lists, projects },
  };
}
