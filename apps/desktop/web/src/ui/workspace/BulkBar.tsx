// "Selected tasks": the bar of select mode. It counts the picked tasks and acts on all of them at once: mark
// done or reopen, move, add tags, delete; Escape or "Cancel selection" leaves select mode.
import { Show } from "solid-js";
import { useTranslator } from "../translatorContext";

export interface BulkBarProps {
  picked: number;
  /** Picked tasks that are open, and that are done. */
  open: number;
  done: number;
  allPicked: boolean;
  onToggleAll: () => void;
  onDone: () => void;
  onReopen: () => void;
  onMove: () => void;
  onTags: () => void;
  onDelete: () => void;
  onCancel: () => void;
}

export function BulkBar(props: BulkBarProps) {
  const tr = useTranslator();
  const none = () => props.picked === 0;
  return (
    <div class="bulk-bar" role="toolbar" aria-label={tr().tt("bulk.toolbar")} onKeyDown={(event) => event.key === "Escape" && !event.defaultPrevented && props.onCancel()}>
      <span data-selected-count aria-live="polite">
        {tr().tt("bulk.selectedN", { n: props.picked })}
      </span>
      <button type="button" class="btn" data-action="bulk-all" aria-keyshortcuts="Control+A" onClick={() => props.onToggleAll()}>
        {tr().tt(props.allPicked ? "bulk.deselectAll" : "bulk.selectAll")}
      </button>
      <button
        type="button"
        class="btn"
        data-action="bulk-done"
        disabled={props.open === 0}
        title={!none() && props.open === 0 ? tr().tt("bulk.allDone") : undefined}
        onClick={() => props.onDone()}
      >
        {tr().tt("bulk.markDone")}
      </button>
      <Show when={props.done > 0}>
        <button type="button" class="btn" data-action="bulk-reopen" onClick={() => props.onReopen()}>
          {tr().tt("bulk.reopen")}
        </button>
      </Show>
      <button type="button" class="btn" data-action="bulk-move" disabled={none()} onClick={() => props.onMove()}>
        {tr().tt("task.moveTo")}
      </button>
      <button type="button" class="btn" data-action="bulk-tags" disabled={none()} onClick={() => props.onTags()}>
        {tr().tt("bulk.tags")}
      </button>
      <button type="button" class="btn btn--danger" data-action="bulk-delete" disabled={none()} onClick={() => props.onDelete()}>
        {tr().tt("bulk.delete")}
      </button>
      <button type="button" class="btn btn--ghost" data-action="bulk-cancel" onClick={() => props.onCancel()}>
        {tr().tt("bulk.cancel")}
      </button>
    </div>
  );
}
