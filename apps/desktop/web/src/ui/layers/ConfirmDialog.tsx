// A confirm dialog: what will be lost and what is kept, a confirm button (danger for destructive acts) that
// shows its busy label while the act runs, and the act's failure inline; the dialog stays open until the act
// succeeds.
import { createSignal, For, Show } from "solid-js";
import type { MessageParams } from "../../i18n/translator";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";
import { Dialog } from "./Dialog";
import type { CloseReason } from "./layerStack";

export interface Consequence {
  readonly key: string;
  readonly params?: MessageParams;
  readonly kept: boolean;
}

export interface ConfirmDialogProps {
  titleKey: string;
  titleParams?: MessageParams;
  descriptionKey?: string;
  descriptionParams?: MessageParams;
  consequences?: readonly Consequence[];
  confirmKey: string;
  busyKey?: string;
  danger?: boolean;
  /** The act: true when done (the dialog closes), false to show the inline error. */
  onConfirm: () => Promise<boolean>;
  onClose: (reason: CloseReason | "done") => void;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  const tr = useTranslator();
  const [busy, setBusy] = createSignal(false);
  const [failed, setFailed] = createSignal(false);
  const confirm = async () => {
    if (busy()) return;
    setBusy(true);
    setFailed(false);
    let ok = false;
    try {
      ok = await props.onConfirm();
    } catch {
      ok = false;
    }
    setBusy(false);
    if (ok) props.onClose("done");
    else setFailed(true);
  };
  return (
    <Dialog
      kind="alertdialog"
      size="sm"
      titleKey={props.titleKey}
      {...(props.titleParams ? { titleParams: props.titleParams } : {})}
      busy={busy}
      onClose={(reason) => props.onClose(reason)}
      footer={
        <>
          <button type="button" class="btn" data-action="cancel" disabled={busy()} onClick={() => props.onClose("close-button")}>
            {tr().tt("common.cancel")}
          </button>
          <button type="button" class={`btn ${props.danger ? "btn--danger" : "btn--primary"}`} data-action="confirm" aria-busy={busy() ? "true" : undefined} onClick={() => void confirm()}>
            {tr().tt(busy() && props.busyKey ? props.busyKey : props.confirmKey)}
          </button>
        </>
      }
    >
      <Show when={props.descriptionKey}>
        {(key) => (
          <p class="dialog__description">
            <Message k={key()} {...(props.descriptionParams ? { params: props.descriptionParams } : {})} />
          </p>
        )}
      </Show>
      <Show when={(props.consequences ?? []).length > 0}>
        <ul class="consequences">
          <For each={props.consequences}>
            {(line) => (
              <li class="consequence" data-kept={String(line.kept)}>
                <span class="visually-hidden">{tr().tt(line.kept ? "dialog.kept" : "dialog.lost")}</span>
                <Message k={line.key} {...(line.params ? { params: line.params } : {})} />
              </li>
            )}
          </For>
        </ul>
      </Show>
      <Show when={failed()}>
        <p class="field-error" role="alert" data-confirm-error>
          {tr().tt("errors.generic")}
        </p>
      </Show>
    </Dialog>
  );
}
