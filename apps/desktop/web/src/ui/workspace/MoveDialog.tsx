// "Move “{title}”" (or "Move {n} tasks"): a searchable choice of the list the tasks should live in, the shown
// list marked "Current", and whether to keep them in their current lists too. The move runs "task.move"; its
// outcome toast ("Moved “{title}” to {list}") comes with Undo from the command.
import { createMemo, createSignal, For, Show } from "solid-js";
import type { Id } from "../../domain/model";
import { canWrite, roleOfList, type ReadModel } from "../../domain/readModel";
import { normaliseQuery } from "../../domain/taskQueries";
import { Dialog } from "../layers/Dialog";
import { DialogActions } from "../layers/DialogActions";
import { useTranslator } from "../translatorContext";

export interface MoveDialogProps {
  model: ReadModel;
  taskIds: readonly Id[];
  /** The title of a single task; null for several. */
  title: string | null;
  /** The shown list, marked "Current"; null on "All lists" and smart lists. */
  currentListId: Id | null;
  run: (name: string, input: unknown) => Promise<boolean>;
  onDone: () => void;
  onClose: () => void;
}

export function MoveDialog(props: MoveDialogProps) {
  const tr = useTranslator();
  const [query, setQuery] = createSignal("");
  const [keep, setKeep] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const lists = createMemo(() =>
    props.model.lists.filter((entry) => !entry.hidden && canWrite(roleOfList(props.model.access.shares, props.model.projectsOfList, entry.list.id))).map((entry) => entry.list),
  );
  const shown = () => {
    const q = normaliseQuery(query());
    return q === "" ? lists() : lists().filter((list) => normaliseQuery(list.title).includes(q));
  };
  const firstOther = () => shown().find((list) => list.id !== props.currentListId)?.id ?? null;
  const [picked, setPicked] = createSignal<Id | null>(null);
  const target = () => {
    const id = picked();
    return id !== null && shown().some((list) => list.id === id) ? id : firstOther();
  };
  const targetTitle = () => lists().find((list) => list.id === target())?.title ?? "";
  const move = async () => {
    const to = target();
    if (to === null || busy()) return;
    setBusy(true);
    const ok = await props.run("task.move", { taskIds: [...props.taskIds], toListId: to, keepCurrent: keep() });
    setBusy(false);
    if (ok) props.onDone();
  };
  const single = () => props.title !== null;
  return (
    <Dialog
      titleKey={single() ? "move.title" : "move.titleN"}
      titleParams={single() ? { title: tr().U(props.title!) } : { n: props.taskIds.length }}
      size="sm"
      busy={busy}
      onClose={() => props.onClose()}
      footer={
        <DialogActions busy={busy()} cancel={tr().tt("common.cancel")} onCancel={() => props.onClose()} action="confirm-move" label={tr().tt("move.to", { list: tr().U(targetTitle()) })} disabled={target() === null} onAction={() => void move()} />
      }
    >
      <Show when={single()}>
        <p class="field-hint">{tr().tt("move.hint")}</p>
      </Show>
      <input type="search" class="input" data-move-search placeholder={tr().tt("editor.searchLists")} aria-label={tr().tt("editor.searchLists")} value={query()} onInput={(event) => setQuery(event.currentTarget.value)} />
      <ul class="picker-list" role="listbox" aria-label={tr().tt("editor.lists")}>
        <For each={shown()}>
          {(list) => (
            <li
              class="picker-list__item"
              role="option"
              tabIndex={target() === list.id ? 0 : -1}
              data-move-list={list.id}
              aria-selected={target() === list.id}
              aria-disabled={list.id === props.currentListId ? "true" : undefined}
              onClick={() => list.id !== props.currentListId && setPicked(list.id)}
              onKeyDown={(event) => event.key === "Enter" && (event.preventDefault(), list.id !== props.currentListId ? (setPicked(list.id), void move()) : undefined)}
            >
              <span class="dot" data-colour={list.color ?? "gray"} />
              <bdi dir="auto">{list.title}</bdi>
              <Show when={list.id === props.currentListId}>
                <span class="picker-list__mark">{tr().tt("move.current")}</span>
              </Show>
            </li>
          )}
        </For>
      </ul>
      <label class="field-check">
        <input type="checkbox" class="check" data-move-keep checked={keep()} onChange={(event) => setKeep(event.currentTarget.checked)} />
        <span>{tr().tt(single() ? "move.keep" : "move.keepN")}</span>
      </label>
      <p class="field-hint">{tr().tt("move.keepHint")}</p>
    </Dialog>
  );
}
