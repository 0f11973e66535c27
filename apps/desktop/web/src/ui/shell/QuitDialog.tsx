// The quit dialog: what would be left behind by quitting now (changes not yet synced, edits that could not be
// saved, idle time), with the way to deal with it first ("Sync now" or "Try again") and "Quit anyway".
import { Show } from "solid-js";
import type { QuitCoordinator } from "../../os/quitCoordinator";
import { Dialog } from "../layers/Dialog";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";

export function QuitDialog(props: { quit: QuitCoordinator }) {
  const tr = useTranslator();
  return (
    <Show when={props.quit.dialog()}>
      {(state) => (
        <Dialog
          kind="alertdialog"
          size="sm"
          titleKey="os.quit"
          busy={() => state().busy}
          onClose={() => props.quit.cancel()}
          footer={
            <>
              <button type="button" class="btn" data-action="cancel" disabled={state().busy} onClick={() => props.quit.cancel()}>
                {tr().tt("common.cancel")}
              </button>
              <Show when={state().first}>
                {(first) => (
                  <button type="button" class="btn" data-action="resolve" disabled={state().busy} onClick={() => void props.quit.resolve()}>
                    {tr().tt(first())}
                  </button>
                )}
              </Show>
              <button type="button" class="btn btn--danger" data-action="confirm" disabled={state().busy} onClick={() => void props.quit.confirmQuit()}>
                {tr().tt("os.quitAnyway")}
              </button>
            </>
          }
        >
          <div class="quit-dialog" data-quit-dialog>
            <Show when={state().pending > 0}>
              <p class="quit-dialog__line" data-tone="warning" data-line="pending">
                <Message k="sync.pendingN" params={{ n: state().pending }} /> <Message k="sync.pendingBody" />
              </p>
            </Show>
            <Show when={state().failed > 0}>
              <p class="quit-dialog__line" data-tone="danger" data-line="failed">
                <Message k="save.failedCount" params={{ n: state().failed }} />
              </p>
            </Show>
            <Show when={state().idleMinutes > 0}>
              <p class="quit-dialog__line" data-line="idle">
                <Message k="timer.idleQuitLine" params={{ n: state().idleMinutes, min: state().idleMinutes }} />
              </p>
            </Show>
            <Show when={state().error}>
              <p class="field-error" role="alert" data-quit-error>
                {tr().tt("admin.err.generic")}
              </p>
            </Show>
          </div>
        </Dialog>
      )}
    </Show>
  );
}
