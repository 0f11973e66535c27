// Where the focus goes when the editor opens and closes: in, to the title field (or the panel's first
// control); back, to the row that opened it, found again by its task id when the rows were drawn anew.
export interface FocusOrigin {
  readonly element: HTMLElement | null;
  readonly taskId: string | null;
}

/** Remembers the element that had the focus before the editor opened. */
export function focusOrigin(doc: Document = document): FocusOrigin {
  const active = doc.activeElement instanceof HTMLElement && doc.activeElement !== doc.body ? doc.activeElement : null;
  return { element: active, taskId: active?.closest<HTMLElement>("[data-task-id]")?.dataset.taskId ?? null };
}

/** Gives the focus back to where the editor was opened from; true when something took it. */
export function restoreFocus(origin: FocusOrigin, doc: Document = document): boolean {
  if (origin.element?.isConnected) {
    origin.element.focus();
    return doc.activeElement === origin.element;
  }
  if (origin.taskId === null) return false;
  const row = [...doc.querySelectorAll<HTMLElement>("[data-task-id]")].find((element) => element.dataset.taskId === origin.taskId);
  const target = row?.querySelector<HTMLElement>("[data-task-title]") ?? row ?? null;
  target?.focus();
  return target !== null && doc.activeElement === target;
}

/** Focuses the editor's title field, else its first enabled control. */
export function focusInto(panel: HTMLElement): void {
  const target = panel.querySelector<HTMLElement>("[data-field=title]:not([readonly])") ?? panel.querySelector<HTMLElement>("button:not([disabled]), input:not([disabled]), textarea, select, [tabindex='0']");
  target?.focus();
}
