// The main window's quick-capture overlay: the capture form in a dialog, opened by "Add task" and by the global
// shortcut while the main window is in front. After an add it closes and names the task with a way to open it.
import { createSignal, onMount } from "solid-js";
import { rowOf } from "../../domain/readModel";
import type { DeviceStorage } from "../../platform";
import type { Feedback } from "../feedback/feedback";
import { Dialog } from "../layers/Dialog";
import type { WorkspaceData } from "../workspace/workspaceData";
import { CaptureForm } from "./CaptureForm";

/** Whether the overlay is open, and the ways to open and close it. */
export interface QuickCaptureControl {
  isOpen(): boolean;
  /** The text the field opened with ("" unless something handed one over, as the palette does). */
  text(): string;
  /** Opens the overlay with an optional text, or focuses its field when it is open (putting the text there). */
  open(text?: string): void;
  close(): void;
}

export function createQuickCaptureControl(): QuickCaptureControl {
  const [open, setOpen] = createSignal(false);
  const [text, setText] = createSignal("");
  return {
    isOpen: open,
    text,
    open(seed?: string) {
      if (!open()) {
        setText(seed ?? "");
        setOpen(true);
        return;
      }
      const field = document.querySelector<HTMLInputElement>("[data-capture-overlay] .quick-add__input");
      if (field && seed) {
        field.value = seed;
        field.dispatchEvent(new Event("input", { bubbles: true }));
      }
      field?.focus();
    },
    close: () => setOpen(false),
  };
}

export interface QuickCaptureOverlayProps {
  control: QuickCaptureControl;
  data: WorkspaceData;
  feedback: Feedback;
  storage: DeviceStorage;
  sourceId: string;
  log(line: string): void;
  openTask(taskId: string): void;
  openNewList(): void;
}

export function QuickCaptureOverlay(props: QuickCaptureOverlayProps) {
  const added = (taskId: string | null) => {
    props.control.close();
    const row = taskId === null ? null : rowOf(props.data.model(), taskId).row;
    if (!row || taskId === null) return;
    const list = props.data.model().lists.find((entry) => entry.list.id === row.listIds[0])?.list.title ?? "";
    props.feedback.toast({
      tone: "success",
      key: "toast.added",
      params: { title: { user: row.task.title }, list: { user: list } },
      action: { labelKey: "common.open", run: () => props.openTask(taskId) },
    });
  };
  // The field takes the focus once the dialog has placed its own, with the caret after any text handed over.
  onMount(() =>
    queueMicrotask(() => {
      const field = document.querySelector<HTMLInputElement>("[data-capture-overlay] .quick-add__input");
      field?.focus();
      field?.setSelectionRange(field.value.length, field.value.length);
    }),
  );
  return (
    <Dialog titleKey="title.addTask" size="md" onClose={() => props.control.close()}>
      <div data-capture-overlay>
        <CaptureForm
          initialText={props.control.text()}
          data={props.data}
          storage={props.storage}
          sourceId={props.sourceId}
          log={props.log}
          onAdded={added}
          onNewList={() => {
            props.control.close();
            props.openNewList();
          }}
        />
      </div>
    </Dialog>
  );
}
