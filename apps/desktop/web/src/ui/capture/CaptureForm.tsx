// The quick-capture form of the capture window and of the main window's overlay: one line of quick add into the
// picked list, else the last list used, else the default list. Read-only and locked lists are never targets.
import * as v from "valibot";
import { createMemo, createSignal, For, Show } from "solid-js";
import { canWrite, type ReadModel } from "../../domain/readModel";
import type { DeviceStorage } from "../../platform";
import { useTranslator } from "../translatorContext";
import { QuickAdd } from "../workspace/QuickAdd";
import type { WorkspaceData } from "../workspace/workspaceData";

export const captureLastListKey = (sourceId: string) => `nimbra.captureLastList.${sourceId}`;

/** The lists a capture may add to: visible, unlocked and writable, in list order. */
export function editableLists(model: ReadModel): string[] {
  return model.lists.filter((entry) => !entry.hidden && entry.lock === "none" && canWrite(model.access.shares.listRole.get(entry.list.id) ?? "owner")).map((entry) => entry.list.id);
}

/** The target list: the picked one, else the last used, else the default, else the first editable list. */
export function captureTarget(model: ReadModel, picked: string | null, last: string | null): string | null {
  const editable = editableLists(model);
  if (picked !== null && editable.includes(picked)) return picked;
  if (last !== null && editable.includes(last)) return last;
  const fallback = model.lists.find((entry) => entry.list.isDefault && editable.includes(entry.list.id));
  return fallback?.list.id ?? editable[0] ?? null;
}

export interface CaptureFormProps {
  data: WorkspaceData;
  storage: DeviceStorage;
  sourceId: string;
  log(line: string): void;
  /** After an add: the new task's id, when the command names it. */
  onAdded(taskId: string | null): void;
  /** "Create a list" where no list can take a task. */
  onNewList(): void;
  /** The text the field starts with. */
  initialText?: string;
}

export function CaptureForm(props: CaptureFormProps) {
  const tr = useTranslator();
  const lastKey = () => captureLastListKey(props.sourceId);
  const [picked, setPicked] = createSignal<string | null>(null);
  const [last, setLast] = createSignal(props.storage.read(lastKey(), v.nullable(v.string()), null));
  const target = createMemo(() => captureTarget(props.data.model(), picked(), last()));
  const added = (taskId: string | null) => {
    const list = target();
    if (list !== null && !props.storage.write(lastKey(), list).ok) props.log("[capture] the last list could not be kept");
    setLast(list);
    setPicked(null);
    props.onAdded(taskId);
  };
  return (
    <Show
      when={target()}
      fallback={
        <div class="sat-state" data-state="no-list">
          <p>{tr().tt("sat.createListFirst")}</p>
          <button type="button" class="btn btn--primary" data-action="create-list" onClick={() => props.onNewList()}>
            {tr().tt("sat.createList")}
          </button>
        </div>
      }
    >
      {(listId) => (
        <>
          <QuickAdd data={props.data} listId={listId()} scopeListIds={null} disabled={false} onAdded={added} {...(props.initialText ? { initialText: props.initialText } : {})} />
          <label class="sat-capture__list">
            <span>{tr().tt("sat.addToList")}</span>
            <select class="select" value={listId()} onChange={(event) => setPicked(event.currentTarget.value)}>
              <For each={editableLists(props.data.model())}>
                {(id) => <option value={id}>{props.data.model().lists.find((entry) => entry.list.id === id)?.list.title ?? id}</option>}
              </For>
            </select>
          </label>
        </>
      )}
    </Show>
  );
}
