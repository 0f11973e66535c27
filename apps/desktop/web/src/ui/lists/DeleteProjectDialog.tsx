// "Delete project “{name}”?": the choice between keeping its lists and deleting them too (offered only when some
// list is in this project alone), every consequence of each, then the deletion with a confirmation made from
// the same rows, so the command refuses when anything changed meanwhile. Shares this user owns of the project,
// or of its lists that go with it, are named in a warning and stopped first.
import { createSignal, For, Show } from "solid-js";
import { confirmDeletion } from "../../domain/listDeletion";
import type { Id } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import { Dialog } from "../layers/Dialog";
import { DialogFooter } from "../layers/DialogFooter";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import { stateOfModel } from "../workspace/DeleteListDialog";
import { projectDeletion } from "./columnModel";
import type { SharingShell } from "../../sharing/shell";
import { createSharedWith, ownedShares, peopleList, stopSharesBeforeDelete, type OwnedShare } from "../sharing/shareDeletion";

export interface DeleteProjectDialogProps {
  projectId: Id;
  model: ReadModel;
  run(name: string, input: unknown): Promise<boolean>;
  /** After the project is gone, with the lists that went with it. */
  onDeleted(deletedListIds: readonly Id[]): void;
  onClose(): void;
  /** The window's sharing; without it a project or list this user shares is not deleted. */
  sharing?: SharingShell | undefined;
}

export function DeleteProjectDialog(props: DeleteProjectDialogProps) {
  const tr = useTranslator();
  const [choice, setChoice] = createSignal<"keep" | "all">("keep");
  const [busy, setBusy] = createSignal(false);
  const [failed, setFailed] = createSignal<"delete" | "stopShare" | null>(null);
  const name = () => props.model.projects.find((entry) => entry.project.id === props.projectId)?.project.name ?? "";
  const titleOf = (listId: Id) => props.model.lists.find((entry) => entry.list.id === listId)?.list.title ?? "";
  const facts = () => ({ hiddenListIds: props.model.lists.filter((entry) => entry.hidden).map((entry) => entry.list.id), counts: {} });
  const plan = () => projectDeletion(stateOfModel(props.model), props.model, props.projectId);
  // Every owned share a delete may end: the project's, and those of the lists only this project holds.
  const shareable = () => ownedShares(props.model, [{ entity: "project", id: props.projectId }, ...plan().exclusive.map((id): OwnedShare => ({ entity: "list", id }))]);
  const sharedWith = createSharedWith(props.sharing, shareable);
  const sharedLists = () => plan().exclusive.filter((id) => sharedWith().has(id));
  const remove = async () => {
    setBusy(true);
    setFailed(null);
    const confirmation = confirmDeletion(stateOfModel(props.model), "project", props.projectId, facts());
    const going = plan().exclusive;
    const wanted = going.length > 0 ? choice() : "keep";
    const stopping = shareable().filter((share) => share.entity === "project" || wanted === "all");
    if (!(await stopSharesBeforeDelete(props.sharing, stopping))) {
      setBusy(false);
      return void setFailed("stopShare");
    }
    const ok = await props.run("project.delete", { projectId: props.projectId, choice: wanted, confirmation, ...facts() });
    setBusy(false);
    if (!ok) return void setFailed("delete");
    props.onDeleted(wanted === "all" ? going : []);
    props.onClose();
  };
  return (
    <Dialog
      titleKey="proj.deleteTitle"
      titleParams={{ name: tr().U(name()) }}
      kind="alertdialog"
      size="sm"
      busy={busy}
      onClose={() => props.onClose()}
      footer={<DialogFooter busy={busy()} onCancel={() => props.onClose()} action="confirm-delete-project" labelKey="proj.deleteButton" busyKey="lists.deleting" danger onAct={() => void remove()} />}
    >
      <Show
        when={plan().exclusive.length > 0}
        fallback={
          <Show when={plan().elsewhere.length > 0}>
            <p data-consequence="all-kept">{tr().tt("proj.allKept")}</p>
          </Show>
        }
      >
        <fieldset class="pick-group" data-choices>
          <legend>{tr().tt("proj.choose")}</legend>
          <label class="pick">
            <input type="radio" name="project-lists" value="keep" checked={choice() === "keep"} onChange={() => setChoice("keep")} />
            <span>
              <span class="pick__label">{tr().tt("proj.keep")}</span>
              <span class="pick__note" data-consequence="keep">
                {tr().tt("proj.keepNote", { n: plan().exclusive.length })}
              </span>
            </span>
          </label>
          <label class="pick">
            <input type="radio" name="project-lists" value="all" checked={choice() === "all"} onChange={() => setChoice("all")} />
            <span>
              <span class="pick__label">{tr().tt("proj.deleteAll")}</span>
              <span class="pick__note" data-consequence="delete">
                {tr().tt("proj.deleteAllNote", { listsN: tr().tt("proj.listsN", { n: plan().exclusive.length }), tasksN: tr().tt("proj.tasksN", { n: plan().deletedTasks }) })}
              </span>
            </span>
          </label>
        </fieldset>
        <ul class="consequences" data-consequences>
          <For each={plan().elsewhere}>{(listId) => <li data-consequence="kept">{tr().tt("proj.alwaysKept", { list: tr().U(titleOf(listId)) })}</li>}</For>
          <Show when={choice() === "all"}>
            <li data-consequence="final">{tr().tt("lists.cantUndo")}</li>
          </Show>
        </ul>
      </Show>
      <ul class="consequences" data-share-warnings>
        <Show when={sharedWith().get(props.projectId)}>
          {(names) => <li data-consequence="shared">{tr().tt("del.projectSharedWith", { people: tr().U(peopleList(names())) })}</li>}
        </Show>
        <Show when={choice() === "all"}>
          <For each={sharedLists()}>
            {(listId) => <li data-consequence="shared-list">{tr().tt("shareui.projectListShared", { list: tr().U(titleOf(listId)), names: tr().U(peopleList(sharedWith().get(listId) ?? [])) })}</li>}
          </For>
        </Show>
      </ul>
      <Show when={failed()}>
        <p class="field-error" role="alert">
          <Show when={failed() === "stopShare"} fallback={<Message k="proj.deleteFailed" />}>
            <Message k="shareui.stopFailed" params={{ name: { user: name() } }} />
          </Show>
        </p>
      </Show>
    </Dialog>
  );
}
