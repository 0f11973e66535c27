// The share dialog of a list as its actions menu opens it ("Share…"), or the confirmation of leaving someone's
// shared list ("Leave…"), over the window's sharing.
import { Show } from "solid-js";
import type { SharingShell } from "../../sharing/shell";
import type { Feedback } from "../feedback/feedback";
import { ConfirmDialog } from "../layers/ConfirmDialog";
import { ShareDialog } from "./ShareDialog";
import { createRunningService } from "./runningService";

export interface ListShareDialogProps {
  sharing: SharingShell;
  listId: string;
  name: string;
  leave: boolean;
  feedback: Feedback;
  copyText?: (text: string) => Promise<boolean>;
  onClose(): void;
}

export function ListShareDialog(props: ListShareDialogProps) {
  const service = createRunningService(props.sharing);
  const copy = props.copyText ?? ((text: string) => navigator.clipboard.writeText(text).then(() => true, () => false));
  const leave = async () => {
    const sharing = service();
    const share = sharing ? await sharing.collabShareOf("list", props.listId) : null;
    if (!sharing || !share) return false;
    const done = await sharing.leave(share.id);
    if (done.ok) props.feedback.toast({ key: "share.toast.left", params: { name: { user: props.name } } });
    return done.ok;
  };
  return (
    <Show
      when={props.leave}
      fallback={
        <ShareDialog
          entity="list"
          entityId={props.listId}
          name={props.name}
          sharing={service()}
          revokes={props.sharing.revokes}
          feedback={props.feedback}
          copyText={copy}
          onSignIn={() => {
            props.onClose();
            props.sharing.signIn();
          }}
          onClose={() => props.onClose()}
        />
      }
    >
      <ConfirmDialog
        titleKey="share.x.leaveTitle"
        titleParams={{ name: { user: props.name } }}
        descriptionKey="share.x.leaveDesc"
        confirmKey="share.x.leave"
        danger
        onConfirm={leave}
        onClose={() => props.onClose()}
      />
    </Show>
  );
}
