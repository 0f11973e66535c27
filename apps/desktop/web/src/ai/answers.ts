// The shapes of the assistant service's answers. Every answer is checked before anything reads it; one that
// does not match is a failed request. Lengths count characters (code points), as the service writes them.
import type { Level } from "../domain/model";

export type AiLevel = "low" | "medium" | "high";

export interface StatusAnswer {
  available: boolean;
  limit: number | null;
  used: number;
  resetsAt: string | null;
}

export interface PriorityAnswer {
  importance: AiLevel;
  urgency: AiLevel;
  reason: string;
}

export interface PlanProject {
  ref: string;
  name: string;
  isNew: boolean;
}

export interface PlanList {
  ref: string;
  name: string;
  isNew: boolean;
  projectRef: string | null;
}

export interface PlanTask {
  ref: string;
  title: string;
  notes: string | null;
  importance: Level;
  urgency: Level;
  due: string | null;
  start: string | null;
  estimateMinutes: number | null;
  listRef: string | null;
  parentRef: string | null;
}

export interface PlanAnswer {
  projects: PlanProject[];
  lists: PlanList[];
  tasks: PlanTask[];
}

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => v !== null && typeof v === "object" && !Array.isArray(v);
const chars = (s: string) => [...s].length;
const text = (v: unknown, min: number, max: number): v is string => typeof v === "string" && chars(v) >= min && chars(v) <= max;
const whole = (v: unknown, min = 0, max = Number.MAX_SAFE_INTEGER): v is number => typeof v === "number" && Number.isInteger(v) && v >= min && v <= max;
const orNull = <T>(check: (v: unknown) => v is T) => (v: unknown): v is T | null => v === null || check(v);
const AI_LEVELS: readonly string[] = ["low", "medium", "high"];
const PLAN_LEVELS: readonly string[] = ["none", "low", "medium", "high"];
const isLocalDate = (v: unknown): v is string => typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v) && !Number.isNaN(Date.parse(`${v}T00:00:00Z`));
const ref = (v: unknown): v is string => text(v, 1, 40);
const nullableRef = orNull(ref);

export function readStatus(v: unknown): StatusAnswer | null {
  if (!isObject(v) || typeof v.available !== "boolean" || !orNull(whole)(v.limit) || !whole(v.used)) return null;
  if (!(v.resetsAt === null || v.resetsAt === undefined || (typeof v.resetsAt === "string" && !Number.isNaN(Date.parse(v.resetsAt))))) return null;
  return { available: v.available, limit: v.limit, used: v.used, resetsAt: (v.resetsAt as string | null | undefined) ?? null };
}

/** Whether the status says the quota is used up. */
export const quotaUsedUp = (status: StatusAnswer) => status.limit !== null && status.used >= status.limit;

export function readSubtasks(v: unknown): string[] | null {
  if (!isObject(v) || !Array.isArray(v.subtasks) || v.subtasks.length > 5) return null;
  return v.subtasks.every((s) => text(s, 1, 200)) ? [...(v.subtasks as string[])] : null;
}

export function readPriority(v: unknown): PriorityAnswer | null {
  if (!isObject(v) || !AI_LEVELS.includes(v.importance as string) || !AI_LEVELS.includes(v.urgency as string) || !text(v.reason, 1, 300)) return null;
  return { importance: v.importance as AiLevel, urgency: v.urgency as AiLevel, reason: v.reason };
}

export function readSummary(v: unknown): string | null {
  return isObject(v) && text(v.summary, 1, 1200) ? v.summary : null;
}

export function readPlan(v: unknown): PlanAnswer | null {
  if (!isObject(v) || !Array.isArray(v.projects) || !Array.isArray(v.lists) || !Array.isArray(v.tasks)) return null;
  if (v.projects.length > 23 || v.lists.length > 26 || v.tasks.length > 40) return null;
  const projects: PlanProject[] = [];
  for (const p of v.projects) {
    if (!isObject(p) || !ref(p.ref) || !text(p.name, 1, 200) || typeof p.isNew !== "boolean") return null;
    projects.push({ ref: p.ref, name: p.name, isNew: p.isNew });
  }
  const lists: PlanList[] = [];
  for (const l of v.lists) {
    if (!isObject(l) || !ref(l.ref) || !text(l.name, 1, 200) || typeof l.isNew !== "boolean" || !nullableRef(l.projectRef ?? null)) return null;
    lists.push({ ref: l.ref, name: l.name, isNew: l.isNew, projectRef: (l.projectRef as string | null | undefined) ?? null });
  }
  const tasks: PlanTask[] = [];
  for (const t of v.tasks) {
    if (!isObject(t) || !ref(t.ref) || !text(t.title, 1, 200) || !orNull((n): n is string => text(n, 0, 500))(t.notes ?? null)) return null;
    if (!PLAN_LEVELS.includes(t.importance as string) || !PLAN_LEVELS.includes(t.urgency as string)) return null;
    if (!orNull(isLocalDate)(t.due ?? null) || !orNull(isLocalDate)(t.start ?? null)) return null;
    if (!orNull((n): n is number => whole(n, 1, 10080))(t.estimateMinutes ?? null)) return null;
    if (!nullableRef(t.listRef ?? null) || !nullableRef(t.parentRef ?? null)) return null;
    tasks.push({
      ref: t.ref,
      title: t.title,
      notes: (t.notes as string | null | undefined) ?? null,
      importance: t.importance as Level,
      urgency: t.urgency as Level,
      due: (t.due as string | null | undefined) ?? null,
      start: (t.start as string | null | undefined) ?? null,
      estimateMinutes: (t.estimateMinutes as number | null | undefined) ?? null,
      listRef: (t.listRef as string | null | undefined) ?? null,
      parentRef: (t.parentRef as string | null | undefined) ?? null,
    });
  }
  return { projects, lists, tasks };
}
