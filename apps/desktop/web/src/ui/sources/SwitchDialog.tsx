// The switch dialog of the source switcher: confirm (with what has not synced yet), the check of the target, and
// when it cannot be reached, Retry or Stay. Stay keeps the open source as it is.
import { Match, Show, Switch } from "solid-js";
import type { SourceSwitcher } from "../../sync/sources/switcher";
import { Dialog } from "../layers/Dialog";
import { useTranslator } from "../translatorContext";

export interface SwitchDialogProps {
  switcher: SourceSwitcher;
  /** A source's name as texts show it. */
  nameOf: (id: string) => string;
}

export function SwitchDialog(props: SwitchDialogProps) {
  const tr = useTranslator();
  const state = () => props.switcher.state();
  const name = () => ({ name: { user: props.nameOf(state().target ?? "") } });
  const busy = () => ["checking", "syncing", "reloading", "signing-in"].includes(state().phase);
  const unreachable = () => state().phase === "unreachable";
  return (
    <Show when={state().phase !== "closed" && state().phase !== "signing-in"}>
      <Dialog
        titleKey={unreachable() ? "src.unreachable.title" : "src.switch.title"}
        titleParams={name()}
        kind={unreachable() ? "alertdialog" : "dialog"}
        size="sm"
        busy={busy}
        onClose={() => props.switcher.cancel()}
        footer={
          <Show
            when={unreachable()}
            fallback={
              <>
                <button type="button" class="btn" data-action="cancel" disabled={busy()} onClick={() => props.switcher.cancel()}>
                  {tr().tt("common.cancel")}
                </button>
                <button type="button" class="btn btn--primary" data-action="switch" aria-busy={busy() ? "true" : undefined} disabled={busy()} onClick={() => void props.switcher.accept()}>
                  {tr().tt("src.switch.btn")}
                </button>
              </>
            }
          >
            <button type="button" class="btn" data-action="stay" onClick={() => props.switcher.cancel()}>
              {tr().tt("src.unreachable.stay")}
            </button>
            <button type="button" class="btn btn--primary" data-action="retry" onClick={() => void props.switcher.retry()}>
              {tr().tt("common.retry")}
            </button>
          </Show>
        }
      >
        <div data-switch-dialog data-phase={state().phase}>
          <Switch>
            <Match when={unreachable()}>
              <p class="dialog__description">{tr().tt(state().verdict === "not-nimbra" ? "src.unreachable.notServer" : "src.unreachable.desc")}</p>
            </Match>
            <Match when={state().phase === "checking"}>
              <p class="dialog__description" role="status">
                {tr().tt("src.switch.checking", name())}
              </p>
            </Match>
            <Match when={state().phase === "syncing"}>
              <p class="dialog__description" role="status">
                {tr().tt("src.switch.syncing")}
              </p>
            </Match>
            <Match when={state().phase === "reloading"}>
              <p class="dialog__description" role="status">
                {tr().tt("src.switch.reloading")}
              </p>
            </Match>
            <Match when={state().phase === "confirm"}>
              <p class="dialog__description">{tr().tt("src.switch.desc", name())}</p>
              <Show when={state().pending > 0}>
                <p data-pending>{tr().tt("sync.pendingN", { n: state().pending })}</p>
                <button type="button" class="btn" data-action="sync-first" onClick={() => void props.switcher.syncFirst()}>
                  {tr().tt("sync.now")}
                </button>
              </Show>
              <Show when={state().syncFailed}>
                <p class="field-error" role="alert" data-error="sync">
                  {tr().tt("src.switch.syncFailed")}
                </p>
              </Show>
              <Show when={state().writeFailed}>
                <p class="field-error" role="alert" data-error="write">
                  {tr().tt("src.switch.writeFailed")}
                </p>
              </Show>
            </Match>
          </Switch>
        </div>
      </Dialog>
    </Show>
  );
}
