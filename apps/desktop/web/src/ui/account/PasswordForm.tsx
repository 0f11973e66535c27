// The password form of the account page: the new password at least the minimum length, confirmed.
import { createSignal, Show } from "solid-js";
import { AccountError } from "../../account/accountApi";
import type { AccountStore } from "../../account/accountStore";
import { PASSWORD_MIN } from "../../account/signInCalls";
import { useTexts } from "../language";

export function PasswordForm(props: { store: AccountStore; onDone: (changed: boolean) => void }) {
  const t = useTexts();
  const [current, setCurrent] = createSignal("");
  const [next, setNext] = createSignal("");
  const [confirm, setConfirm] = createSignal("");
  const [error, setError] = createSignal<string | null>(null);
  const save = async () => {
    if ([...next()].length < PASSWORD_MIN) {
      setError("short");
      return;
    }
    if (confirm() !== next()) {
      setError("auth.err.pwMismatch");
      return;
    }
    try {
      await props.store.changePassword(current(), next());
      props.onDone(true);
    } catch (e) {
      setError(e instanceof AccountError && e.code === "invalid_password" ? "acct.x.wrongPassword" : "admin.err.generic");
    }
  };
  return (
    <form data-form="password" onSubmit={(e) => (e.preventDefault(), void save())}>
      <label>
        {t()("acct.x.currentPassword")} <input data-field="current-password" type="password" autocomplete="current-password" value={current()} onInput={(e) => setCurrent(e.currentTarget.value)} />
      </label>
      <label>
        {t()("acct.x.newPassword")} <input data-field="new-password" type="password" autocomplete="new-password" value={next()} onInput={(e) => setNext(e.currentTarget.value)} />
      </label>
      <label>
        {t()("auth.confirmPassword")} <input data-field="confirm-password" type="password" autocomplete="new-password" value={confirm()} onInput={(e) => setConfirm(e.currentTarget.value)} />
      </label>
      <Show when={error()}>{(key) => <p role="alert" data-error="password">{key() === "short" ? t()("auth.passwordRule", { count: PASSWORD_MIN }) : t()(key())}</p>}</Show>
      <div class="panel__actions">
        <button type="button" class="btn" onClick={() => props.onDone(false)}>
          {t()("common.cancel")}
        </button>
        <button type="submit" class="btn btn--primary" data-action="save-password" disabled={props.store.state.busy}>
          {t()("acct.x.changePassword")}
        </button>
      </div>
    </form>
  );
}
