// The registered commands of this module set, as the command runner takes them: how each reads the window's
// snapshot, runs, and names its error toast. Rows outside the snapshot (dependencies, templates, smart lists,
// the timer) come in the command's input, read from the store by the caller.
import type { CommandResult } from "./commandResult";
import type { DataState } from "./commandState";
import type { Zone } from "./dates";
import { addSubtask, addToStickyList, createFromQuickAdd, duplicateTask, parseTyped } from "./createCommands";
import { deleteTasks, restoreTask } from "./deleteCommands";
import { linkDependency, unlinkDependency } from "./dependencies";
import type { IdGenerator } from "./ids";
import type { Dependency, Id, Instant, SmartList, Template } from "./model";
import { deleteList, deleteProject } from "./listDeletion";
import { moveTasksToList, setTaskLists } from "./listMembership";
import { assignLists, assignProjects, colourList, colourProject, createList, createProject, renameNav, reorderNav } from "./navigatorCommands";
import { deleteSmartList, duplicateSmartList, saveSmartList } from "./smartLists";
import { bulkStatus, setCompletionPolicy, setTaskStatus, toggleDone } from "./statusCommands";
import { applyTemplate, deleteTemplate, editTemplateSubtasks, saveTemplate } from "./templates";
import { addComment, bulkTags, deleteComment, editComment, editTitle, patchFields, removeAttachment, setTags, typedPatch, typedTitle, type TypedField } from "./taskEdits";
import { dropTask, menuMove } from "./treeMoves";
import { runViewMove } from "./viewMoves";
import type { JsonObject } from "./writeOps";

/** The shape of the runner's command definition (kept here so that the domain does not import the runner). */
export interface DomainCommandDef<I> {
  state(snapshot: Omit<DataState, "zone">): DataState;
  run(state: DataState, input: I, now: Instant, ids: IdGenerator): CommandResult;
  error(input: I, snapshot: Omit<DataState, "zone">): { key: string; params?: Record<string, unknown> };
  /** What the user typed, for the runner's journal. */
  typed?(input: I): TypedField[];
  /** A toast after success when there is no undo toast. */
  toast?(result: CommandResult, input: I): { key: string; params?: Record<string, unknown> } | null;
  /** What shows while the commit takes longer than a moment. */
  progress?(input: I): { key: string; params?: Record<string, unknown> } | null;
}

export interface DomainCommandOptions {
  zone?: Zone;
  /** "{name} (copy)" in the user's language. */
  copyName?: (name: string) => string;
}

const titleOf = (snapshot: Omit<DataState, "zone">, taskId: Id) => snapshot.tasks.find((t) => t.id === taskId)?.title ?? "";

/**
 * @example
 *   runner.register(domainCommandDefs({ zone: localZone, copyName: (name) => t("smart.copyName", { name }) }));
 *   await runner.run("field.status", { taskId, status: "done" });
 */
