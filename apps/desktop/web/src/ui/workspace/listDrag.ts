// What the list page tells the drag engine: its rows (in screen order) and the lists of the lists column are
// the targets; a row cannot go into its own sub-tree, a task cannot go onto a list the user only views, and a
// sub-task stays in its parent's lists. Drops inside the list run "view.drop", onto a list "list.dropTask".
import type { Id } from "../../domain/model";
import { canWrite, roleOfList, type ReadModel, type TaskRow as Row } from "../../domain/readModel";
import type { DragView, DropTarget } from "../dnd/dragEngine";

export interface ListDragDeps {
  model(): ReadModel;
  /** The list shown ("all" for every list). */
  listId(): Id;
  /** The rows on screen, in order, with their depth. */
  rows(): readonly { row: Row; depth: number }[];
  run(name: string, input: unknown): void;
  scroller(): HTMLElement | null;
}

/** The element that scrolls `element` (itself or its nearest scrolling ancestor). */
export function scrollingAncestor(element: HTMLElement | null | undefined): HTMLElement | null {
  for (let at = element ?? null; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && at.scrollHeight > at.clientHeight) return at;
  }
  return (document.scrollingElement as HTMLElement | null) ?? null;
}

export function listDragView(deps: ListDragDeps): DragView {
  const isInside = (id: Id, ancestorId: Id) => {
    const rows = deps.model().access.rows;
    for (let at = rows.get(id)?.task ?? null; at; at = at.parentId ? (rows.get(at.parentId)?.task ?? null) : null) if (at.id === ancestorId) return true;
    return false;
  };
  return {
    targetOf(element) {
      const id = element.dataset.dropId;
      const kind = element.dataset.dropKind;
      if (!id || (kind !== "row" && kind !== "list")) return null;
      return { id, kind, nesting: kind === "row" } satisfies DropTarget;
    },
    canDrop(source, target) {
      const row = deps.model().access.rows.get(source.id);
      if (!row) return "dnd.ownSubtask";
      if (target.kind === "row") return isInside(target.id, source.id) ? "dnd.ownSubtask" : null;
      const model = deps.model();
      const list = model.lists.find((entry) => entry.list.id === target.id);
      if (!list || !canWrite(roleOfList(model.access.shares, model.projectsOfList, target.id))) return "dnd.viewOnly";
      if (row.task.parentId !== null) return "dnd.subtaskLists";
      return null;
    },
    onDrop(drop) {
      if (drop.target.kind === "row") {
        deps.run("view.drop", { taskId: drop.source.id, listId: deps.listId(), targetId: drop.target.id, zone: drop.position });
        return;
      }
      const row = deps.model().access.rows.get(drop.source.id);
      const from = deps.listId() !== "all" ? deps.listId() : (row?.listIds[0] ?? row?.task.listId ?? "");
      deps.run("list.dropTask", { taskId: drop.source.id, fromListId: from, toListId: drop.target.id, keep: drop.copy });
    },
    rows: () => deps.rows().map(({ row, depth }) => ({ id: row.task.id, depth, parentId: row.task.parentId, title: row.task.title })),
    scroller: deps.scroller,
  };
}
