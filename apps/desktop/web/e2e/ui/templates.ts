// Templates in memory for the shell's page tests: the template commands change the rows, a delete offers its
// undo as the runner does, and Ctrl+Z (the data's undo) brings the last deleted template back.
import { createSignal } from "solid-js";
import type { Template } from "../../src/domain/model";
import type { RunResult } from "../../src/runner/commandRunner";
import type { Feedback } from "../../src/ui/feedback/feedback";
import type { TemplateStore } from "../../src/ui/templates/templateStore";
import type { WorkspaceData } from "../../src/ui/workspace/workspaceData";

const node = (title: string, children: string[] = []): Record<string, unknown> => ({ title, notes: null, tagNames: [], importance: "none", urgency: "none", effort: 0, estimateSeconds: null, autoComplete: true, recurrence: null, reminderOffsetMin: null, startOffsetDays: null, dueOffsetDays: null, dueTime: null, children: children.map((c) => node(c)) });

/** Adds a template's task and its sub-tasks to a list; answers the new root's id. */
export type AddTree = (listId: string, title: string, children: readonly string[]) => string;

export function memoryTemplates(rows: [string, string, string[]][], data: WorkspaceData, calls: { name: string; input: unknown; at: number }[], feedback: () => Feedback, addTree?: AddTree) {
  const [all, setAll] = createSignal<Template[]>(
    rows.map(([id, name, children], sortOrder) => ({ id, name, payload: { v: 1, root: node(name, children) } as never, sortOrder, isSample: false, createdAt: "2026-01-01T00:00:00.000Z", updatedAt: "2026-01-01T00:00:00.000Z", deletedAt: null })),
  );
  const patch = (id: string, change: Partial<Template>) => setAll(all().map((t) => (t.id === id ? { ...t, ...change } : t)));
  const undoStack: string[] = [];
  const undo = async () => {
    calls.push({ name: "undo", input: null, at: performance.now() });
    const id = undoStack.pop();
    if (!id) return { ok: false as const, reason: "empty" as const };
    patch(id, { deletedAt: null });
    return { ok: true as const, applied: 1 };
  };
  const store: TemplateStore = {
    templates: () => all().filter((t) => t.deletedAt === null),
    state: () => "ready",
    reload: async () => undefined,
    dispose: () => undefined,
  };
  const base = data.run.bind(data);
  const run = async (name: string, input: unknown): Promise<RunResult> => {
    if (!name.startsWith("template.")) return base(name, input);
    const { templates: _shown, ...args } = input as { templates?: unknown; templateId: string; name?: string; children?: string[] };
    calls.push({ name, input: args, at: performance.now() });
    const template = all().find((t) => t.id === args.templateId);
    if (name === "template.delete" && template) {
      patch(template.id, { deletedAt: "2026-12-15T00:00:00.000Z" });
      undoStack.push(template.id);
      feedback().undoToast({ key: "tpl.deleted", params: { name: { user: template.name } }, undo: () => void undo() });
    }
    if (name === "template.rename" && template) patch(template.id, { name: args.name! });
    if (name === "template.editSubtasks" && template) patch(template.id, { payload: { v: 1, root: node(template.name, args.children) } as never });
    const root = template?.payload.root as { title: string; children: { title: string }[] } | undefined;
    const rootId = name === "template.apply" && root && addTree ? addTree((input as { listId: string }).listId, root.title, root.children.map((child) => child.title)) : "t0";
    return { ok: true, slot: null, result: { writes: [], events: [], consequences: { rootId } } } as RunResult;
  };
  return { store, run, undo };
}
