// Copying to the desktop's clipboard from a list, a view or the editor: the window's own clipboard where it offers
// one (the page's is refused to the program's pages after an awaited call), and a task's link with its outcome told.
import type { Feedback } from "../feedback/feedback";
import type { WorkspaceData } from "./workspaceData";

type Clipboard = Pick<WorkspaceData, "copyText">;

/** Answers whether `text` reached the clipboard; never rejects. */
export const copyText = (data: Clipboard, text: string): Promise<boolean> =>
  (data.copyText ? data.copyText(text) : navigator.clipboard.writeText(text).then(() => true)).catch(() => false);

/** Copies the link of `taskId` ("Copied", or "Couldn’t copy the link."); the caller offers it only with `data.taskLink`. */
export function copyTaskLink(data: Clipboard & Pick<WorkspaceData, "taskLink">, feedback: Pick<Feedback, "toast" | "error">, taskId: string): Promise<void> {
  if (!data.taskLink) return Promise.resolve();
  return copyText(data, data.taskLink(taskId)).then((copied) => {
    if (copied) feedback.toast({ key: "task.linkCopied" });
    else feedback.error({ key: "task.linkNotCopied" });
  });
}
