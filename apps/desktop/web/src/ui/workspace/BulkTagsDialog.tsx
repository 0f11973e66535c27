// "Add tags to {n} tasks": the known tags to add to every picked task ("bulk.tags"); tags already on a task stay.
import { createSignal, For, Show } from "solid-js";
import type { Id, TagRef } from "../../domain/model";
import { Dialog } from "../layers/Dialog";
import { DialogActions } from "../layers/DialogActions";
import { useTranslator } from "../translatorContext";

export interface BulkTagsDialogProps {
  taskIds: readonly Id[];
  tags: readonly TagRef[];
  run: (name: string, input: unknown) => Promise<boolean>;
  onDone: () => void;
  onClose: () => void;
}

export function BulkTagsDialog(props: BulkTagsDialogProps) {
  const tr = useTranslator();
  const [chosen, setChosen] = createSignal<ReadonlySet<Id>>(new Set());
  const [error, setError] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const add = async () => {
    if (chosen().size === 0) {
      setError(true);
      return;
    }
    setBusy(true);
    const ok = await props.run("bulk.tags", { taskIds: [...props.taskIds], tagIds: [...chosen()] });
    setBusy(false);
    if (ok) props.onDone();
  };
  const flip = (id: Id) => {
    const next = new Set(chosen());
    next.has(id) ? next.delete(id) : next.add(id);
    setChosen(next);
    setError(false);
  };
  return (
    <Dialog
      titleKey="bulk.tagsTitle"
      titleParams={{ n: props.taskIds.length }}
      size="sm"
      busy={busy}
      onClose={() => props.onClose()}
      footer={<DialogActions busy={busy()} cancel={tr().tt("common.cancel")} onCancel={() => props.onClose()} action="confirm-tags" label={tr().tt("bulk.addTags")} onAction={() => void add()} />}
    >
      <p class="field-hint">{tr().tt("bulk.tagsHint")}</p>
      <ul class="picker-list">
        <For each={props.tags}>
          {(tag) => (
            <li class="picker-list__item">
              <label class="field-check">
                <input type="checkbox" class="check" data-pick-tag={tag.id} checked={chosen().has(tag.id)} onChange={() => flip(tag.id)} />
                <bdi dir="auto">#{tag.name}</bdi>
              </label>
            </li>
          )}
        </For>
      </ul>
      <Show when={error()}>
        <p class="field-error" role="alert">
          {tr().tt("bulk.tagsNone")}
        </p>
      </Show>
    </Dialog>
  );
}
