// Focus that stays with the user when rows change: a row that leaves a task tree (done, deleted, moved) while
// one of its controls has focus hands the focus to the row that takes its place, else to the row before it,
// the same control of that row when it has one.
import { createEffect, on, onCleanup, onMount, type Accessor } from "solid-js";

/** The row controls focus can land on, most specific first. */
const ROW_CONTROLS = [".task-row__check", ".task-row__select", "[data-task-title]", "[data-row-actions]"] as const;

/**
 * Watches the tree element `tree` whose rows are `ids`, in screen order.
 *
 *     keepRowFocus(() => list, () => openRows().map((entry) => entry.row.task.id));
 */
export function keepRowFocus(tree: () => HTMLElement | undefined, ids: Accessor<readonly string[]>): void {
  let focused: { id: string; control: string | null } | null = null;
  const onFocusIn = (event: FocusEvent) => {
    const target = event.target instanceof Element ? event.target : null;
    const row = target?.closest<HTMLElement>(".task-row[data-task-id]");
    if (!target || !row || !tree()?.contains(row)) return;
    focused = { id: row.dataset.taskId!, control: ROW_CONTROLS.find((selector) => target.matches(selector)) ?? null };
  };
  // Focus that moves elsewhere on purpose is no longer the row's to hand on; focus lost with a removed element
  // (or with the window) names no new target.
  const onFocusOut = (event: FocusEvent) => {
    const from = event.target instanceof Node ? event.target : null;
    const next = event.relatedTarget instanceof Node ? event.relatedTarget : null;
    const list = tree();
    if (list && from && list.contains(from) && next && !list.contains(next)) focused = null;
  };
  // Listened to on the document: the tree is drawn only once the view has data, after this view mounts.
  onMount(() => {
    document.addEventListener("focusin", onFocusIn);
    document.addEventListener("focusout", onFocusOut);
    onCleanup(() => {
      document.removeEventListener("focusin", onFocusIn);
      document.removeEventListener("focusout", onFocusOut);
    });
  });
  createEffect(
    on(ids, (now, before) => {
      const element = tree();
      if (!element || !before || !focused || now.includes(focused.id)) return;
      const active = element.ownerDocument.activeElement;
      if (active && active !== element.ownerDocument.body) return;
      const index = before.indexOf(focused.id);
      if (index < 0) return;
      const kept = new Set(now);
      const next = before.slice(index + 1).find((id) => kept.has(id)) ?? before.slice(0, index).reverse().find((id) => kept.has(id));
      const row = next === undefined ? null : element.querySelector<HTMLElement>(`.task-row[data-task-id="${CSS.escape(next)}"]`);
      if (!row) return;
      const target = (focused.control ? row.querySelector<HTMLElement>(`${focused.control}:not(:disabled)`) : null) ?? row.querySelector<HTMLElement>("[data-task-title]");
      target?.focus();
    }),
  );
}
