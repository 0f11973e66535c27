// A dialog's footer of two buttons: "Cancel" and the dialog's own action, both off while the action runs.
export function DialogActions(props: { busy: boolean; onCancel: () => void; action: string; label: string; danger?: boolean; disabled?: boolean; onAction: () => void; cancel: string }) {
  return (
    <>
      <button type="button" class="btn" disabled={props.busy} onClick={() => props.onCancel()}>
        {props.cancel}
      </button>
      <button type="button" class={props.danger ? "btn btn--danger" : "btn btn--primary"} data-action={props.action} disabled={props.busy || props.disabled === true} onClick={() => props.onAction()}>
        {props.label}
      </button>
    </>
  );
}
