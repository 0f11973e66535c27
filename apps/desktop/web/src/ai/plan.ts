// A plan answer turned into the draft the user reviews and "ai.savePlan" writes. A list or project the answer
// calls existing stays existing only when its name was among the unlocked names sent and a live row has it;
// otherwise it is made new, so a plan never writes into a locked or unsent list.
import type { Id } from "../domain/model";
import type { PlanAnswer } from "./answers";
import type { PlanDraft } from "./commands";

export interface NamedRow {
  id: Id;
  name: string;
}

export function draftOf(answer: PlanAnswer, sent: { lists: readonly string[]; projects: readonly string[] }, live: { lists: readonly NamedRow[]; projects: readonly NamedRow[] }): PlanDraft {
  const existing = (name: string, names: readonly string[], rows: readonly NamedRow[]) => (names.includes(name.trim()) ? rows.find((r) => r.name.trim() === name.trim()) ?? null : null);
  const projectIds = new Map<string, Id>();
  const projects: PlanDraft["projects"] = [];
  for (const p of answer.projects) {
    const found = p.isNew ? null : existing(p.name, sent.projects, live.projects);
    if (found) projectIds.set(p.ref, found.id);
    else projects.push({ key: p.ref, name: p.name });
  }
  const lists: PlanDraft["lists"] = answer.lists.map((l) => {
    const found = l.isNew ? null : existing(l.name, sent.lists, live.lists);
    if (found) return { key: l.ref, id: found.id };
    const projectId = l.projectRef ? projectIds.get(l.projectRef) : undefined;
    const projectKey = l.projectRef && projects.some((p) => p.key === l.projectRef) ? l.projectRef : null;
    return { key: l.ref, name: l.name, projectKey, projectId: projectId ?? null };
  });
  const tasks: PlanDraft["tasks"] = answer.tasks.map((t) => ({
    key: t.ref,
    title: t.title,
    notes: t.notes,
    importance: t.importance,
    urgency: t.urgency,
    due: t.due,
    start: t.start,
    estimateMinutes: t.estimateMinutes,
    listKey: t.listRef,
    parentKey: t.parentRef,
  }));
  return { projects, lists, tasks };
}

/** The draft without a task and everything below it. */
export function withoutTask(draft: PlanDraft, key: string): PlanDraft {
  const gone = new Set([key]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const t of draft.tasks)
      if (t.parentKey && gone.has(t.parentKey) && !gone.has(t.key)) {
        gone.add(t.key);
        grew = true;
      }
  }
  return { ...draft, tasks: draft.tasks.filter((t) => !gone.has(t.key)) };
}
