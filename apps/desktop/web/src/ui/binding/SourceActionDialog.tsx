// The confirmations of unbinding This device, removing a server and resync: what is lost (the changes not yet
// synced, or a warning when they could not be counted) before the act runs; a failure keeps the dialog open.
import type { Consequence } from "../layers/ConfirmDialog";
import { ConfirmDialog } from "../layers/ConfirmDialog";

export type SourceAction = "unbind" | "remove" | "resync";

export interface SourceActionDialogProps {
  action: SourceAction;
  /** The server's display name. */
  name: string;
  /** Changes not synced yet; null when they could not be counted. */
  pending: number | null;
  /** The act; true when it succeeded. */
  run(): Promise<boolean>;
  onClose(done: boolean): void;
}

/** What the dialog lists as lost for an action and a pending count. */
export function pendingConsequences(action: SourceAction, name: string, pending: number | null): Consequence[] {
  if (pending === null) return [{ key: "src.remove.unknownPending", kept: false }];
  if (pending === 0) return [];
  if (action === "unbind") return [{ key: "src.unbind.pending", params: { n: pending, name }, kept: false }];
  return [{ key: "src.pendingLoss", params: { count: pending }, kept: false }];
}

export function SourceActionDialog(props: SourceActionDialogProps) {
  return (
    <ConfirmDialog
      titleKey={`src.${props.action}.title`}
      titleParams={{ name: props.name }}
      descriptionKey={`src.${props.action}.desc`}
      descriptionParams={{ name: props.name }}
      consequences={pendingConsequences(props.action, props.name, props.pending)}
      confirmKey={`src.${props.action}.btn`}
      danger={props.action !== "resync"}
      onConfirm={() => props.run()}
      onClose={(reason) => props.onClose(reason === "done")}
    />
  );
}
