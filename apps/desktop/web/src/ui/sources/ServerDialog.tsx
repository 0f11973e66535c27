// The add-or-edit-server dialog: the address (tested before anything is saved), an optional name, and for a new
// server whether to open it or sync this device with it. An edited address that moves to another origin warns
// first about the changes not yet synced, which stay behind.
import { createResource, createSignal, onCleanup, Show } from "solid-js";
import { insecureOrigin } from "../../sync/sources/insecure";
import type { ConnectResult, ServerDialog as ServerDialogModel } from "../../sync/sources/serverDialog";
import { Dialog } from "../layers/Dialog";
import { useTranslator } from "../translatorContext";

export interface ServerDialogProps {
  model: ServerDialogModel;
  editing: boolean;
  /** Changes of the edited server not yet synced; null when they cannot be counted. */
  pendingOf?: () => Promise<number | null>;
  /** Offered beside the pending warning: sync the open or bound server now, else open it to sync. */
  syncNow?: (() => Promise<void>) | null;
  onConnected: (result: Extract<ConnectResult, { ok: true }>) => void;
  onClose: () => void;
}

const PHASE_TEXT: Readonly<Record<string, string>> = {
  invalid: "src.add.invalid",
  testing: "src.add.testing",
  unreachable: "src.add.unreachable",
  notNimbra: "src.add.notNimbra",
  duplicate: "src.add.duplicate",
};

export function ServerDialog(props: ServerDialogProps) {
  const tr = useTranslator();
  const state = () => props.model.state();
  const [saving, setSaving] = createSignal(false);
  const [failed, setFailed] = createSignal(false);
  onCleanup(() => props.model.dispose());
  const moved = () => props.editing && state().phase === "ok" && props.model.originChanged();
  const [pending] = createResource(
    () => (moved() ? "count" : null),
    async () => (props.pendingOf ? await props.pendingOf().catch(() => null) : null),
  );
  const insecure = () => {
    const url = state().resolved;
    return url !== null && insecureOrigin(url) !== null;
  };
  const connect = async () => {
    if (saving()) return;
    setSaving(true);
    setFailed(false);
    try {
      const result = await props.model.connect();
      if (result.ok) props.onConnected(result);
    } catch {
      setFailed(true);
    } finally {
      setSaving(false);
    }
  };
  const submit = (event: SubmitEvent) => {
    event.preventDefault();
    if (state().phase === "ok") void connect();
    else void props.model.test();
  };
  const message = () => {
    const s = state();
    if (s.phase === "ok") return tr().tt(s.accounts ? "src.add.okAccounts" : "src.add.ok", { address: { user: s.resolved ?? "" } });
    const key = PHASE_TEXT[s.phase];
    return key ? tr().tt(key) : "";
  };
  return (
    <Dialog
      titleKey={props.editing ? "src.edit.title" : "src.add.title"}
      size="md"
      busy={saving}
      onClose={() => props.onClose()}
      footer={
        <>
          <button type="button" class="btn" data-action="cancel" onClick={() => props.onClose()}>
            {tr().tt("common.cancel")}
          </button>
          <Show
            when={state().phase === "ok"}
            fallback={
              <button type="submit" form="server-form" class="btn btn--primary" data-action="test" disabled={state().phase === "empty" || state().phase === "invalid" || state().phase === "testing"}>
                {tr().tt("src.add.test")}
              </button>
            }
          >
            <button type="submit" form="server-form" class="btn btn--primary" data-action="connect" aria-busy={saving() ? "true" : undefined}>
              {tr().tt(props.editing ? "src.add.save" : "src.add.connect")}
            </button>
          </Show>
        </>
      }
    >
      <form id="server-form" class="server-form" data-server-dialog data-phase={state().phase} onSubmit={submit} novalidate>
        <label class="field">
          <span class="field__label">{tr().tt("src.add.address")}</span>
          <input
            class="input"
            dir="ltr"
            data-field="address"
            autocomplete="off"
            spellcheck={false}
            value={state().address}
            aria-describedby="server-address-hint server-status"
            onInput={(event) => props.model.setAddress(event.currentTarget.value)}
          />
          <span class="field-hint" id="server-address-hint">
            {tr().tt("src.add.addressHint")}
          </span>
        </label>
        <label class="field">
          <span class="field__label">{tr().tt("src.add.name")}</span>
          <input class="input" data-field="name" autocomplete="off" value={state().name} onInput={(event) => props.model.setName(event.currentTarget.value)} />
        </label>
        <Show when={!props.editing}>
          <fieldset class="field server-form__fork">
            <legend class="field__label">{tr().tt("src.add.forkLabel")}</legend>
            {(["open", "sync"] as const).map((fork) => (
              <label class="set-choice" data-fork={fork}>
                <input type="radio" name="server-fork" checked={state().fork === fork} onChange={() => props.model.setFork(fork)} />
                <span>{tr().tt(`src.add.fork.${fork}`)}</span>
              </label>
            ))}
          </fieldset>
        </Show>
        <p id="server-status" class={state().phase === "ok" ? "field-hint" : "field-error"} role="status" aria-live="polite" data-status={state().phase}>
          {message()}
        </p>
        <Show when={insecure()}>
          <p class="field-error" role="note" data-note="insecure">
            {tr().tt("src.add.insecureHttp")}
          </p>
        </Show>
        <Show when={moved()}>
          <div class="server-form__warning" role="note" data-note="origin">
            <p>{tr().tt("src.edit.originWarning")}</p>
            <Show when={!pending.loading}>
              <p data-pending>{pending() === null || pending() === undefined ? tr().tt("src.remove.unknownPending") : tr().tt("src.pendingLoss", { count: pending()! })}</p>
            </Show>
            <Show when={props.syncNow !== undefined}>
              <Show when={props.syncNow} fallback={<p class="field-hint">{tr().tt("src.openToSync")}</p>}>
                {(sync) => (
                  <button type="button" class="btn" data-action="sync-now" onClick={() => void sync()().catch(() => setFailed(true))}>
                    {tr().tt("sync.now")}
                  </button>
                )}
              </Show>
            </Show>
          </div>
        </Show>
        <Show when={state().saveError}>
          {(error) => (
            <p class="field-error" role="alert" data-save-error={error().reason}>
              {error().reason === "unavailable" ? tr().tt("src.add.gone") : tr().tt("src.add.saveFailed", { reason: error().reason })}
            </p>
          )}
        </Show>
        <Show when={failed()}>
          <p class="field-error" role="alert" data-generic-error>
            {tr().tt("admin.err.generic")}
          </p>
        </Show>
      </form>
    </Dialog>
  );
}
