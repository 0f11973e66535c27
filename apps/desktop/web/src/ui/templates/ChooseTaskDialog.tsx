// "Choose a task": the visible tasks, narrowed by "Search tasks"; choosing one opens the save dialog.
import { createSignal, For } from "solid-js";
import type { ReadModel } from "../../domain/readModel";
import { Dialog } from "../layers/Dialog";
import { useTranslator } from "../translatorContext";

const SHOWN = 50;

export function ChooseTaskDialog(props: { model: ReadModel; onChoose(taskId: string): void; onClose(): void }) {
  const tr = useTranslator();
  const [query, setQuery] = createSignal("");
  const found = () => {
    const q = query().trim().toLocaleLowerCase();
    return props.model.tasks.filter((row) => row.visibility === "visible" && row.task.status !== "done" && (q === "" || row.task.title.toLocaleLowerCase().includes(q))).slice(0, SHOWN);
  };
  return (
    <Dialog titleKey="tpl.choose" size="md" onClose={() => props.onClose()}>
      <input class="input" type="search" data-field="choose-task-search" aria-label={tr().tt("tpl.search")} placeholder={tr().tt("tpl.search")} value={query()} maxLength={200} onInput={(event) => setQuery(event.currentTarget.value)} />
      <ul class="choose-task" role="listbox" aria-label={tr().tt("tpl.choose")}>
        <For each={found()}>
          {(row) => (
            <li role="option" aria-selected="false">
              <button type="button" class="choose-task__item" data-choose-task={row.task.id} dir="auto" onClick={() => props.onChoose(row.task.id)}>
                {row.task.title}
              </button>
            </li>
          )}
        </For>
      </ul>
    </Dialog>
  );
}
