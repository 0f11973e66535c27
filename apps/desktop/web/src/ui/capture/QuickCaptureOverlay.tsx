// The main window's quick-capture overlay: the capture form in a dialog, opened by "Add task" and by the global
// shortcut while the main window is in front. After an add it closes and names the task with a way to open it.
import { createSignal } from "solid-js";
import { rowOf } from "../../domain/readModel";
import type { DeviceStorage } from "../../platform";
import type { Feedback } from "../feedback/feedback";
import { Dialog } from "../layers/Dialog";
import type { WorkspaceData } from "../workspace/workspaceData";
import { CaptureForm } from "./CaptureForm";

/** Whether the overlay is open, and the ways to open and close it. */
export interface QuickCaptureControl {
  isOpen(): boolean;
  /** Opens the overlay, or focuses its field when it is open. */
  open(): void;
  close(): void;
}

export function createQuickCaptureControl(): QuickCaptureControl {
  const [open, setOpen] = createSignal(false);
  return {
    isOpen: open,
    open() {
      if (!open()) setOpen(true);
      else document.querySelector<HTMLInputElement>("[data-capture-overlay] .quick-add__input")?.focus();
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
  return (
    <Dialog titleKey="title.addTask" size="md" onClose={() => props.control.close()}>
      <div data-capture-overlay>
        <CaptureForm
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
