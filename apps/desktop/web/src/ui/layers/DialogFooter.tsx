// A dialog's footer: "Cancel", then the dialog's own act (primary, or danger for a destructive one) that shows
// its busy label while it runs; both wait while the act runs.
import { useTranslator } from "../translatorContext";

export interface DialogFooterProps {
  busy: boolean;
  onCancel(): void;
  /** The act's data-action name, label and (optional) label while it runs. */
  action: string;
  labelKey: string;
  busyKey?: string;
  danger?: boolean;
  disabled?: boolean;
  onAct(): void;
}

export function DialogFooter(props: DialogFooterProps) {
  const tr = useTranslator();
  return (
    <>
      <button type="button" class="btn" disabled={props.busy} onClick={() => props.onCancel()}>
        {tr().tt("common.cancel")}
      </button>
      <button type="button" class={`btn ${props.danger ? "btn--danger" : "btn--primary"}`} data-action={props.action} disabled={props.busy || props.disabled} onClick={() => props.onAct()}>
        {tr().tt(props.busy && props.busyKey ? props.busyKey : props.labelKey)}
      </button>
    </>
  );
}
