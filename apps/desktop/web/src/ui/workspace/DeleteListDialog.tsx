// "Delete “{name}”?": what deleting a list does (its tasks that go, those kept in their other lists, the people
// who lose its share), then the deletion with a confirmation made from the same data, so the command refuses
// when the list changed meanwhile. A list this user shares has its share stopped first.
import { createSignal, Show } from "solid-js";
import { StateIndex, type DataState } from "../../domain/commandState";
import { confirmDeletion, listDeletionPreview } from "../../domain/listDeletion";
import type { Id } from "../../domain/model";
import type { ReadModel } from "../../domain/readModel";
import { Dialog } from "../layers/Dialog";
import { DialogActions } from "../layers/DialogActions";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import type { SharingShell } from "../../sharing/shell";
import { createSharedWith, ownedShares, peopleList, stopSharesBeforeDelete } from "../sharing/shareDeletion";

/** The model's rows as the commands read them (visible tasks and the memberships of their lists). */
export function stateOfModel(model: ReadModel): DataState {
  const memberships = [...model.taskOrderByList].flatMap(([listId, tasks]) => [...tasks].map(([taskId, order]) => ({ taskId, listId, order })));
  return {
    tasks: model.tasks.map((row) => row.task),
    memberships,
    lists: model.lists.map((entry) => entry.list),
    projects: model.projects.map((entry) => entry.project),
    listProjects: [...model.projectsOfList].flatMap(([listId, projectIds]) => projectIds.map((projectId) => ({ listId, projectId }))),
    tags: [],
  };
}

export interface DeleteListDialogProps {
  listId: Id;
  model: ReadModel;
  run(name: string, input: unknown): Promise<boolean>;
  /** After the list is gone. */
  onDeleted(): void;
  onClose(): void;
  /** The window's sharing; without it a list this user shares is not deleted. */
  sharing?: SharingShell | undefined;
}

export function DeleteListDialog(props: DeleteListDialogProps) {
  const tr = useTranslator();
  const [busy, setBusy] = createSignal(false);
  const [failed, setFailed] = createSignal<"delete" | "stopShare" | null>(null);
  const owned = () => ownedShares(props.model, [{ entity: "list", id: props.listId }]);
  const sharedWith = createSharedWith(props.sharing, owned);
  const entry = () => props.model.lists.find((candidate) => candidate.list.id === props.listId);
  const facts = () => ({ hiddenListIds: props.model.lists.filter((candidate) => candidate.hidden).map((candidate) => candidate.list.id), counts: {} });
  const preview = () => listDeletionPreview(new StateIndex(stateOfModel(props.model)), [props.listId]);
  const remove = async () => {
    setBusy(true);
    setFailed(null);
    if (!(await stopSharesBeforeDelete(props.sharing, owned()))) {
      setBusy(false);
      return void setFailed("stopShare");
    }
    const confirmation = confirmDeletion(stateOfModel(props.model), "list", props.listId, facts());
    const ok = await props.run("list.delete", { listId: props.listId, confirmation, ...facts() });
    setBusy(false);
    if (!ok) return void setFailed("delete");
    props.onDeleted();
    props.onClose();
  };
  return (
    <Dialog
      titleKey="lists.deleteTitle"
      titleParams={{ name: { user: entry()?.list.title ?? "" } }}
      kind="alertdialog"
      size="sm"
      busy={busy}
      onClose={() => props.onClose()}
      footer={<DialogActions busy={busy()} cancel={tr().tt("common.cancel")} onCancel={() => props.onClose()} action="confirm-delete-list" danger label={tr().tt(busy() ? "lists.deleting" : "lists.deleteList")} onAction={() => void remove()} />}
    >
      <ul class="consequences" data-consequences>
        <Show when={preview().deletedRootIds.length > 0}>
          <li data-consequence="deleted">{tr().tt("lists.tasksDeleted", { n: preview().deletedRootIds.length })}</li>
          <li data-consequence="with">{tr().tt("lists.withSubtasks")}</li>
        </Show>
        <Show when={preview().keptRootIds.length > 0}>
          <li data-consequence="kept">{tr().tt("lists.tasksKept", { n: preview().keptRootIds.length })}</li>
        </Show>
        <Show when={(entry()?.projectIds.length ?? 0) > 0}>
          <li data-consequence="projects">{tr().tt("lists.projectsKept")}</li>
        </Show>
        <Show when={sharedWith().get(props.listId)}>
          {(names) => <li data-consequence="shared">{tr().tt("shareui.listSharedWith", { names: tr().U(peopleList(names())) })}</li>}
        </Show>
        <li data-consequence="final">{tr().tt("lists.cantUndo")}</li>
      </ul>
      <Show when={failed()}>
        <p class="field-error" role="alert">
          <Show when={failed() === "stopShare"} fallback={<Message k="lists.deleteFailed" />}>
            <Message k="shareui.stopFailed" params={{ name: { user: entry()?.list.title ?? "" } }} />
          </Show>
        </p>
      </Show>
    </Dialog>
  );
}
