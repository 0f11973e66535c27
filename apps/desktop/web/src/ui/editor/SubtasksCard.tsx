// The editor's Sub-tasks card: progress, the sub-tasks with their done checks, and "Add a sub-task".
import { createSignal, For, Show } from "solid-js";
import type { Task } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import { useTranslator } from "../translatorContext";

export interface SubtasksCardProps {
  task: Task;
  model: ReadModel;
  writable: boolean;
  run: (name: string, input: unknown) => Promise<boolean>;
  open: (taskId: string) => void;
}

export function SubtasksCard(props: SubtasksCardProps) {
  const tr = useTranslator();
  const [text, setText] = createSignal("");
  const children = () =>
    props.model.tasks
      .filter((row) => row.task.parentId === props.task.id && row.task.deletedAt === null)
      .map((row) => row.task)
      .sort((a, b) => a.order - b.order);
  const done = () => children().filter((child) => child.status === "done").length;
  const add = async () => {
    const title = text().trim();
    if (!title) return;
    if (await props.run("sub.add", { parentId: props.task.id, title })) setText("");
  };
  return (
    <section class="card" id="editor-card-subtasks" aria-labelledby="editor-subtasks">
      <h3 id="editor-subtasks" class="card__title" tabIndex={-1}>
        {tr().tt("editor.subtasks")}
      </h3>
      <Show when={children().length > 0} fallback={<p class="field-hint">{tr().tt("editor.subHint")}</p>}>
        <p class="field-hint" data-sub-progress>
          {tr().tt("editor.subDone", { done: done(), total: children().length })}
        </p>
        <ul class="plain-list">
          <For each={children()}>
            {(child) => (
              <li class="sub-row" data-task-id={child.id}>
                <input
                  type="checkbox"
                  class="check"
                  checked={child.status === "done"}
                  disabled={!props.writable}
                  aria-label={tr().tt("task.toggleDone", { title: tr().U(child.title) })}
                  onChange={(event) => {
                    event.currentTarget.checked = child.status === "done";
                    void props.run("sub.setStatus", { taskId: child.id, status: child.status === "done" ? "todo" : "done" });
                  }}
                />
                <button type="button" class="btn btn--link" data-task-title onClick={() => props.open(child.id)}>
                  <bdi dir="auto">{child.title}</bdi>
                </button>
              </li>
            )}
          </For>
        </ul>
      </Show>
      <Show when={props.writable}>
        <input
          class="input"
          data-field="newSubtask"
          placeholder={tr().tt("editor.addSub")}
          aria-label={tr().tt("editor.addSub")}
          value={text()}
          onInput={(event) => setText(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key !== "Enter") return;
            event.preventDefault();
            void add();
          }}
        />
      </Show>
    </section>
  );
}
