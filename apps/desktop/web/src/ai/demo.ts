// The demo provider: suggestions from simple rules over the task's own words, with no network. Its keyword
// lists are texts of each language, so an Arabic task is read with Arabic words.
import type { Level, Task } from "../domain/model";
import { texts } from "../i18n/texts";
import type { AiLevel, PriorityAnswer } from "./answers";
import { dueBucket, type AiLang } from "./requests";

type DemoTask = Pick<Task, "title" | "notes" | "status" | "dueDate">;

/**
 * The notes' pieces between line breaks, full stops and semicolons, else three steps around the title.
 *
 *     demoSubtasks({ title: "Errands", notes: "Buy milk. Call Sam; Book tickets" }, { lang: "en" })
 *     // ["Buy milk", "Call Sam", "Book tickets"]
 */
export function demoSubtasks(task: Pick<Task, "title" | "notes">, options: { lang: AiLang; max?: number }): string[] {
  const max = Math.max(0, Math.floor(options.max ?? 5));
  const pieces = (task.notes ?? "")
    .split(/[\r\n.;]+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
  if (pieces.length > 0) return pieces.slice(0, max);
  const t = texts(options.lang);
  const title = task.title.trim();
  return ["ai.demo.plan", "ai.demo.do", "ai.demo.review"].map((key) => t(key, { title })).slice(0, max);
}

function keywords(lang: AiLang, key: string): string[] {
  return texts(lang)(key)
    .split(",")
    .map((word) => word.trim().toLocaleLowerCase())
    .filter((word) => word !== "");
}

/** Today's date on this machine. */
function localToday(): string {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
}

/**
 * Importance and urgency from keywords, urgency "high" for a task overdue or due today, with the reason of the
 * first rule that applies.
 */
export function demoPriority(task: DemoTask, options: { lang: AiLang; today?: string }): PriorityAnswer {
  const words = `${task.title}\n${task.notes ?? ""}`.toLocaleLowerCase();
  const has = (key: string) => keywords(options.lang, key).some((word) => words.includes(word));
  const important = has("ai.demo.keywords.important");
  const urgent = has("ai.demo.keywords.urgent");
  const low = has("ai.demo.keywords.low");
  const due = dueBucket(task, options.today ?? localToday());
  const importance: AiLevel = important ? "high" : low ? "low" : "medium";
  const urgency: AiLevel = due === "overdue" || due === "today" || urgent ? "high" : low ? "low" : "medium";
  const reason = due === "overdue" ? "overdue" : due === "today" ? "today" : important ? "important" : urgent ? "urgent" : low ? "low" : "default";
  return { importance, urgency, reason: texts(options.lang)(`ai.demo.reason.${reason}`) };
}

/** Which suggestions start picked: the first always, and of several all but the last. */
export function initialPicks(count: number): boolean[] {
  return Array.from({ length: count }, (_, i) => i === 0 || i < count - 1);
}

export type { Level };
