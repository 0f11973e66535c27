// The PIN dialog: unlock, set a first PIN, or enter the PIN to remove a list's lock; "Forgot your PIN?" asks
// for confirmation and then removes the PIN and every lock. The typed PIN stays in the field and is never
// logged or kept elsewhere.
import { createSignal, Show } from "solid-js";
import { kNumber } from "../../config/k";
import type { Id } from "../../domain/model";
import { Dialog } from "../layers/Dialog";
import { useTranslator } from "../translatorContext";
import { pinOutcomeMessage, type SecurityActions } from "./securityActions";

export interface PinDialogProps {
  mode: "unlock" | "set" | "removeLock" | "change" | "removePin";
  security: SecurityActions;
  /** The list or project whose lock is removed, or which is locked once a first PIN is set. */
  targetId?: Id;
  onDone(outcome: string): void;
  onClose(): void;
}

const TITLES = { unlock: "lock.unlockTitle", set: "lock.setTitle", removeLock: "lock.removeTitle", change: "lock.changeTitle", removePin: "lock.removePinTitle" } as const;
const SUBMITS = { unlock: "lock.unlock", set: "lock.setPin", removeLock: "lock.removeLock", change: "lock.changeSubmit", removePin: "lock.removePinSubmit" } as const;

export function PinDialog(props: PinDialogProps) {
  const tr = useTranslator();
  const [current, setCurrent] = createSignal("");
  const [pin, setPin] = createSignal("");
  const [again, setAgain] = createSignal("");
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const [forgetting, setForgetting] = createSignal(false);

  const submit = async (event?: Event) => {
    event?.preventDefault();
    if (busy()) return;
    setBusy(true);
    setError(null);
    try {
      const result =
        props.mode === "set"
          ? { outcome: await props.security.setPin(pin(), again()) }
          : props.mode === "unlock"
            ? await props.security.unlock(pin())
            : props.mode === "change"
              ? await props.security.changePin(current(), pin(), again())
              : props.mode === "removePin"
                ? await props.security.removePin(pin())
                : await props.security.removeLock(props.targetId ?? "", pin());
      const message = pinOutcomeMessage(tr(), result);
      if (message === null) {
        props.onDone(result.outcome);
        props.onClose();
        return;
      }
      setError(message);
      // A wrong current PIN empties that field; a new PIN the rule refused empties the new ones.
      if (props.mode === "change" && (result.outcome === "format" || result.outcome === "mismatch")) setAgain("");
      else if (props.mode === "change") setCurrent("");
      else setPin("");
    } finally {
      setBusy(false);
    }
  };

  const forgot = async () => {
    setBusy(true);
    const outcome = await props.security.forgot().finally(() => setBusy(false));
    if (outcome === "reset") {
      props.onDone("reset");
      props.onClose();
    } else setError(tr().tt("admin.err.generic"));
  };

  const field = (id: string, labelKey: string, value: () => string, set: (text: string) => void) => (
    <label class="field" for={id}>
      <span class="field__label">{tr().tt(labelKey)}</span>
      <input
        id={id}
        class="input"
        type="password"
        inputmode="numeric"
        autocomplete="off"
        maxlength={16}
        data-pin-field={id}
        value={value()}
        onInput={(event) => set(event.currentTarget.value)}
      />
    </label>
  );

  return (
    <Dialog
      titleKey={forgetting() ? "lock.forgot" : TITLES[props.mode]}
      size="sm"
      busy={busy}
      onClose={() => props.onClose()}
      footer={
        <Show
          when={!forgetting()}
          fallback={
            <>
              <button type="button" class="btn" disabled={busy()} onClick={() => setForgetting(false)}>
                {tr().tt("common.cancel")}
              </button>
              <button type="button" class="btn btn--danger" data-action="forgot-confirm" disabled={busy()} onClick={() => void forgot()}>
                {tr().tt("lock.forgotConfirm")}
              </button>
            </>
          }
        >
          <button type="button" class="btn" disabled={busy()} onClick={() => props.onClose()}>
            {tr().tt("common.cancel")}
          </button>
          <button type="submit" form="pin-form" class="btn btn--primary" data-action="pin-submit" disabled={busy()}>
            {tr().tt(SUBMITS[props.mode])}
          </button>
        </Show>
      }
    >
      <Show when={!forgetting()} fallback={<p data-forgot-body>{tr().tt("lock.forgotBody")}</p>}>
        <form id="pin-form" onSubmit={(event) => void submit(event)}>
          <Show when={props.mode === "change"}>{field("pin-current", "lock.currentPin", current, setCurrent)}</Show>
          {field("pin-first", props.mode === "change" ? "lock.newPin" : "lock.pin", pin, setPin)}
          <Show when={props.mode === "set" || props.mode === "change"}>{field("pin-again", "lock.pinAgain", again, setAgain)}</Show>
          <Show when={props.mode === "set" || props.mode === "change"}>
            <p class="field-hint">{tr().tt("lock.pinRule", { pinMin: kNumber("pinMin"), pinMax: kNumber("pinMax") })}</p>
            <p class="field-hint">{tr().tt("lock.caveat")}</p>
          </Show>
          <Show when={error()}>
            <p class="field-error" role="alert" data-pin-error>
              {error()}
            </p>
          </Show>
          <Show when={props.mode !== "set"}>
            <button type="button" class="btn btn--link" data-action="forgot-pin" onClick={() => (setError(null), setForgetting(true))}>
              {tr().tt("lock.forgot")}
            </button>
          </Show>
        </form>
      </Show>
    </Dialog>
  );
}
