// The replica of another account: whose it is and how much has not reached the server, with signing in as the
// owner, discarding the copy (after a confirmation naming what is lost) or leaving it for now.
import { createSignal, Show } from "solid-js";
import type { HeldReplicaInfo } from "../../sync/binding/heldReplica";
import type { SyncNowResult } from "../../sync/binding/replicaBinding";
import { ConfirmDialog } from "../layers/ConfirmDialog";
import { Dialog } from "../layers/Dialog";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";

export interface HeldReplicaDialogProps {
  info: HeldReplicaInfo;
  /** Reopens sign-in with the owner's e-mail. */
  onSignInAsOwner(email: string | null): void;
  onDiscard(): Promise<SyncNowResult>;
  onClose(): void;
}

/** The title's key and parameters: with or without the owner's e-mail and the pending count. */
export function heldTitle(info: HeldReplicaInfo): { key: string; params: Record<string, string | number> } {
  const params = { n: info.pending, email: info.email ?? "" };
  if (info.email !== null) return { key: info.pending > 0 ? "sync.held.title" : "sync.held.titleNoPending", params };
  return { key: info.pending > 0 ? "sync.held.titleNoEmail" : "sync.held.titleBare", params };
}

export function HeldReplicaDialog(props: HeldReplicaDialogProps) {
  const tr = useTranslator();
  const [confirming, setConfirming] = createSignal(false);
  const title = () => heldTitle(props.info);
  return (
    <Show
      when={confirming()}
      fallback={
        <Dialog
          kind="alertdialog"
          size="sm"
          titleKey={title().key}
          titleParams={title().params}
          onClose={() => props.onClose()}
          footer={
            <>
              <button type="button" class="btn" data-action="notNow" onClick={() => props.onClose()}>
                {tr().tt("common.notNow")}
              </button>
              <button type="button" class="btn btn--danger" data-action="discard" onClick={() => setConfirming(true)}>
                {tr().tt("sync.held.discard")}
              </button>
              <button type="button" class="btn btn--primary" data-action="signInAsOwner" onClick={() => props.onSignInAsOwner(props.info.email)}>
                {props.info.email !== null ? tr().tt("mail.land.wrong.switch", { email: props.info.email }) : tr().tt("sync.held.switchUnnamed")}
              </button>
            </>
          }
        >
          <p class="dialog__description" data-part="held">
            <Message k="sync.held.desc" />
          </p>
        </Dialog>
      }
    >
      <ConfirmDialog
        titleKey="sync.held.discardTitle"
        consequences={[{ key: "src.pendingLoss", params: { count: props.info.pending }, kept: false }]}
        confirmKey="sync.held.discard"
        danger
        onConfirm={async () => (await props.onDiscard()).ok}
        onClose={(reason) => (reason === "done" ? props.onClose() : setConfirming(false))}
      />
    </Show>
  );
}
