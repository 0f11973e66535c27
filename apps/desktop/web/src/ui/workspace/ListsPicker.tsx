// "Add to lists": the lists a top-level task lives in, checked. Checking a list adds the task to it, unchecking
// takes it out ("field.lists"); the last list stays checked, marked "Required", since a task lives somewhere.
import { createSignal, For, Show } from "solid-js";
import type { Id } from "../../domain/model";
import { canWrite, roleOfList, type ReadModel } from "../../domain/readModel";
import { normaliseQuery } from "../../domain/taskQueries";
import type { Feedback } from "../feedback/feedback";
import { Dialog } from "../layers/Dialog";
import { useTranslator } from "../translatorContext";

export interface ListsPickerProps {
  model: ReadModel;
  taskId: Id;
  run: (name: string, input: unknown) => Promise<boolean>;
  feedback: Feedback;
  onClose: () => void;
}

export function ListsPicker(props: ListsPickerProps) {
  const tr = useTranslator();
  const [query, setQuery] = createSignal("");
  const [busy, setBusy] = createSignal(false);
  const current = () => props.model.access.rows.get(props.taskId)?.listIds ?? [];
  const lists = () => {
    const q = normaliseQuery(query());
    return props.model.lists
      .filter((entry) => !entry.hidden && (current().includes(entry.list.id) || canWrite(roleOfList(props.model.access.shares, props.model.projectsOfList, entry.list.id))))
      .map((entry) => entry.list)
      .filter((list) => q === "" || normaliseQuery(list.title).includes(q));
  };
  const toggle = async (listId: Id, title: string) => {
    const on = current().includes(listId);
    if (busy() || (on && current().length === 1)) return;
    const next = on ? current().filter((id) => id !== listId) : [...current(), listId];
    setBusy(true);
    const ok = await props.run("field.lists", { taskId: props.taskId, listIds: next });
    setBusy(false);
    if (ok) props.feedback.announce(tr().tt(on ? "toast.removedFrom" : "toast.addedTo", { list: title }));
  };
  return (
    <Dialog titleKey="task.addToLists" size="sm" onClose={() => props.onClose()} footer={<button type="button" class="btn" onClick={() => props.onClose()}>{tr().tt("common.done")}</button>}>
      <input type="search" class="input" data-lists-search placeholder={tr().tt("editor.searchLists")} aria-label={tr().tt("editor.searchLists")} value={query()} onInput={(event) => setQuery(event.currentTarget.value)} />
      <ul class="picker-list" aria-label={tr().tt("editor.lists")}>
        <For each={lists()}>
          {(list) => {
            const on = () => current().includes(list.id);
            const required = () => on() && current().length === 1;
            return (
              <li class="picker-list__item">
                <label class="field-check">
                  <input
                    type="checkbox"
                    class="check"
                    data-pick-list={list.id}
                    checked={on()}
                    aria-disabled={required() ? "true" : undefined}
                    aria-description={required() ? tr().tt("editor.requiredTip") : undefined}
                    onChange={(event) => {
                      event.currentTarget.checked = on();
                      void toggle(list.id, list.title);
                    }}
                  />
                  <span class="dot" data-colour={list.color ?? "gray"} />
                  <bdi dir="auto">{list.title}</bdi>
                </label>
                <Show when={required()}>
                  <span class="picker-list__mark" title={tr().tt("editor.requiredTip")}>
                    {tr().tt("editor.required")}
                  </span>
                </Show>
              </li>
            );
          }}
        </For>
      </ul>
    </Dialog>
  );
}
