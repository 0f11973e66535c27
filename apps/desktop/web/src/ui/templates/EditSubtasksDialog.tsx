// "Edit sub-tasks of “{template}”": the template's sub-tasks as titles to add, reorder and remove. Save writes
// the titles (a child whose title stays keeps its settings); Cancel drops the changes.
import { createSignal, Index } from "solid-js";
import type { Template } from "../../domain/model";
import { readTemplatePayload } from "../../domain/templates";
import { Dialog } from "../layers/Dialog";
import { useTranslator } from "../translatorContext";

export function EditSubtasksDialog(props: { template: Template; save(children: string[]): Promise<boolean>; onClose(): void }) {
  const tr = useTranslator();
  const initial = readTemplatePayload(props.template.payload)?.root.children.map((child) => child.title) ?? [];
  // Rows are drawn by position: typing changes a title in place and keeps the field and its focus.
  const [rows, setRows] = createSignal(initial.map((title) => ({ title })));
  const [busy, setBusy] = createSignal(false);
  const [announcement, setAnnouncement] = createSignal("");
  let list!: HTMLOListElement;

  const move = (index: number, by: -1 | 1) => {
    const all = [...rows()];
    const to = index + by;
    if (to < 0 || to >= all.length) return;
    [all[index], all[to]] = [all[to]!, all[index]!];
    setRows(all);
    setAnnouncement(tr().tt("tpl.edit.position", { name: { user: all[to]!.title }, pos: to + 1, total: all.length }));
    queueMicrotask(() => list.querySelectorAll<HTMLElement>(`[data-action='${by < 0 ? "subtask-up" : "subtask-down"}']`)[to]?.focus());
  };
  const save = async () => {
    if (busy()) return;
    setBusy(true);
    const ok = await props.save(rows().map((row) => row.title));
    setBusy(false);
    if (ok) props.onClose();
  };

  return (
    <Dialog
      titleKey="tpl.edit.title"
      titleParams={{ template: { user: props.template.name } }}
      size="md"
      busy={busy}
      onClose={() => props.onClose()}
      footer={
        <>
          <button type="button" class="btn" data-action="cancel" onClick={() => props.onClose()}>
            {tr().tt("tpl.edit.cancel")}
          </button>
          <button type="button" class="btn btn--primary" data-action="subtasks-save" disabled={busy()} onClick={() => void save()}>
            {tr().tt("tpl.edit.save")}
          </button>
        </>
      }
    >
      <ol ref={list} class="subtask-editor" data-subtask-editor>
        <Index each={rows()}>
          {(row, index) => (
            <li class="subtask-editor__row" data-subtask={index}>
              <input
                class="input"
                data-field="subtask-title"
                aria-label={tr().tt("tpl.edit.position", { name: { user: row().title }, pos: index + 1, total: rows().length })}
                value={row().title}
                maxLength={500}
                onInput={(event) => setRows(rows().map((r, i) => (i === index ? { title: event.currentTarget.value } : r)))}
              />
              <button type="button" class="btn btn--ghost" data-action="subtask-up" disabled={index === 0} onClick={() => move(index, -1)}>
                {tr().tt("tpl.edit.up")}
              </button>
              <button type="button" class="btn btn--ghost" data-action="subtask-down" disabled={index === rows().length - 1} onClick={() => move(index, 1)}>
                {tr().tt("tpl.edit.down")}
              </button>
              <button type="button" class="btn btn--ghost" data-action="subtask-remove" onClick={() => setRows(rows().filter((_r, i) => i !== index))}>
                {tr().tt("tpl.edit.remove")}
              </button>
            </li>
          )}
        </Index>
      </ol>
      <button
        type="button"
        class="btn"
        data-action="subtask-add"
        onClick={() => {
          setRows([...rows(), { title: "" }]);
          queueMicrotask(() => [...list.querySelectorAll<HTMLInputElement>("[data-field='subtask-title']")].at(-1)?.focus());
        }}
      >
        {tr().tt("tpl.edit.add")}
      </button>
      <div class="visually-hidden" aria-live="polite">
        {announcement()}
      </div>
    </Dialog>
  );
}