export function domainCommandDefs(options: DomainCommandOptions = {}): Record<string, DomainCommandDef<any>> {
  const state = (snapshot: Omit<DataState, "zone">): DataState => ({ ...snapshot, ...(options.zone ? { zone: options.zone } : {}) });
  const def = <I>(run: DomainCommandDef<I>["run"], error: DomainCommandDef<I>["error"]): DomainCommandDef<I> => ({ state, run, error });
  const saveFailed = (input: { taskId: Id }, snapshot: Omit<DataState, "zone">) => ({ key: "toast.saveFailed", params: { title: titleOf(snapshot, input.taskId) } });
  const structureFailed = () => ({ key: "dnd.invalidDescendant" });
  const generic = () => ({ key: "admin.err.generic" });
  const commentError = (key: string) => () => ({ key });

  const status = def(setTaskStatus, saveFailed);
  const remove = def((s, i: { taskIds: Id[]; timer?: DataState["timer"] }, now, ids) => deleteTasks({ ...s, timer: i.timer ?? null }, i, now, ids), generic);
  const deleting = (input: { taskIds: Id[] }) => ({ key: "cmd.deleting", params: { n: input.taskIds.length } });
  const withTemplates = <I extends { templates: readonly Template[] }>(run: (s: DataState, i: I, now: Instant, ids: IdGenerator) => CommandResult) =>
    (s: DataState, i: I, now: Instant, ids: IdGenerator) => run({ ...s, templates: i.templates }, i, now, ids);
  const withSmartLists = <I extends { smartLists: readonly SmartList[] }>(run: (s: DataState, i: I, now: Instant, ids: IdGenerator) => CommandResult) =>
    (s: DataState, i: I, now: Instant, ids: IdGenerator) => run({ ...s, smartLists: i.smartLists }, i, now, ids);
  const move = (variant: "up" | "down" | "indent" | "outdent", error: (input: { taskId: Id }, snapshot: Omit<DataState, "zone">) => { key: string; params?: Record<string, unknown> }) =>
    def((s, i: { taskId: Id; listId: Id }, now, ids) => menuMove(s, { ...i, move: variant }, now, ids), error);
  const reorder = (error: typeof saveFailed) =>
    def((s, i: { taskId: Id; listId: Id; direction: "up" | "down" }, now, ids) => menuMove(s, { taskId: i.taskId, listId: i.listId, move: i.direction }, now, ids), error);

  return {
    "createTaskFromQuickAdd": def(createFromQuickAdd, () => ({ key: "qa.addFailed" })),
    "task.duplicate": def(duplicateTask, generic),
    "field.status": status,
    "sticky.setStatus": status,
    "sub.setStatus": status,
    "view.toggleDone": def(toggleDone, saveFailed),
    "sub.policy": def(setCompletionPolicy, saveFailed),
    "bulk.status": def(bulkStatus, generic),
    "bulk.delete": { ...remove, progress: deleting },
    "task.delete": { ...remove, progress: deleting },
    "sub.delete": def((s, i: { taskId: Id }, now, ids) => deleteTasks(s, { taskIds: [i.taskId] }, now, ids), saveFailed),
    "task.restore": def((s, i: { taskId: Id }) => restoreTask(s, i), saveFailed),
    "field.lists": def(setTaskLists, saveFailed),
    "task.move": def(
      (s, i: { taskIds: Id[]; toListId: Id; keepCurrent?: boolean }, now, ids) =>
        moveTasksToList(s, { taskIds: i.taskIds, toListId: i.toListId, mode: i.keepCurrent ? "keepCurrent" : "replace" }, now, ids),
      generic,
    ),
    "list.dropTask": def(
      (s, i: { taskId: Id; fromListId: Id; toListId: Id; keep: boolean }, now, ids) =>
        moveTasksToList(s, { taskIds: [i.taskId], fromListId: i.fromListId, toListId: i.toListId, mode: i.keep ? "keepCurrent" : "move" }, now, ids),
      saveFailed,
    ),
    "task.edit": { ...def(editTitle, saveFailed), typed: typedTitle },
    "field.patch": { ...def(patchFields, saveFailed), typed: typedPatch },
    "field.tags": def(setTags, saveFailed),
    "bulk.tags": def(bulkTags, generic),
    "comment.add": def(addComment, commentError("errors.commentAdd")),
    "comment.edit": def(editComment, commentError("errors.commentSave")),
    "comment.delete": def(deleteComment, commentError("errors.commentDelete")),
    "attachment.remove": def(removeAttachment, generic),
    "sub.add": def(addSubtask, () => ({ key: "qa.addFailed" })),
    // The failure names the task by its parsed title; the typed text stays in the note's field.
    "sticky.add": def(addToStickyList, (input: { text: string; literal?: readonly string[] | boolean }) => ({
      key: "win.addFailed",
      params: { title: parseTyped({}, input, new Date().toISOString()).title },
    })),
    "list.create": { ...def(createList, generic), toast: (_result, input: { name: string }) => ({ key: "toast.listCreated", params: { name: input.name.trim() } }) },
    "list.colour": def(colourList, generic),
    "project.colour": def(colourProject, generic),
    "list.assignProjects": def(assignProjects, generic),
    "project.assignLists": def(assignLists, generic),
    "project.create": def(createProject, generic),
    "list.rename": def((s, i: { id: Id; name: string }) => renameNav(s, { kind: "list", ...i }), generic),
    "project.rename": def((s, i: { id: Id; name: string }) => renameNav(s, { kind: "project", ...i }), generic),
    "nav.reorder": def((s, i: Parameters<typeof reorderNav>[1]) => reorderNav(s, i), generic),
    "list.delete": def(deleteList, generic),
    "project.delete": def(deleteProject, generic),
    "view.drop": def(dropTask, saveFailed),
    "view.move": def(runViewMove, saveFailed),
    "sub.drop": def(dropTask, structureFailed),
    "sticky.drop": def(dropTask, structureFailed),
    "sub.indent": move("indent", structureFailed),
    "sticky.indent": move("indent", structureFailed),
    "sub.outdent": move("outdent", saveFailed),
    "sticky.outdent": move("outdent", saveFailed),
    "sub.reorder": reorder(saveFailed),
    "sticky.reorder": reorder(saveFailed),
    // The dialog checks the pair first, so a failed link is nearly always a cycle that appeared meanwhile.
    "dependency.link": def(linkDependency, () => ({ key: "dep.cycle" })),
    "dependency.unlink": def(
      (s, i: { id?: Id; predecessorId?: Id; successorId?: Id; dependencies: readonly Dependency[] }, now, ids) => unlinkDependency(s, i, now, ids),
      generic,
    ),
    "template.save": def(withTemplates((s, i: { taskId: Id; name: string; templates: readonly Template[] }, now, ids) => saveTemplate(s, i, now, ids)), () => ({ key: "tplSave.nameError" })),
    "template.apply": def(withTemplates((s, i: { templateId: Id; listId: Id; from: "list" | "page"; templates: readonly Template[] }, now, ids) => applyTemplate(s, i, now, ids)), () => ({ key: "qa.addFailed" })),
    "template.rename": def(withTemplates((s, i: { templateId: Id; name: string; templates: readonly Template[] }) => renameNav(s, { kind: "template", id: i.templateId, name: i.name })), () => ({ key: "save.failed" })),
    "template.delete": def(withTemplates((s, i: { templateId: Id; templates: readonly Template[] }, now) => deleteTemplate(s, i, now)), () => ({ key: "save.failed" })),
    "template.editSubtasks": def(withTemplates((s, i: { templateId: Id; children: string[]; templates: readonly Template[] }) => editTemplateSubtasks(s, i)), () => ({ key: "save.failed" })),
    "smart.save": def(withSmartLists((s, i: { id?: Id | null; name: string; rules: JsonObject; smartLists: readonly SmartList[] }, now, ids) => saveSmartList(s, i, now, ids)), generic),
    "smart.rename": def(withSmartLists((s, i: { id: Id; name: string; smartLists: readonly SmartList[] }) => renameNav(s, { kind: "smartList", id: i.id, name: i.name })), generic),
    "smart.reorder": def(withSmartLists((s, i: Parameters<typeof reorderNav>[1] & { smartLists: readonly SmartList[] }) => reorderNav(s, { ...i, kind: "smartList" })), generic),
    "smart.delete": def(withSmartLists((s, i: { id: Id; smartLists: readonly SmartList[] }, now) => deleteSmartList(s, i, now)), generic),
    "smart.duplicate": def(
      withSmartLists((s, i: { id: Id; smartLists: readonly SmartList[] }, now, ids) =>
        duplicateSmartList(s, { id: i.id, copyName: options.copyName ?? ((name) => `${name} (copy)`) }, now, ids),
      ),
      generic,
    ),
  };
}
