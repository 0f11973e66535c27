// The profile form of the account page: name (at most 128 characters), grammatical gender and e-mail; a
// changed e-mail must look like an address and needs the current password.
import { createSignal, For, Show } from "solid-js";
import { AccountError } from "../../account/accountApi";
import type { AccountStore } from "../../account/accountStore";
import { looksLikeEmail } from "../../account/signInCalls";
import { useTexts } from "../language";

export function ProfileForm(props: { store: AccountStore; onDone: (saved: boolean) => void }) {
  const t = useTexts();
  const p = props.store.state.profile!;
  const [name, setName] = createSignal(p.displayName);
  const [gender, setGender] = createSignal(p.grammaticalGender);
  const [email, setEmail] = createSignal(p.email);
  const [password, setPassword] = createSignal("");
  const [error, setError] = createSignal<string | null>(null);
  const emailChanged = () => email().trim() !== p.email;
  const save = async () => {
    if ([...name().trim()].length > 128) {
      setError("name");
      return;
    }
    if (emailChanged() && !looksLikeEmail(email().trim())) {
      setError("acct.err.emailInvalid");
      return;
    }
    try {
      await props.store.updateProfile({ displayName: name().trim(), grammaticalGender: gender(), ...(emailChanged() ? { email: email().trim(), password: password() } : {}) });
      props.onDone(true);
    } catch (e) {
      const code = e instanceof AccountError ? e.code : null;
      setError(code === "email_taken" ? "acct.x.emailInUse" : code === "invalid_password" ? "acct.x.wrongPassword" : "admin.err.generic");
    }
  };
  return (
    <form data-form="profile" noValidate onSubmit={(e) => (e.preventDefault(), void save())}>
      <label>
        {t()("acct.x.name")} <input data-field="profile-name" value={name()} onInput={(e) => setName(e.currentTarget.value)} />
      </label>
      <label>
        {t()("acct.x.gender")}{" "}
        <select data-field="profile-gender" value={gender()} onChange={(e) => setGender(e.currentTarget.value as typeof p.grammaticalGender)}>
          <For each={["unspecified", "masculine", "feminine"] as const}>{(g) => <option value={g}>{t()(`acct.x.gender.${g}`)}</option>}</For>
        </select>
      </label>
      <label>
        {t()("auth.email")} <input data-field="profile-email" type="email" dir="ltr" value={email()} onInput={(e) => setEmail(e.currentTarget.value)} />
      </label>
      <Show when={emailChanged()}>
        <label>
          {t()("acct.x.currentPassword")} <input data-field="profile-password" type="password" value={password()} onInput={(e) => setPassword(e.currentTarget.value)} />
        </label>
      </Show>
      <Show when={error()}>{(key) => <p role="alert" data-error="profile">{key() === "name" ? t()("auth.err.passwordTooLong", { max: 128 }) : t()(key())}</p>}</Show>
      <div class="panel__actions">
        <button type="button" class="btn" onClick={() => props.onDone(false)}>
          {t()("common.cancel")}
        </button>
        <button type="submit" class="btn btn--primary" data-action="save-profile" disabled={props.store.state.busy || (emailChanged() && password() === "")}>
          {t()("common.save")}
        </button>
      </div>
    </form>
  );
}
