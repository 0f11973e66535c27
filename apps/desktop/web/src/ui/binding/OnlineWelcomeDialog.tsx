// The welcome on the first start in the online replica after choosing it: just a welcome, or (when This device
// holds tasks of its own) the choice of copying them up, down, both ways or keeping them apart.
import { createSignal, For, Show } from "solid-js";
import type { MergeDirection, MergeOutcome } from "../../sync/binding/replicaBinding";
import { Dialog } from "../layers/Dialog";
import { Message } from "../Message";
import { useTranslator } from "../translatorContext";

type Choice = MergeDirection | "separate";

export interface OnlineWelcomeDialogProps {
  /** Whether to offer merging (This device holds user content and merging is possible). */
  merge: boolean;
  /** The name of the server This device syncs with, "" when unnamed; null when it syncs with none. */
  deviceServer: string | null;
  preselected: MergeDirection | null;
  run(direction: MergeDirection): Promise<MergeOutcome>;
  toast(key: string, params?: Record<string, number>): void;
  /** Closes the dialog; the caller removes the welcome record. */
  onClose(): void;
}

const CHOICES: readonly Choice[] = ["upload", "download", "both", "separate"];

export function OnlineWelcomeDialog(props: OnlineWelcomeDialogProps) {
  const tr = useTranslator();
  const [choice, setChoice] = createSignal<Choice | null>(props.preselected);
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const go = async () => {
    const picked = choice();
    if (picked === null || busy()) return;
    if (picked === "separate") return props.onClose();
    setBusy(true);
    setError(null);
    const outcome = await props.run(picked).catch((): MergeOutcome => ({ ok: false, reason: "failed", uploaded: 0, downloaded: 0 }));
    setBusy(false);
    if (outcome.ok) {
      props.toast("src.merge.done", { up: outcome.uploaded, down: outcome.downloaded });
      props.onClose();
    } else setError(outcome.reason === "offline" ? "src.merge.offline" : "src.merge.failed");
  };
  return (
    <Dialog
      size="md"
      titleKey="src.welcome.title"
      busy={busy}
      onClose={() => props.onClose()}
      footer={
        <Show
          when={props.merge}
          fallback={
            <button type="button" class="btn btn--primary" data-action="close" onClick={() => props.onClose()}>
              {tr().tt("common.close")}
            </button>
          }
        >
          <button type="button" class="btn btn--primary" data-action="merge" disabled={choice() === null} aria-busy={busy() ? "true" : undefined} onClick={() => void go()}>
            {tr().tt(error() ? "common.retry" : "src.merge.run")}
          </button>
        </Show>
      }
    >
      <p class="dialog__description">
        <Message k="src.welcome.desc" />
      </p>
      <Show when={props.merge}>
        <fieldset data-part="merge">
          <legend>{tr().tt("src.merge.desc")}</legend>
          <For each={CHOICES}>
            {(c) => (
              <div>
                <label>
                  <input type="radio" name="merge" value={c} checked={choice() === c} disabled={busy()} onChange={() => setChoice(c)} /> {tr().tt(`src.merge.${c}`)}
                </label>
              </div>
            )}
          </For>
        </fieldset>
        <Show when={props.deviceServer !== null}>
          <p class="field-hint" data-part="serverData">
            <Show when={props.deviceServer} fallback={<Message k="src.merge.serverDataUnnamed" />}>
              {(name) => <Message k="src.merge.serverData" params={{ server: name() }} />}
            </Show>
          </p>
        </Show>
      </Show>
      <Show when={error()}>
        {(key) => (
          <p class="field-error" role="alert" data-merge-error>
            {tr().tt(key())}
          </p>
        )}
      </Show>
    </Dialog>
  );
}
